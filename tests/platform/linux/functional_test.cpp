// The real program under Xvfb, started with an empty HOME. GTK loads the
// probe module into it (GTK_MODULES, GTK's own facility), which drives the
// page, the window and the tray and writes down what it saw; see probe.cpp.
// Run by ctest under Xvfb with a session bus of its own (tests/support/with-display).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_status_notifier_watcher.hpp"
#include "support/temp_home.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct outcome {
  int status = -1;  // exit status; -1 when killed or timed out
  std::string errors;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with `overrides` added to this process's environment and
// waits for it to end, at most `limit`.
outcome run_program(const std::map<std::string, std::string>& overrides, const fs::path& scratch,
                    std::chrono::seconds limit = std::chrono::seconds(90)) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // GTK and WebKit keep caches for the whole run; only our own leaks matter,
  // and those the unit tests catch.
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  env["NO_AT_BRIDGE"] = "1";
  for (const auto& [k, v] : overrides) env[k] = v;
  std::vector<std::string> entries;
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);

  const fs::path err = scratch / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = VARNOLOL_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, "cannot start the program"};

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {-1, "timed out\n" + read_file(err)};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(err)};
}

// Removes the test's folders however the test ends.
struct scratch_dirs {
  std::vector<fs::path> dirs;
  ~scratch_dirs() {
    std::error_code ec;
    for (const auto& d : dirs) fs::remove_all(d, ec);
  }
};

// Runs the program with a panel that shows its tray icon: the probe closes
// the window (which then hides) only once the panel has answered the
// program's questions. `go` is the file that tells the probe.
outcome run_shown_by(test_support::fake_status_notifier_watcher& panel, std::map<std::string, std::string> env,
                     const fs::path& home, const fs::path& go) {
  env["VARNOLOL_PROBE_CLOSE_AFTER"] = go;
  auto running = std::async(std::launch::async, [&] { return run_program(env, home); });
  const auto item = panel.wait_for_item(std::chrono::seconds(60));
  const bool answered = item && panel.wait_until_answered(*item);
  std::ofstream(go) << "go";
  auto run = running.get();
  if (!answered) {
    run.status = -1;
    run.errors = "the panel never had the program's item\n" + run.errors;
  }
  return run;
}

fs::path private_dir(const char* prefix) {
  auto dir = test_support::make_temp_dir(prefix);
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  return dir;
}

TEST(desktop_shell, drives_page_window_and_tray_then_quits_with_zero) {
  // A panel that shows the tray icon, so that the probe's closing the window
  // hides it.
  test_support::fake_status_notifier_watcher panel(true);
  ASSERT_TRUE(panel.owns_name());
  const auto home = test_support::make_temp_dir("varnolol-home-");
  const auto runtime_dir = private_dir("varnolol-run-");
  const auto report_dir = test_support::make_temp_dir("varnolol-probe-");
  const scratch_dirs cleanup{{home, runtime_dir, report_dir}};
  const auto report = report_dir / "probe.json";
  std::map<std::string, std::string> env{
      {"HOME", home}, {"XDG_RUNTIME_DIR", runtime_dir}, {"GTK_MODULES", PROBE_MODULE}, {"VARNOLOL_PROBE_OUT", report}};
  if (const char* shot = std::getenv("VARNOLOL_SCREENSHOT")) env["VARNOLOL_PROBE_SCREENSHOT"] = shot;

  const auto run = run_shown_by(panel, env, home, report_dir / "close");
  ASSERT_EQ(run.status, 0) << run.errors;

  // Start-up wrote the default settings.
  const auto settings = json::parse(read_file(home / ".varnolol" / "settings.json"), nullptr, false);
  ASSERT_TRUE(settings.is_object());
  EXPECT_EQ(settings.value("settingsVersion", 0), 7);

  const auto seen = json::parse(read_file(report));
  const auto& calls = seen["calls"];
  EXPECT_EQ(calls["version"], (json{{"ok", VARNOLOL_VERSION}}));
  EXPECT_EQ(calls["lcu_status"], (json{{"ok", false}}));
  EXPECT_EQ(calls["set_size"], (json{{"error", "Command plugin:window|set_size not allowed by ACL"}}));
  EXPECT_EQ(calls["unknown"], (json{{"error", "Command make_coffee not found"}}));
  EXPECT_EQ(calls["open_file"], (json{{"error", "Not allowed to open url file:///etc/passwd"}}));
  // Only the bridge's own script world can reach the native handler.
  EXPECT_EQ(calls["page_world_handler"], "undefined");
  EXPECT_EQ(calls["title"], "바노롤");
  EXPECT_EQ(calls["lang"], "ko");

  EXPECT_EQ(seen["window"]["title"], "바노롤");
  EXPECT_EQ(seen["window"]["width"], 580);
  EXPECT_EQ(seen["window"]["height"], 780);
  EXPECT_EQ(seen["window"]["client_side_decorations"], true);

  // Each close request hides the window, "열기" brings it back; one notice.
  EXPECT_EQ(seen["closes"], json::parse(R"([{"hidden":true,"visible_after_open":true},
                                            {"hidden":true,"visible_after_open":true}])"));
  EXPECT_EQ(seen["notices"],
            json::array({"창을 닫아도 백그라운드에서 계속 실행됩니다. 완전히 끄려면 트레이 아이콘을 우클릭 후 "
                         "'종료'를 누르세요."}));

  const auto& nav = seen["navigation"];
  EXPECT_EQ(nav["href"], "app://localhost/");
  EXPECT_EQ(nav["view_uri"], "app://localhost/");
  EXPECT_EQ(nav["same_document"], true);
  EXPECT_EQ(nav["opened"], true);

  // After a reload the new page gets its own events only: the old page's
  // handler 1 ("settings-updated") is not the new page's handler 1 ("log-message").
  EXPECT_EQ(seen["reload"], json::parse(R"({"log":[],"updates":["settings-updated"]})"));

  EXPECT_EQ(seen["tray_menu"], json::array({"열기", "종료"}));
  // Every call went through the native handler as one envelope.
  for (const auto& m : seen["native_messages"]) {
    const auto envelope = json::parse(m.get<std::string>());
    EXPECT_TRUE(envelope["id"].is_number_unsigned() && envelope["cmd"].is_string() && envelope["args"].is_object())
        << m;
  }
  // The tray's icon folder went with the program.
  EXPECT_TRUE(fs::is_empty(runtime_dir));
}

TEST(desktop_shell, a_settings_file_that_cannot_be_read_gives_the_defaults_and_stays) {
  test_support::fake_status_notifier_watcher panel(true);
  ASSERT_TRUE(panel.owns_name());
  const auto home = test_support::make_temp_dir("varnolol-home-");
  const auto runtime_dir = private_dir("varnolol-run-");
  const auto report_dir = test_support::make_temp_dir("varnolol-probe-");
  const scratch_dirs cleanup{{home, runtime_dir, report_dir}};
  // A folder where the file should be.
  const auto in_the_way = home / ".varnolol" / "settings.json";
  fs::create_directories(in_the_way);
  std::ofstream(in_the_way / "keep.txt") << "mine";

  const auto report = report_dir / "probe.json";
  const auto run = run_shown_by(
      panel,
      {{"HOME", home}, {"XDG_RUNTIME_DIR", runtime_dir}, {"GTK_MODULES", PROBE_MODULE}, {"VARNOLOL_PROBE_OUT", report}},
      home, report_dir / "close");
  ASSERT_EQ(run.status, 0) << run.errors;
  const auto seen = json::parse(read_file(report));
  EXPECT_EQ(seen["window"]["width"], 580);
  const auto& settings = seen["calls"]["settings"]["ok"];
  EXPECT_EQ(settings["settingsVersion"], 7);
  EXPECT_EQ(settings["gameCount"], 5);
  EXPECT_EQ(settings["region"], "kr");
  EXPECT_TRUE(fs::is_directory(in_the_way));
  EXPECT_EQ(read_file(in_the_way / "keep.txt"), "mine");
}

TEST(desktop_shell, a_failing_setup_ends_with_101) {
  const auto home = test_support::make_temp_dir("varnolol-home-");
  const scratch_dirs cleanup{{home}};
  // The tray's icon folder cannot be made under a plain file.
  const auto not_a_dir = home / "runtime";
  std::ofstream(not_a_dir) << "x";
  const auto run = run_program({{"HOME", home}, {"XDG_RUNTIME_DIR", not_a_dir}}, home);
  EXPECT_EQ(run.status, 101) << run.errors;
  EXPECT_NE(run.errors.find("error while running the setup hook: cannot create the tray icon folder"),
            std::string::npos)
      << run.errors;
}

}  // namespace
