// Closing the window of the real program, with and without a tray icon that
// a panel shows. The panel's StatusNotifier watcher is a fake on this test's
// session bus; the user is played by close_probe.cpp. Run by ctest under
// Xvfb with a session bus of its own (tests/support/with-display).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "functional_support.hpp"
#include "support/fake_status_notifier_watcher.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using functional::program;
using test_support::fake_status_notifier_watcher;

class closing : public ::testing::Test {
 protected:
  closing() {
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
    // Nothing leaves the machine: no catalogue download, no update check.
    std::ofstream(scratch_ / "endpoints.json")
        << nlohmann::json{{"ddragon", "https://127.0.0.1:1"}, {"backend", "http://127.0.0.1:1"}}.dump();
  }

  // Starts the program; true once its page is there and listening.
  bool start() {
    program_.emplace(
        std::map<std::string, std::string>{{"HOME", home_},
                                           {"XDG_RUNTIME_DIR", runtime_dir_},
                                           {"GTK_MODULES", CLOSE_PROBE_MODULE},
                                           {"VARNOLOL_PROBE_SIGNAL_FD", std::to_string(signals_.writer())},
                                           {"VARNOLOL_PROBE_COMMAND_FD", std::to_string(commands_.reader())},
                                           {"VARNOLOL_ENDPOINTS", scratch_ / "endpoints.json"}},
        scratch_ / "stderr.txt");
    return program_->started() && signals_.next_line() == "ready";
  }

  // What the probe answers to `command`; empty when it does not.
  std::string ask(const std::string& command, std::chrono::milliseconds limit = 30s) {
    commands_.send(command);
    return signals_.next_line(limit);
  }

  // Once this returns, the program has the watcher's answer whether a host
  // is registered: the panel has its item, has answered its question, and
  // then read the item's title, which the program answers after it.
  static void seen_by(fake_status_notifier_watcher& panel) {
    const auto item = panel.wait_for_item(30s);
    ASSERT_TRUE(item) << "the program's item never registered";
    ASSERT_TRUE(panel.wait_for_host_question(item->sender, 30s)) << "the program never asked for a host";
    EXPECT_EQ(panel.item_property(*item, "Title"), "바노롤");
  }

  // Still running a second later: a hidden window, not an exit on its way.
  bool still_running() { return program_->wait(1s) == -1; }

  fs::path home_ = test_support::make_temp_dir("varnolol-home-");
  fs::path runtime_dir_ = test_support::make_temp_dir("varnolol-run-");
  fs::path scratch_ = test_support::make_temp_dir("varnolol-close-");
  functional::scratch_dirs cleanup_{{home_, runtime_dir_, scratch_}};
  functional::signal_pipe signals_;
  functional::command_pipe commands_;
  std::optional<program> program_;
};

TEST_F(closing, with_a_panel_that_shows_the_tray_icon_the_window_hides_and_the_program_stays) {
  fake_status_notifier_watcher panel(true);
  ASSERT_TRUE(panel.owns_name());
  ASSERT_TRUE(start()) << program_->errors();
  seen_by(panel);

  // The page's "✕" hides without the notice, a close request with it.
  EXPECT_EQ(ask("page-close"), "hidden 0") << program_->errors();
  EXPECT_TRUE(still_running());
  EXPECT_EQ(ask("open"), "shown");
  EXPECT_EQ(ask("close"), "hidden 1") << program_->errors();
  EXPECT_TRUE(still_running());

  commands_.send("quit");
  EXPECT_EQ(program_->wait(30s), 0) << program_->errors();
}

TEST_F(closing, with_no_panel_closing_the_window_quits_with_zero) {
  ASSERT_TRUE(start()) << program_->errors();
  commands_.send("page-close");
  EXPECT_EQ(program_->wait(30s), 0) << program_->errors();
  // The clean exit of "종료": the tray's icon folder went with the program.
  EXPECT_TRUE(fs::is_empty(runtime_dir_));
  EXPECT_EQ(program_->errors().find("CRITICAL"), std::string::npos) << program_->errors();
}

TEST_F(closing, a_panel_that_starts_after_the_program_makes_closing_hide) {
  ASSERT_TRUE(start()) << program_->errors();
  fake_status_notifier_watcher panel(true);
  ASSERT_TRUE(panel.owns_name());
  seen_by(panel);

  EXPECT_EQ(ask("close"), "hidden 1") << program_->errors();
  EXPECT_TRUE(still_running());

  commands_.send("quit");
  EXPECT_EQ(program_->wait(30s), 0) << program_->errors();
}

}  // namespace
