// Closing the window of the real program, with and without a tray icon that
// a panel shows, and the ways back to the window: "열기", a second start of
// the program, a tray that goes away. The panel's StatusNotifier watcher is a
// fake on this test's session bus; the user is played by close_probe.cpp.
// Run by ctest with a session bus of its own, on an Xvfb and on a headless
// mutter (tests/support/with-display).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "functional_support.hpp"
#include "support/fake_status_notifier_watcher.hpp"
#include "support/silent_secret_service.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using functional::program;
using test_support::fake_status_notifier_watcher;
using test_support::silent_secret_service;

// A Wayland compositor minimises a window; Xvfb, without a window manager,
// does not.
bool on_wayland() { return std::getenv("WAYLAND_DISPLAY") != nullptr; }

class closing : public ::testing::Test {
 protected:
  closing() {
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
    // Nothing leaves the machine: no catalogue download, no update check.
    std::ofstream(scratch_ / "endpoints.json")
        << nlohmann::json{{"ddragon", "https://127.0.0.1:1"}, {"backend", "http://127.0.0.1:1"}}.dump();
  }

  void TearDown() override {
    if (HasFailure() && program_) std::cerr << "the program's errors:\n" << program_->errors() << std::endl;
  }

  std::map<std::string, std::string> environment() const {
    return {{"HOME", home_}, {"XDG_RUNTIME_DIR", runtime_dir_}, {"VARNOLOL_ENDPOINTS", scratch_ / "endpoints.json"}};
  }

  // Starts the program; true once its page is there and listening.
  bool start() {
    auto env = environment();
    env["GTK_MODULES"] = CLOSE_PROBE_MODULE;
    env["VARNOLOL_PROBE_SIGNAL_FD"] = std::to_string(signals_.writer());
    env["VARNOLOL_PROBE_COMMAND_FD"] = std::to_string(commands_.reader());
    program_.emplace(env, scratch_ / "stderr.txt");
    return program_->started() && signals_.next_line() == "ready";
  }

  // The program started again, as from the launcher; its exit status.
  int start_again(std::chrono::seconds limit = 60s) {
    program again(environment(), scratch_ / "stderr-again.txt");
    const int status = again.wait(limit);
    if (status != 0) ADD_FAILURE() << "the second start: " << again.errors();
    return status;
  }

  // The tray's icon folders in the runtime directory (which the toolkit
  // uses too).
  int icon_folders() const {
    int found = 0;
    for (const auto& entry : fs::directory_iterator(runtime_dir_))
      found += entry.path().filename().string().starts_with("varnolol-tray-");
    return found;
  }

  // What the probe answers to `command`; empty when it does not.
  std::string ask(const std::string& command, std::chrono::milliseconds limit = 30s) {
    commands_.send(command);
    return signals_.next_line(limit);
  }

  // What the probe says of the window once it is `wanted`, or `limit` on.
  std::string state_once(const std::string& wanted, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string state = ask("state");
    while (state != wanted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
      state = ask("state");
    }
    return state;
  }

  // Once this returns, the program has registered its item with the panel
  // and has the panel's answers to its questions: it knows whether its icon
  // is shown.
  static void seen_by(fake_status_notifier_watcher& panel) {
    const auto item = panel.wait_for_item(30s);
    ASSERT_TRUE(item) << "the program's item never registered";
    ASSERT_TRUE(panel.wait_until_answered(*item)) << "the program's item never answered";
    EXPECT_EQ(panel.item_property(*item, "Title"), "바노롤");
  }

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
  ASSERT_TRUE(start());
  ASSERT_NO_FATAL_FAILURE(seen_by(panel));

  // The page's "✕" hides without the notice, a close request with it.
  EXPECT_EQ(ask("page-close"), "hidden 0");
  EXPECT_EQ(ask("open"), "shown");
  EXPECT_EQ(ask("close"), "hidden 1");

  commands_.send("quit");
  EXPECT_EQ(program_->wait(30s), 0);
}

// Closing quits, as "종료" does, wherever the icon is not to be seen: no
// panel, or a panel whose watcher has a host but does not list the
// program's item.
TEST_F(closing, where_no_tray_icon_is_seen_closing_the_window_quits_with_zero) {
  struct no_icon {
    const char* name;
    bool panel;
  };
  for (const auto& c : {no_icon{"no panel", false}, no_icon{"a panel that does not list the item", true}}) {
    SCOPED_TRACE(c.name);
    std::optional<fake_status_notifier_watcher> panel;
    if (c.panel) panel.emplace(true, fake_status_notifier_watcher::registrations::forgotten);
    ASSERT_TRUE(start());
    if (panel) {
      ASSERT_NO_FATAL_FAILURE(seen_by(*panel));
    }
    commands_.send("page-close");
    EXPECT_EQ(program_->wait(30s), 0);
    // The clean exit of "종료": the tray's icon folder went with the program.
    EXPECT_EQ(icon_folders(), 0);
    EXPECT_EQ(program_->errors().find("CRITICAL"), std::string::npos) << program_->errors();
    program_.reset();
  }
}

TEST_F(closing, a_panel_that_starts_after_the_program_makes_closing_hide) {
  ASSERT_TRUE(start());
  fake_status_notifier_watcher panel(true);
  ASSERT_TRUE(panel.owns_name());
  ASSERT_NO_FATAL_FAILURE(seen_by(panel));

  EXPECT_EQ(ask("close"), "hidden 1");

  commands_.send("quit");
  EXPECT_EQ(program_->wait(30s), 0);
}

// The window comes back focused, at its size, from the tray or from a second
// start, whether it was hidden to the tray or minimised; a second start
// ends with 0 and leaves one program running.
TEST_F(closing, the_window_comes_back_from_the_tray_and_from_a_second_start) {
  struct way_back {
    const char* name;
    const char* away;   // "close" or "minimise"
    bool second_start;  // else "열기"
  };
  for (const auto& c :
       {way_back{"second start, hidden", "close", true}, way_back{"second start, minimised", "minimise", true},
        way_back{"열기, minimised", "minimise", false}}) {
    SCOPED_TRACE(c.name);
    const bool minimised = std::string(c.away) == "minimise";
    if (minimised && !on_wayland()) continue;  // nothing minimises on a bare Xvfb
    fake_status_notifier_watcher panel(true);
    ASSERT_TRUE(start());
    ASSERT_NO_FATAL_FAILURE(seen_by(panel));
    const std::string size = ask("size");

    ASSERT_EQ(ask(c.away), minimised ? "shown unfocused" : "hidden 1");
    if (c.second_start)
      EXPECT_EQ(start_again(), 0);
    else
      EXPECT_EQ(ask("open"), "shown");
    EXPECT_EQ(state_once("shown focused", 10s), "shown focused");
    EXPECT_EQ(ask("size"), size) << "the window came back at another size";
    EXPECT_EQ(program_->wait(0s), -1) << "the program ended";

    commands_.send("quit");
    EXPECT_EQ(program_->wait(30s), 0);
    program_.reset();
  }
}

// A tray icon that goes away while the window is hidden: the window shows
// again, once the icon has been gone a few seconds; a panel that comes back
// within them (a restart) finds it still hidden.
TEST_F(closing, a_window_hidden_to_a_tray_that_goes_away_shows_again) {
  struct panel_case {
    const char* name;
    bool restarts;
  };
  for (const auto& c : {panel_case{"the panel ends", false}, panel_case{"the panel restarts", true}}) {
    SCOPED_TRACE(c.name);
    auto panel = std::make_unique<fake_status_notifier_watcher>(true);
    ASSERT_TRUE(start());
    ASSERT_NO_FATAL_FAILURE(seen_by(*panel));
    ASSERT_EQ(ask("close"), "hidden 1");

    panel.reset();
    const auto gone = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("state"), "hidden") << "shown at once";
    if (c.restarts) {
      panel = std::make_unique<fake_status_notifier_watcher>(true);
      ASSERT_NO_FATAL_FAILURE(seen_by(*panel));
      std::this_thread::sleep_until(gone + 7s);  // past the grace period
      EXPECT_EQ(ask("state"), "hidden");
    } else {
      EXPECT_EQ(state_once("shown focused", 30s).substr(0, 5), "shown");
    }

    commands_.send("quit");
    EXPECT_EQ(program_->wait(30s), 0);
    program_.reset();
  }
}

// A log-out, a kill or Ctrl+C: the exit of "종료", with 0 and without the
// icon folder.
TEST_F(closing, signals_end_the_program_as_quit_does) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ASSERT_TRUE(start());
    ASSERT_EQ(icon_folders(), 1);
    ASSERT_TRUE(program_->signal(signal));
    EXPECT_EQ(program_->wait(30s), 0);
    EXPECT_EQ(icon_folders(), 0);
    program_.reset();
  }
}

// A keyring that never answers (one that waits for its unlock prompt looks
// the same to the program): every call of the credential store waits, the
// page's first question about the login among them, but the window is drawn
// and answers at once, a second start hands over, and closing without a tray
// or a signal ends the program with 0 within a few seconds, not after the
// bus's 25 s time-out.
TEST_F(closing, a_keyring_that_never_answers_holds_up_neither_the_window_nor_the_exit) {
  struct way_out {
    const char* name;
    bool by_signal;  // else the page's "✕", with no tray to hide to
  };
  for (const auto& c : {way_out{"✕ with no tray", false}, way_out{"SIGTERM", true}}) {
    SCOPED_TRACE(c.name);
    silent_secret_service keyring;
    ASSERT_TRUE(keyring.owns_name());
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(start());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the page waited for the keyring";
    EXPECT_EQ(ask("state", 10s).substr(0, 5), "shown");
    EXPECT_EQ(start_again(10s), 0);
    EXPECT_GE(keyring.calls(), 1u) << "the store was never asked";

    const auto quitting = std::chrono::steady_clock::now();
    if (c.by_signal)
      EXPECT_TRUE(program_->signal(SIGTERM));
    else
      commands_.send("page-close");
    EXPECT_EQ(program_->wait(30s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - quitting, 10s) << "the exit waited for the keyring";
    EXPECT_EQ(icon_folders(), 0);
    program_.reset();
  }
}

// The page is never smaller than 580 by 600, whatever the window system
// counts around it.
TEST_F(closing, the_page_keeps_its_smallest_size) {
  ASSERT_TRUE(start());
  EXPECT_EQ(ask("shrink"), "580x600");
  commands_.send("quit");
  EXPECT_EQ(program_->wait(30s), 0);
}

}  // namespace
