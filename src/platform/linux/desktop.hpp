#pragma once

// The window shell on Linux: GTK 3 and WebKitGTK. It serves the page from the
// program's own scheme "app" (registered secure and CORS-enabled), creates the
// window "main" once the event loop runs, keeps the tray, and ends the
// application on request (from any thread).

#include <memory>
#include <optional>
#include <string>

#include "assets/server.hpp"
#include "lib/start.hpp"
#include "main_window.hpp"
#include "opener.hpp"
#include "tray.hpp"

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {

class gtk_desktop : public seams::event_loop, public seams::desktop_services {
 public:
  gtk_desktop();
  ~gtk_desktop() override;

  util::expected<void, std::string> build(const lib::app_handle& app, const seams::app_context& ctx) override;
  int run(const lib::app_handle& app, const seams::shell_hooks& h) override;

  std::shared_ptr<seams::window> find_window(std::string_view label) override;
  util::expected<void, std::string> create_tray(seams::tray_spec spec) override;
  bool tray_shown() override { return tray_ && tray_->shown(); }

 private:
  void ready();
  void exit_on_main_thread(int code);

  std::optional<lib::app_handle> app_;
  seams::shell_hooks hooks_;
  seams::app_context ctx_;
  std::unique_ptr<assets::server> server_;
  std::shared_ptr<gio_opener> opener_ = std::make_shared<gio_opener>();
  WebKitWebContext* web_ = nullptr;
  std::shared_ptr<main_window> main_;
  std::unique_ptr<indicator_tray> tray_;
  bool exiting_ = false;
  int exit_code_ = 0;
};

}  // namespace platform
