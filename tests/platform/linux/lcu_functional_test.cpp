// The real program finding and following a League client under Xvfb: a
// process named LeagueClientUx (a copy of the idle stand-in) names the
// install folder, the fake League client writes its lockfile there, and the
// page, driven by lcu_probe.cpp, sees the client come and go. The program
// trusts the tests' CA through VARNOLOL_ENDPOINTS. Run by ctest inside
// xvfb-run and dbus-run-session.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fake_league_client.hpp"
#include "support/named_process.hpp"
#include "support/temp_home.hpp"
#include "support/test_certs.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test_support::fake_league_client;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program, started with `overrides` added to this environment, its
// error stream in `errors`.
class program {
 public:
  program(const std::map<std::string, std::string>& overrides, fs::path errors) : errors_(std::move(errors)) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (const auto eq = entry.find('='); eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["ASAN_OPTIONS"] = "detect_leaks=0";  // GTK and WebKit keep caches for the whole run
    env["NO_AT_BRIDGE"] = "1";
    for (const auto& [k, v] : overrides) env[k] = v;
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = VARNOLOL_PROGRAM;
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  ~program() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The exit status once it has ended, at most `limit` from now; -1 when it
  // was killed or did not end.
  int wait(std::chrono::seconds limit = 90s) {
    if (status_) return *status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(20ms);
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return *status_;
  }

  bool started() const { return pid_ > 0; }
  std::string errors() const { return read_file(errors_); }

 private:
  fs::path errors_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The probe's side of the conversation: lines on a pipe.
class signal_pipe {
 public:
  signal_pipe() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    read_ = fds[0];
    write_ = fds[1];
    ::fcntl(read_, F_SETFD, FD_CLOEXEC);
  }
  ~signal_pipe() {
    ::close(read_);
    ::close(write_);
  }
  // The descriptor the program writes to (inherited).
  int writer() const { return write_; }

  // The next line, waiting at most `limit`; empty when none came.
  std::string next_line(std::chrono::milliseconds limit = 90s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (buffered_.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{read_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(read_, buf, sizeof buf);
      if (n <= 0) return {};
      buffered_.append(buf, static_cast<std::size_t>(n));
    }
    const auto end = buffered_.find('\n');
    std::string line = buffered_.substr(0, end);
    buffered_.erase(0, end + 1);
    return line;
  }

 private:
  int read_ = -1;
  int write_ = -1;
  std::string buffered_;
};

struct scratch_dirs {
  std::vector<fs::path> dirs;
  ~scratch_dirs() {
    std::error_code ec;
    for (const auto& d : dirs) fs::remove_all(d, ec);
  }
};

std::vector<std::string> names(const json& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e["name"]);
  return out;
}

TEST(lcu_functional, the_page_follows_a_client_found_in_the_process_list) {
  const auto home = test_support::make_temp_dir("varnolol-home-");
  const auto runtime_dir = test_support::make_temp_dir("varnolol-run-");
  fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
  const auto scratch = test_support::make_temp_dir("varnolol-lcu-");
  const auto install = scratch / "League of Legends";
  fs::create_directory(install);
  const scratch_dirs cleanup{{home, runtime_dir, scratch}};

  std::ofstream(scratch / "ca.pem") << test_support::test_certs().ca_pem;
  // The loopback anchor of the tests, and no catalogue download.
  std::ofstream(scratch / "endpoints.json")
      << json{{"loopbackCa", (scratch / "ca.pem").string()}, {"ddragon", "https://127.0.0.1:1"}}.dump();

  fake_league_client client;
  client.add_script({fake_league_client::frame::phase("ChampSelect")});
  const test_support::named_process league("LeagueClientUx",
                                           {"--app-port=0", "--install-directory=" + install.string()});

  signal_pipe probe;
  program varnolol({{"HOME", home},
                    {"XDG_RUNTIME_DIR", runtime_dir},
                    {"GTK_MODULES", LCU_PROBE_MODULE},
                    {"VARNOLOL_PROBE_OUT", scratch / "probe.json"},
                    {"VARNOLOL_PROBE_SIGNAL_FD", std::to_string(probe.writer())},
                    {"VARNOLOL_ENDPOINTS", scratch / "endpoints.json"}},
                   scratch / "stderr.txt");
  ASSERT_TRUE(varnolol.started());

  // The client starts once the page listens, as it would after the program.
  ASSERT_EQ(probe.next_line(), "listening") << varnolol.errors();
  client.write_lockfile(install / "lockfile");
  ASSERT_EQ(probe.next_line(), "connected") << varnolol.errors();
  client.stop();
  ASSERT_EQ(varnolol.wait(), 0) << varnolol.errors();

  const auto seen = json::parse(read_file(scratch / "probe.json"));
  const auto& connected = seen["connected"];
  EXPECT_EQ(names(connected["events"]),
            (std::vector<std::string>{"lcu-connected", "lcu-summoner-info", "lcu-champ-select"}));
  EXPECT_EQ(connected["events"][1]["payload"]["gameName"], "테스트");
  EXPECT_EQ(connected["status"], true);

  const auto& after = seen["after_disconnect"];
  EXPECT_EQ(names(after["events"]),
            (std::vector<std::string>{"lcu-connected", "lcu-summoner-info", "lcu-champ-select", "lcu-disconnected"}));
  EXPECT_EQ(after["status"], false);

  // The client saw the program's requests, each with its password.
  const auto requests = client.requests();
  ASSERT_GE(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_TRUE(r.authorized) << r.path;
  EXPECT_EQ(client.first_frames(), std::vector<std::string>{R"([5, "OnJsonApiEvent"])"});
}

struct bad_file_case {
  const char* name;
  std::optional<std::string> content;  // none: no file at all
  std::string problem;
};

void PrintTo(const bad_file_case& c, std::ostream* os) { *os << c.name; }

class lcu_functional_bad_endpoints : public ::testing::TestWithParam<bad_file_case> {};

TEST_P(lcu_functional_bad_endpoints, stop_the_program_with_101_and_one_line) {
  const auto scratch = test_support::make_temp_dir("varnolol-lcu-");
  const scratch_dirs cleanup{{scratch}};
  const auto file = scratch / "endpoints.json";
  if (GetParam().content) std::ofstream(file) << *GetParam().content;
  program varnolol({{"HOME", scratch}, {"VARNOLOL_ENDPOINTS", file}}, scratch / "stderr.txt");
  ASSERT_TRUE(varnolol.started());
  EXPECT_EQ(varnolol.wait(), 101);
  EXPECT_EQ(varnolol.errors(), "VARNOLOL_ENDPOINTS file " + file.string() + ": " + GetParam().problem + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    files, lcu_functional_bad_endpoints,
    ::testing::Values(
        bad_file_case{"missing", std::nullopt, "cannot read it: No such file or directory"},
        bad_file_case{"malformed", "{\"ddragon\":",
                      "not JSON: parse error at line 1, column 12: syntax error while parsing value - "
                      "unexpected end of input; expected '[', '{', or a literal"},
        bad_file_case{"unknown_member", R"({"lcuAddress":"https://127.0.0.1:1"})", R"(unknown member "lcuAddress")"},
        bad_file_case{"wrong_kind", R"({"lcuTimeoutMs":"10"})",
                      R"(member "lcuTimeoutMs" must be a whole number of milliseconds from 1 to 2147483647)"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
