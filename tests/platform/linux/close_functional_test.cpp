// Closing the window of the real program, with and without a tray icon that
// a panel shows, and the ways back to the window: "열기", a second start of
// the program, a tray that goes away. The panel's StatusNotifier watcher is a
// fake on this test's session bus; the user is played by close_probe.cpp.
// Run by ctest with a session bus of its own, on an Xvfb and on a headless
// mutter (tests/support/with-display).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

using json = nlohmann::json;

bool on_wayland() { return std::getenv("WAYLAND_DISPLAY") != nullptr; }

class closing : public functional::probed_program_test {
 protected:
  closing() : probed_program_test(CLOSE_PROBE_MODULE, "varnolol-close-") {}

  // The program started again, as from the launcher, with `extra` in its
  // environment; its exit status, once it has ended within `limit`.
  int start_again(const std::map<std::string, std::string>& extra = {}, std::chrono::seconds limit = 60s) {
    auto env = environment();
    for (const auto& [k, v] : extra) env[k] = v;
    program again(env, scratch_ / "stderr-again.txt");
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

  // What the probe says of the window once it is `wanted`, or at `deadline`.
  std::string state_by(const std::string& wanted, std::chrono::steady_clock::time_point deadline) {
    std::string state = ask("state");
    while (state != wanted && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(200ms);
      state = ask("state");
    }
    return state;
  }
  std::string state_once(const std::string& wanted, std::chrono::seconds limit) {
    return state_by(wanted, std::chrono::steady_clock::now() + limit);
  }

  // What the probe sees of the window (close_probe.cpp's "window").
  json window_facts() { return json::parse(ask("window"), nullptr, false); }

  // Once this returns, the program has registered its item with the panel
  // and has the panel's answers to its questions: it knows whether its icon
  // is shown.
  static void seen_by(fake_status_notifier_watcher& panel) {
    const auto item = panel.wait_for_item(30s);
    ASSERT_TRUE(item) << "the program's item never registered";
    ASSERT_TRUE(panel.wait_until_answered(*item)) << "the program's item never answered";
    EXPECT_EQ(panel.item_property(*item, "Title"), "바노롤");
  }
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
      // The grace period is 5 s from the moment the program sees the panel go.
      std::this_thread::sleep_until(gone + 4s);
      EXPECT_EQ(ask("state"), "hidden") << "shown before the grace period was over";
      EXPECT_EQ(state_by("shown focused", gone + 8s).substr(0, 5), "shown") << "not shown by 8 s";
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
    EXPECT_EQ(start_again({}, 10s), 0);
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

// A second start hands over before anything else: it reads and writes no
// file of the program's, so neither an unusable endpoints file nor a settings
// file that the program would repair stands in its way or is touched.
struct hand_over_case {
  const char* name;
  const char* endpoints;  // the second start's VARNOLOL_ENDPOINTS file; null: the first one's
  const char* settings;   // written over the settings file before the second start; null: left
};

void PrintTo(const hand_over_case& c, std::ostream* os) { *os << c.name; }

class handing_over : public closing, public ::testing::WithParamInterface<hand_over_case> {};

TEST_P(handing_over, a_second_start_shows_the_window_and_touches_no_file_of_the_program) {
  const auto& c = GetParam();
  fake_status_notifier_watcher panel(true);
  ASSERT_TRUE(start());
  ASSERT_NO_FATAL_FAILURE(seen_by(panel));
  ASSERT_EQ(ask("close"), "hidden 1");

  const fs::path settings = home_ / ".varnolol" / "settings.json";
  if (c.settings) std::ofstream(settings, std::ios::binary | std::ios::trunc) << c.settings;
  const auto listing = [&] {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& e : fs::recursive_directory_iterator(settings.parent_path()))
      files[e.path().string()] = {functional::read_file(e.path()), fs::last_write_time(e.path())};
    return files;
  };
  const auto before = listing();
  std::map<std::string, std::string> extra;
  if (c.endpoints) {
    std::ofstream(scratch_ / "endpoints-again.json") << c.endpoints;
    extra["VARNOLOL_ENDPOINTS"] = scratch_ / "endpoints-again.json";
  }

  EXPECT_EQ(start_again(extra), 0);
  EXPECT_EQ(state_once("shown focused", 10s), "shown focused");
  EXPECT_TRUE(listing() == before) << "the second start wrote in the program's folder";

  commands_.send("quit");
  EXPECT_EQ(program_->wait(30s), 0);
}

INSTANTIATE_TEST_SUITE_P(files, handing_over,
                         ::testing::Values(hand_over_case{"an_unusable_endpoints_file", "{ not json", nullptr},
                                           hand_over_case{
                                               "a_settings_file_that_needs_repair", nullptr,
                                               R"({"settingsVersion":7,"prompts":{"mode1":"하나","mode2":" "}})"}),
                         [](const auto& row) { return std::string(row.param.name); });

// The ways back to the window: "열기" in the tray or a second start (plain,
// or from a launcher that gives its start-up id), after "✕", "−", or
// another window put in front. The window comes back focused, at its size,
// in its maximised state, on X11 where it was; a visible window is raised,
// not mapped anew (which would place it anew and drop its tiling). On X11
// the window manager is openbox.
struct way_back {
  enum class from { open, second_start, launcher, activation_token };
  const char* name;
  const char* away;  // "close", "minimise" or "cover"
  from back;
  bool maximised = false;  // maximised first
  bool tooltip = false;    // a tooltip shows as the window goes
  bool wayland_only = false;
};

void PrintTo(const way_back& c, std::ostream* os) { *os << c.name; }

class coming_back : public closing, public ::testing::WithParamInterface<way_back> {};

TEST_P(coming_back, the_window_comes_back_focused_as_it_was) {
  using from = way_back::from;
  const auto& c = GetParam();
  if (c.wayland_only && !on_wayland()) GTEST_SKIP() << "only Wayland has this";
  std::optional<functional::window_manager> manager;
  if (!on_wayland()) {
    manager.emplace(scratch_ / "openbox.log");
    ASSERT_TRUE(manager->running()) << functional::read_file(scratch_ / "openbox.log");
  }
  fake_status_notifier_watcher panel(true);
  ASSERT_TRUE(start());
  ASSERT_NO_FATAL_FAILURE(seen_by(panel));
  // Away from where a window manager puts a window it places.
  if (!on_wayland()) {
    ASSERT_EQ(ask("move 137 91"), "moved");
  }
  if (c.maximised) {
    ASSERT_EQ(ask("maximise"), "maximised");
  }
  const std::string size = ask("size");
  const json before = window_facts();
  if (c.tooltip) {
    ASSERT_EQ(ask("tooltip"), "tooltip");
  }

  const std::string away = c.away;
  ASSERT_EQ(ask(away), away == "close" ? "hidden 1" : "shown unfocused");
  std::string id;
  switch (c.back) {
    case from::open:
      EXPECT_EQ(ask("open"), "shown");
      break;
    case from::second_start:
      EXPECT_EQ(start_again(), 0);
      break;
    case from::launcher:
    case from::activation_token:
      id = ask("launch varnolol-test-" + std::to_string(::getpid()) + "-" + c.name);
      ASSERT_NE(id, "no launcher");
      EXPECT_EQ(start_again({{c.back == from::launcher ? "DESKTOP_STARTUP_ID" : "XDG_ACTIVATION_TOKEN", id}}), 0);
      break;
  }
  EXPECT_EQ(state_once("shown focused", 10s), "shown focused");
  EXPECT_EQ(ask("size"), size) << "the window came back at another size";
  const json after = window_facts();
  EXPECT_EQ(after["maximised"], c.maximised);
  if (!on_wayland()) {
    EXPECT_EQ(after["x"], before["x"]) << "the window came back elsewhere";
    EXPECT_EQ(after["y"], before["y"]) << "the window came back elsewhere";
  }
  if (away == "cover" && c.back != from::open) {
    EXPECT_EQ(after["unmaps"], before["unmaps"]) << "a visible window was mapped anew";
  }
  if (c.back == from::launcher && !on_wayland()) {
    // The launcher's busy pointer ends: its start-up id is removed.
    const std::string removed = "remove: ID=\"" + id + "\"";
    EXPECT_NE(std::find(after["startup"].begin(), after["startup"].end(), removed), after["startup"].end())
        << after["startup"].dump();
  }
  if (c.tooltip) {
    EXPECT_EQ(after["popups"], 0) << "the tooltip was left behind";
    EXPECT_EQ(program_->errors().find("Tried to unmap the parent of a popup"), std::string::npos);
  }
  EXPECT_EQ(program_->wait(0s), -1) << "the program ended";

  commands_.send("quit");
  EXPECT_EQ(program_->wait(30s), 0);
}

using from = way_back::from;
INSTANTIATE_TEST_SUITE_P(
    ways, coming_back,
    ::testing::Values(way_back{"hidden_then_second_start", "close", from::second_start},
                      way_back{"hidden_then_open", "close", from::open},
                      way_back{"minimised_then_second_start", "minimise", from::second_start},
                      way_back{"minimised_then_open", "minimise", from::open},
                      way_back{"minimised_under_a_tooltip_then_open", "minimise", from::open, false, true, true},
                      way_back{"behind_another_then_open", "cover", from::open},
                      way_back{"behind_another_then_second_start_from_a_launcher", "cover", from::launcher},
                      way_back{"maximised_behind_another_then_second_start_from_a_launcher", "cover", from::launcher,
                               true},
                      way_back{"behind_another_then_second_start_with_an_activation_token", "cover",
                               from::activation_token, false, false, true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
