/*
 * Decides whether closing or hiding the window leaves the program running. While the tray icon is
 * shown the window is only hidden, and the icon's click or menu brings it back; without the icon
 * the program quits instead. QUITTING marks an exit under way, and nothing here clears it again.
 */
#include "lib/shell.hpp"

#include "app/events.hpp"
#include "assets/app_config.hpp"

namespace lib {

std::atomic<bool> QUITTING{false};
std::atomic<bool> CLOSE_NOTICE_SHOWN{false};

namespace {

// Sets QUITTING, then asks to exit with code 0: a close request during the
// exit goes through.
void quit(const app_handle& app) {
  QUITTING.store(true);
  app.request_exit(0);
}

bool tray_shown(const app_handle& app) {
  auto shell = app.state<seams::desktop_services>();
  return shell && shell->tray_shown();
}

void open_main_window(const app_handle& app) {
  auto shell = app.state<seams::desktop_services>();
  if (!shell) return;
  if (auto w = shell->find_window(main_window_label)) {
    w->show();
    w->set_focus();
  }
}

}  // namespace

void on_window_event(const app_handle& app, seams::window& w, seams::window_event& e) {
  // During an exit the request returns with prevent_close untouched, so the window is not held
  // open.
  if (e.type != seams::window_event::kind::close_requested || QUITTING.load()) return;
  if (!tray_shown(app)) return quit(app);
  e.prevent_close = true;
  w.hide();
  // The exchange sets the flag and gives its old value in one step: the first hide gets false and
  // sends the notice, later ones get true and stop here.
  if (CLOSE_NOTICE_SHOWN.exchange(true)) return;
  emit_log_message(app, close_notice);
}

// Unlike a close request, this sends no notice and does not look at QUITTING.
void on_hide_request(const app_handle& app, seams::window& w) {
  if (!tray_shown(app)) return quit(app);
  w.hide();
}

void on_tray_menu_event(const app_handle& app, std::string_view id) {
  if (id == "open")
    open_main_window(app);
  else if (id == "quit")
    quit(app);
}

void on_tray_icon_event(const app_handle& app, const seams::tray_icon_event& e) {
  // Only the release of the left button counts, so the press of the same click does not open the
  // window as well.
  if (e.type == seams::tray_icon_event::kind::click && e.button == seams::mouse_button::left &&
      e.state == seams::button_state::up)
    open_main_window(app);
}

util::expected<void, std::string> setup_tray(const app_handle& app) {
  auto shell = app.state<seams::desktop_services>();
  if (!shell) return util::unexpected(std::string("no desktop to put the tray icon on"));
  seams::tray_spec spec;
  spec.tooltip = std::string(app_config::product_name);
  spec.icon_rgba = app_config::window_icon_rgba;
  spec.icon_width = spec.icon_height = app_config::icon_size;
  spec.menu = {{"open", "열기"}, {"quit", "종료"}};
  // Both handlers hold their own copy of the handle, since they can be called long after this
  // function and its reference parameter are gone.
  spec.on_menu = [app](std::string_view id) { on_tray_menu_event(app, id); };
  spec.on_icon = [app](const seams::tray_icon_event& e) { on_tray_icon_event(app, e); };
  return shell->create_tray(std::move(spec));
}

void on_run_event(const app_handle& app, seams::run_event e) {
  // An exit may be asked for without going through quit, so the flag is set here as well;
  // otherwise a close request during that exit would be turned into a hide while the tray icon is
  // shown.
  if (e == seams::run_event::exit_requested) QUITTING.store(true);
  if (e == seams::run_event::reopen) open_main_window(app);
}

}  // namespace lib
