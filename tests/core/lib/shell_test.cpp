#include "lib/shell.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "app/events.hpp"
#include "app/shared_settings.hpp"
#include "assets/app_config.hpp"
#include "champion_data/champion_data.hpp"
#include "commands/update.hpp"
#include "core/lib/fake_desktop.hpp"
#include "http/client.hpp"
#include "item_data/item_data.hpp"
#include "lcu/connection_state.hpp"
#include "lib/invoke.hpp"
#include "lib/setup.hpp"
#include "lib/start.hpp"
#include "runtime/runtime.hpp"
#include "settings/secure_store.hpp"
#include "support/async.hpp"
#include "support/fake_http_server.hpp"
#include "support/gated_store.hpp"
#include "support/services.hpp"
#include "support/temp_home.hpp"
#include "wiring/services.hpp"

namespace {

using test_support::fake_shell;
using test_support::fake_window;

// A fresh application with a fake desktop holding the window "main"; records
// "log-message" payloads and exit requests. The process-wide flags start
// cleared for every test.
class shell_fixture : public ::testing::Test {
 protected:
  shell_fixture() {
    lib::QUITTING = false;
    lib::CLOSE_NOTICE_SHOWN = false;
    shell->windows.push_back(main);
    // The shell is owned by the test; the handle only borrows it (the tray
    // callbacks hold the handle, which would otherwise own itself).
    app.manage<seams::desktop_services>(
        std::shared_ptr<seams::desktop_services>(shell.get(), [](seams::desktop_services*) {}));
    app.on<lib::LogMessage>([this](const lib::LogMessage& e) { notices.emplace_back(e.serialize()); });
    app.set_exit_hook([this](int code) { exits.push_back({code, lib::QUITTING.load()}); });
    app.manage(std::make_shared<lib::SharedSettings>(settings::Settings{}));
  }
  // Setup's listeners hold the orchestrator, which holds the handle.
  ~shell_fixture() override { app.drop_listeners(); }

  seams::window_event close_request() {
    seams::window_event e{seams::window_event::kind::close_requested};
    lib::on_window_event(app, *main, e);
    return e;
  }

  struct exit_call {
    int code;
    bool quitting_at_exit;
  };

  boost::asio::io_context io;
  lib::app_handle app{io.get_executor()};
  std::shared_ptr<fake_window> main = std::make_shared<fake_window>("main");
  std::unique_ptr<fake_shell> shell = std::make_unique<fake_shell>();
  std::vector<std::string> notices;
  std::vector<exit_call> exits;
};

// ---- Closing the window --------------------------------------------------

TEST_F(shell_fixture, close_request_hides_and_sends_the_notice_only_the_first_time) {
  EXPECT_TRUE(close_request().prevent_close);
  main->show();
  EXPECT_TRUE(close_request().prevent_close);

  EXPECT_FALSE(main->visible);
  EXPECT_EQ(main->calls, (std::vector<std::string>{"hide", "show", "hide"}));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(notices[0]), (nlohmann::json{{"message", lib::close_notice}}));
  EXPECT_EQ(lib::close_notice.size(), 145u);
  EXPECT_TRUE(lib::CLOSE_NOTICE_SHOWN);
}

// The window manager's close request and the page's "✕", with and without a
// tray icon to come back from, and after "종료".
struct close_case {
  const char* name;
  bool from_page;  // the page's "✕" (a hide request), else a close request
  bool tray_shown;
  bool quit_first;  // "종료" was chosen before
  bool prevented;   // a close request was refused
  bool hidden;
  std::size_t notices;
  bool exits;  // asked to exit with 0, QUITTING set by then
};

void PrintTo(const close_case& c, std::ostream* os) { *os << c.name; }

class close_test : public shell_fixture, public ::testing::WithParamInterface<close_case> {};

TEST_P(close_test, hides_while_the_tray_icon_is_shown_else_quits) {
  const auto& c = GetParam();
  shell->tray_visible = c.tray_shown;
  if (c.quit_first) {
    lib::on_tray_menu_event(app, "quit");
    exits.clear();
  }
  seams::window_event e{seams::window_event::kind::close_requested};
  if (c.from_page)
    lib::on_hide_request(app, *main);
  else
    lib::on_window_event(app, *main, e);

  EXPECT_EQ(e.prevent_close, c.prevented);
  EXPECT_EQ(main->visible, !c.hidden);
  EXPECT_EQ(notices.size(), c.notices);
  if (c.exits) {
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].code, 0);
    EXPECT_TRUE(exits[0].quitting_at_exit);
  } else {
    EXPECT_TRUE(exits.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    requests, close_test,
    ::testing::Values(close_case{"close_with_tray_hides_with_the_notice", false, true, false, true, true, 1, false},
                      close_case{"close_without_tray_quits", false, false, false, false, false, 0, true},
                      close_case{"close_after_quit_with_tray_closes", false, true, true, false, false, 0, false},
                      close_case{"close_after_quit_without_tray_closes", false, false, true, false, false, 0, false},
                      close_case{"page_button_with_tray_hides_without_notice", true, true, false, false, true, 0,
                                 false},
                      close_case{"page_button_without_tray_quits", true, false, false, false, false, 0, true}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(shell_fixture, a_tray_icon_that_goes_away_makes_the_next_close_quit) {
  EXPECT_TRUE(close_request().prevent_close);
  main->show();
  shell->tray_visible = false;
  EXPECT_FALSE(close_request().prevent_close);
  EXPECT_EQ(exits.size(), 1u);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(shell_fixture, other_window_events_are_ignored) {
  seams::window_event e{seams::window_event::kind::other};
  lib::on_window_event(app, *main, e);
  EXPECT_FALSE(e.prevent_close);
  EXPECT_TRUE(main->calls.empty());
}

// ---- Tray ------------------------------------------------------------------

TEST_F(shell_fixture, open_shows_then_focuses_the_main_window) {
  main->hide();
  main->calls.clear();
  lib::on_tray_menu_event(app, "open");
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "focus"}));
}

TEST_F(shell_fixture, open_without_a_main_window_does_nothing) {
  shell->windows = {std::make_shared<fake_window>("other")};
  lib::on_tray_menu_event(app, "open");
  EXPECT_TRUE(shell->windows[0]->calls.empty());
}

TEST_F(shell_fixture, quit_sets_the_flag_before_asking_to_exit_with_zero) {
  lib::on_tray_menu_event(app, "quit");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].code, 0);
  EXPECT_TRUE(exits[0].quitting_at_exit);
  // ...and a close request during the exit goes through.
  EXPECT_FALSE(close_request().prevent_close);
}

TEST_F(shell_fixture, unknown_menu_ids_do_nothing) {
  for (auto id : {"", "Open", "QUIT", "exit"}) lib::on_tray_menu_event(app, id);
  EXPECT_TRUE(main->calls.empty());
  EXPECT_TRUE(exits.empty());
  EXPECT_FALSE(lib::QUITTING);
}

struct icon_case {
  const char* name;
  seams::tray_icon_event event;
  bool opens;
};

void PrintTo(const icon_case& c, std::ostream* os) { *os << c.name; }

class tray_icon_test : public shell_fixture, public ::testing::WithParamInterface<icon_case> {};

TEST_P(tray_icon_test, only_a_left_release_opens_the_window) {
  main->hide();
  main->calls.clear();
  lib::on_tray_icon_event(app, GetParam().event);
  if (GetParam().opens)
    EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "focus"}));
  else
    EXPECT_TRUE(main->calls.empty());
}

using kind = seams::tray_icon_event::kind;
using seams::button_state;
using seams::mouse_button;

INSTANTIATE_TEST_SUITE_P(
    events, tray_icon_test,
    ::testing::Values(icon_case{"left_release", {kind::click, mouse_button::left, button_state::up}, true},
                      icon_case{"left_press", {kind::click, mouse_button::left, button_state::down}, false},
                      icon_case{"right_release", {kind::click, mouse_button::right, button_state::up}, false},
                      icon_case{"middle_release", {kind::click, mouse_button::middle, button_state::up}, false},
                      icon_case{"left_double_click", {kind::double_click, mouse_button::left, button_state::up}, false},
                      icon_case{"pointer_enters", {kind::enter, mouse_button::left, button_state::up}, false},
                      icon_case{"pointer_moves", {kind::move, mouse_button::left, button_state::up}, false},
                      icon_case{"pointer_leaves", {kind::leave, mouse_button::left, button_state::up}, false}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST_F(shell_fixture, tray_has_the_window_icon_the_product_name_and_open_over_quit) {
  ASSERT_TRUE(lib::setup_tray(app));
  ASSERT_TRUE(shell->tray);
  const auto& tray = *shell->tray;
  EXPECT_EQ(tray.tooltip, "바노롤");
  EXPECT_EQ(tray.icon_width, 16);
  EXPECT_EQ(tray.icon_height, 16);
  EXPECT_TRUE(std::equal(tray.icon_rgba.begin(), tray.icon_rgba.end(), app_config::window_icon_rgba.begin(),
                         app_config::window_icon_rgba.end()));
  ASSERT_EQ(tray.menu.size(), 2u);
  EXPECT_EQ(tray.menu[0].id, "open");
  EXPECT_EQ(tray.menu[0].text, "열기");
  EXPECT_EQ(tray.menu[1].id, "quit");
  EXPECT_EQ(tray.menu[1].text, "종료");

  // The callbacks are the shell's handlers.
  main->hide();
  tray.on_icon({kind::click, mouse_button::left, button_state::up});
  EXPECT_TRUE(main->visible);
  tray.on_menu("quit");
  EXPECT_EQ(exits.size(), 1u);
}

TEST_F(shell_fixture, setup_fails_with_the_tray_error) {
  wiring::services loopback;  // what the client watcher needs to start
  loopback.loopback_trust = std::make_shared<const http::trust>(http::trust::loopback("no anchor"));
  const test_support::installed_services installed(std::move(loopback));
  shell->tray_error = "no tray for you";
  const auto r = lib::setup(app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no tray for you");
  // The client watcher had started before the tray; it ends when aborted.
  EXPECT_EQ(app.long_lived().running(), 1u);
  app.long_lived().abort_all();
  io.run();
  EXPECT_EQ(app.long_lived().running(), 0u);
}

TEST_F(shell_fixture, exit_request_sets_quitting_and_nothing_else_does) {
  lib::on_run_event(app, seams::run_event::ready);
  lib::on_run_event(app, seams::run_event::reopen);
  lib::on_run_event(app, seams::run_event::exit);
  EXPECT_FALSE(lib::QUITTING);
  lib::on_run_event(app, seams::run_event::exit_requested);
  EXPECT_TRUE(lib::QUITTING);
}

TEST_F(shell_fixture, a_second_start_opens_the_main_window_as_open_does) {
  main->hide();
  main->calls.clear();
  lib::on_run_event(app, seams::run_event::reopen);
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(main->calls, (std::vector<std::string>{"show", "focus"}));
  // Only the window comes back: nothing quits, no notice.
  EXPECT_TRUE(exits.empty());
  EXPECT_TRUE(notices.empty());
}

// ---- Start-up task -------------------------------------------------------

TEST(load_game_data, loads_champions_then_items_even_when_the_first_fails) {
  std::vector<std::string> steps;
  lib::catalogue_load champions = [&steps]() -> runtime::awaitable<void> {
    steps.push_back("champions start");
    co_await runtime::sleep_for(std::chrono::milliseconds(20));
    steps.push_back("champions end");
    throw std::runtime_error("offline");
  };
  lib::catalogue_load items = [&steps]() -> runtime::awaitable<void> {
    steps.push_back("items");
    co_return;
  };
  test_support::run_async(lib::load_game_data(champions, items));
  EXPECT_EQ(steps, (std::vector<std::string>{"champions start", "champions end", "items"}));
}

// ---- Context thread ------------------------------------------------------

TEST(context_thread, builds_on_a_thread_with_an_8_mib_stack) {
  std::size_t stack = 0;
  bool other_thread = false;
  const auto caller = pthread_self();
  const auto ctx = lib::build_context_on_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    other_thread = !pthread_equal(caller, pthread_self());
    return seams::app_context{.product_name = "바노롤"};
  });
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->product_name, "바노롤");
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

TEST(context_thread, a_failing_build_is_reported) {
  const auto ctx = lib::build_context_on_thread([]() -> seams::app_context { throw std::runtime_error("bad"); });
  ASSERT_FALSE(ctx);
  EXPECT_EQ(ctx.error(), "the generated application context failed during creation");
}

// ---- Start-up order --------------------------------------------------------

// Checks what start-up has registered by the time the window shell builds
// and runs, and plays the event loop's part: the window, then setup.
class recording_desktop : public seams::event_loop {
 public:
  util::expected<void, std::string> build(const lib::app_handle& app, const seams::app_context& ctx) override {
    state_at_build = app.state<LcuConnectionState>() != nullptr && app.state<commands::UpdateState>() != nullptr;
    launcher_at_build = wiring::current()->installer;
    label = std::string(ctx.window_label);
    width = ctx.width;
    if (build_error) return util::unexpected(*build_error);
    app.manage<seams::desktop_services>(
        std::shared_ptr<seams::desktop_services>(&shell, [](seams::desktop_services*) {}));
    return {};
  }
  int run(const lib::app_handle& app, const seams::shell_hooks& h) override {
    ran = true;
    shell.windows.push_back(std::make_shared<fake_window>("main"));
    if (auto r = h.setup(app); !r) return lib::fatal(r.error());
    return 0;
  }

  std::optional<std::string> build_error;
  fake_shell shell;
  bool state_at_build = false;
  std::shared_ptr<seams::installer_launcher> launcher_at_build;
  bool ran = false;
  std::string label;
  int width = 0;
};

const assets::AssetTable no_assets{};

// Runs `io` on a thread of its own until the object goes and no work is left.
class running_until_idle {
 public:
  explicit running_until_idle(boost::asio::io_context& io) : io_(io), work_(io.get_executor()) {
    io_.restart();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~running_until_idle() {
    work_.reset();
    thread_.join();
  }

 private:
  boost::asio::io_context& io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

lib::platform_parts parts() { return {.credentials = std::make_shared<secure_store::memory_store>()}; }

// Launches nothing; start-up only hands it on.
class idle_launcher : public seams::installer_launcher {
 public:
  util::expected<void, std::string> launch(const std::vector<std::string>&) override { return {}; }
};

TEST(start_up, registers_state_before_the_window_and_runs_setup_in_the_loop) {
  test_support::temp_home home;  // start-up writes the settings file
  // Setup starts the catalogue loads and the update check; keep them off the
  // network: the check asks a fake backend at once.
  test_support::fake_http_server backend(test_support::fake_http_server::tls::none);
  backend.route(std::string(commands::version_path), test_support::reply::json(R"({"updateAvailable":false})"));
  config::endpoints nowhere;
  nowhere.ddragon = "https://127.0.0.1:1";
  nowhere.backend = backend.base_url();
  nowhere.update_check_delay = std::chrono::milliseconds(0);
  recording_desktop d;
  boost::asio::io_context io;
  auto with_launcher = parts();
  with_launcher.installer = std::make_shared<idle_launcher>();
  const auto launcher = with_launcher.installer;
  {
    // The tasks run while start-up waits for its long-lived ones (the client
    // watcher) to end; the catalogue loads that setup started fail at once,
    // and the update check asks the fake.
    const running_until_idle running(io);
    EXPECT_EQ(lib::run_with(d, no_assets, io.get_executor(), nowhere, with_launcher), 0);
  }
  EXPECT_EQ(wiring::current()->endpoints.ddragon, "https://127.0.0.1:1");
  wiring::install(nullptr);
  const auto asked = backend.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].target, "/v1/version?platform=linux&current=" + std::string(app_config::version));
  EXPECT_EQ(d.launcher_at_build, launcher);
  EXPECT_TRUE(d.state_at_build);
  EXPECT_EQ(d.label, "main");
  EXPECT_EQ(d.width, 580);
  EXPECT_TRUE(d.shell.tray);  // setup ran
}

// A window whose page saves a key and is closed at once: the exit comes while
// the credential store still has the write.
class saving_desktop : public seams::event_loop {
 public:
  util::expected<void, std::string> build(const lib::app_handle&, const seams::app_context&) override { return {}; }
  int run(const lib::app_handle& app, const seams::shell_hooks&) override {
    lib::dispatch(
        app,
        {"set_api_key", {{"account", "riot_key"}, {"value", "RGAPI-new"}}, lib::page_responder(app, 1, "set_api_key")});
    return 0;
  }
};

// The exit gives a store call still under way a short while (a key being
// saved is not lost to a quick quit), and never waits for a store that does
// not answer (a keyring waiting for its unlock prompt): the program ends
// within its usual time, with the status of its loop.
TEST(exit, waits_a_short_while_for_the_store_and_never_for_good) {
  struct store_case {
    const char* name;
    std::chrono::milliseconds answers_after;
    const char* stored_at_exit;
  };
  for (const auto& c : {store_case{"a store that answers soon", std::chrono::milliseconds(300), "RGAPI-new"},
                        store_case{"a store that does not answer", std::chrono::seconds(20), ""}}) {
    SCOPED_TRACE(c.name);
    test_support::temp_home home;
    auto keyring = std::make_shared<test_support::gated_store>();
    keyring->close(c.answers_after);
    saving_desktop d;
    boost::asio::io_context io;
    const auto began = std::chrono::steady_clock::now();
    int status = -1;
    {
      const running_until_idle running(io);
      status = lib::run_with(d, no_assets, io.get_executor(), config::endpoints(), {.credentials = keyring});
    }
    EXPECT_EQ(status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(8)) << "the exit waited for the store";
    EXPECT_EQ(keyring->stored("riot_key"), c.stored_at_exit);
    keyring->open();
    EXPECT_TRUE(runtime::store_thread().wait_idle(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    wiring::install(nullptr);
  }
}

TEST(start_up, a_failing_build_or_setup_is_a_fatal_stop) {
  test_support::temp_home home;
  recording_desktop build_fails;
  build_fails.build_error = "no display";
  boost::asio::io_context io;
  EXPECT_EQ(lib::run_with(build_fails, no_assets, io.get_executor(), config::endpoints(), parts()), 101);
  EXPECT_FALSE(build_fails.ran);

  recording_desktop tray_fails;
  tray_fails.shell.tray_error = "tray";
  {
    const running_until_idle running(io);
    EXPECT_EQ(lib::run_with(tray_fails, no_assets, io.get_executor(), config::endpoints(), parts()), 101);
  }
  wiring::install(nullptr);
}

}  // namespace
