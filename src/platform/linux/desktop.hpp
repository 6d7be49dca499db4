#pragma once

// The window shell on Linux: GTK 3 and WebKitGTK. It serves the page from the
// program's own scheme "app" (registered secure and CORS-enabled), creates the
// window "main" once the event loop runs, keeps the tray, and ends the
// application on request (from any thread).
//
// One program runs per session: the first start owns the application's
// identifier on the session bus, and a later one hands over to it (the
// running program shows its window, with the launcher's start-up id) and
// ends before it reads or builds anything of its own. Without a session bus
// every start runs on its own. SIGTERM, SIGINT and SIGHUP end the program as
// "종료" does, but for one ignored when it started (nohup, a background job),
// which stays ignored. A window hidden to the tray comes back when the tray
// icon has stopped being shown for a few seconds.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/server.hpp"
#include "lib/start.hpp"
#include "main_window.hpp"
#include "opener.hpp"
#include "tray.hpp"

typedef struct _GtkApplication GtkApplication;
typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

class gtk_desktop : public seams::event_loop, public seams::desktop_services {
 public:
  // How long the tray icon may be gone, with the window hidden, before the
  // window is shown: longer than a panel takes to start again.
  static constexpr unsigned tray_grace_ms = 5000;

  gtk_desktop();
  ~gtk_desktop() override;

  // Called first, before the program reads anything: true when another
  // start of the program runs in this session, which has been asked to show
  // its window (and given this start's DESKTOP_STARTUP_ID, or on Wayland
  // its XDG_ACTIVATION_TOKEN); this start then ends with 0. Otherwise this
  // one owns `identifier` and answers later starts. Opens the display.
  bool hand_over(std::string_view identifier, std::string_view product_name);

  util::expected<void, std::string> build(const lib::app_handle& app, const seams::app_context& ctx) override;
  int run(const lib::app_handle& app, const seams::shell_hooks& h) override;

  std::shared_ptr<seams::window> find_window(std::string_view label) override;
  util::expected<void, std::string> create_tray(seams::tray_spec spec) override;
  bool tray_shown() override { return tray_ && tray_->shown(); }

 private:
  void ready();
  void exit_on_main_thread(int code);
  void on_tray_changed();
  bool window_hidden() const;

  std::optional<lib::app_handle> app_;
  seams::shell_hooks hooks_;
  seams::app_context ctx_;
  std::unique_ptr<assets::server> server_;
  std::shared_ptr<gio_opener> opener_ = std::make_shared<gio_opener>();
  WebKitWebContext* web_ = nullptr;
  std::shared_ptr<main_window> main_;
  std::unique_ptr<indicator_tray> tray_;
  // Owns the identifier on the session bus. Kept as long as the process: GLib
  // warns when a registered GtkApplication goes without g_application_run.
  GtkApplication* unique_ = nullptr;
  std::vector<unsigned> signal_sources_;
  unsigned tray_grace_ = 0;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace platform
