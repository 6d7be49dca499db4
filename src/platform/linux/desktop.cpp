#include "desktop.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <utility>

#include "engine.hpp"
#include "main_loop.hpp"

namespace platform {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers one request on our scheme from the compiled-in page.
void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* server = static_cast<const assets::server*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  util::expected<assets::response> answer = util::unexpected(std::string("not found"));
  try {
    answer = server->serve(path ? path : "/");
  } catch (const std::exception& e) {
    answer = util::unexpected(std::string(e.what()));
  }
  if (!answer) return finish_with_error(request, answer.error());

  auto* body = new std::string(std::move(answer->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(answer->content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer->headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The XDG_ACTIVATION_TOKEN of a start that has no DESKTOP_STARTUP_ID.
std::string& activation_token() {
  static std::string token;
  return token;
}

GApplicationClass* gtk_application_class = nullptr;

void add_platform_data(GApplication* app, GVariantBuilder* builder) {
  gtk_application_class->add_platform_data(app, builder);
  if (!activation_token().empty())
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(activation_token().c_str()));
}

// The application object that owns the identifier: a GtkApplication, which
// hands a later start's DESKTOP_STARTUP_ID to the running program; there the
// window is raised with it and the launcher's busy feedback ends. GTK 3 reads
// the Wayland activation token from DESKTOP_STARTUP_ID too, but a launcher may
// give it only as XDG_ACTIVATION_TOKEN: that one is handed on the same way.
GType application_type() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_APPLICATION, "VarnololApplication", sizeof(GtkApplicationClass),
      [](gpointer type_class, gpointer) {
        gtk_application_class = G_APPLICATION_CLASS(g_type_class_peek_parent(type_class));
        G_APPLICATION_CLASS(type_class)->add_platform_data = add_platform_data;
      },
      sizeof(GtkApplication), nullptr, GTypeFlags(0));
  return type;
}

}  // namespace

gtk_desktop::gtk_desktop() = default;

gtk_desktop::~gtk_desktop() {
  for (const unsigned source : signal_sources_) g_source_remove(source);
  if (tray_grace_) g_source_remove(tray_grace_);
  main_.reset();
  tray_.reset();
  if (web_) g_object_unref(web_);
}

util::expected<void, std::string> gtk_desktop::build(const lib::app_handle& app, const seams::app_context& ctx) {
  if (!ctx.assets) return util::unexpected(std::string("the context holds no page"));
  if (!gtk_init_check(nullptr, nullptr)) return util::unexpected(std::string("cannot open the display"));
  // What GTK draws for the page (a select's opened list, tooltips, the
  // context menu) in the theme's dark variant, like the page around it.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

  app_ = app;
  ctx_ = ctx;
  server_ = std::make_unique<assets::server>(*ctx.assets, ctx.image_origin);

  web_ = make_web_context();
  const std::string scheme(assets::scheme);
  webkit_web_context_register_uri_scheme(web_, scheme.c_str(), &serve, server_.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  // Exit requests may come from any thread; they are carried out on the main
  // one, by the loop (never at once on the calling thread).
  app.set_exit_hook([this](int code) { post_to_main_loop([this, code] { exit_on_main_thread(code); }); });
  // A log-out, a kill or Ctrl+C in a terminal: the exit of "종료". A signal
  // ignored from the start (nohup, a background job of a shell) stays so.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    signal_sources_.push_back(g_unix_signal_add(
        signal,
        [](gpointer self) -> gboolean {
          static_cast<gtk_desktop*>(self)->app_->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  // The desktop outlives the handle's use of it: the process ends with the loop.
  app.manage<seams::desktop_services>(std::shared_ptr<seams::desktop_services>(std::shared_ptr<void>(), this));
  return {};
}

bool gtk_desktop::hand_over(std::string_view identifier, std::string_view product_name) {
  // Read before the toolkit starts, which takes DESKTOP_STARTUP_ID away.
  const char* startup_id = g_getenv("DESKTOP_STARTUP_ID");
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if ((!startup_id || !*startup_id) && token && *token && g_utf8_validate(token, -1, nullptr))
    activation_token() = token;
  g_unsetenv("XDG_ACTIVATION_TOKEN");  // not for the programs this one starts

  // The window class the desktop entry names (StartupWMClass).
  g_set_prgname("varnolol");
  g_set_application_name(std::string(product_name).c_str());
  // Without a display `build` stops the program.
  if (!gtk_init_check(nullptr, nullptr)) return false;

  unique_ = GTK_APPLICATION(g_object_new(application_type(), "application-id", std::string(identifier).c_str(), "flags",
                                         G_APPLICATION_DEFAULT_FLAGS, nullptr));
  GApplication* unique = G_APPLICATION(unique_);
  GError* error = nullptr;
  if (!g_application_register(unique, nullptr, &error)) {
    // The name cannot be had: run alone.
    std::cerr << "varnolol: cannot check for a running program: " << error->message << std::endl;
    g_clear_error(&error);
    g_clear_object(&unique_);
    return false;
  }
  if (g_application_get_is_remote(unique)) {
    g_application_activate(unique);
    // The request is queued on the bus connection: sent before this start ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(unique))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return true;
  }
  g_signal_connect_swapped(unique_, "activate", G_CALLBACK(+[](gtk_desktop* self) {
                             if (!self->app_ || !self->hooks_.run_event || self->exiting_) return;
                             try {
                               self->hooks_.run_event(*self->app_, seams::run_event::reopen);
                             } catch (const std::exception& e) {
                               std::cerr << "varnolol: second start: " << e.what() << std::endl;
                             }
                           }),
                           this);
  return false;
}

int gtk_desktop::run(const lib::app_handle&, const seams::shell_hooks& h) {
  hooks_ = h;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        static_cast<gtk_desktop*>(self)->ready();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  hooks_.run_event(*app_, seams::run_event::exit);
  return exit_code_;
}

void gtk_desktop::ready() {
  hooks_.run_event(*app_, seams::run_event::ready);
  main_ = main_window::create(*app_, ctx_, hooks_, web_, opener_);
  util::expected<void, std::string> set_up = util::unexpected(std::string("setup failed"));
  try {
    set_up = hooks_.setup(*app_);
  } catch (const std::exception& e) {
    set_up = util::unexpected(std::string(e.what()));
  }
  if (!set_up) {
    exiting_ = true;
    exit_code_ = lib::fatal("error while running the setup hook: " + set_up.error());
    gtk_main_quit();
  }
}

void gtk_desktop::exit_on_main_thread(int code) {
  if (exiting_) return;
  exiting_ = true;
  hooks_.run_event(*app_, seams::run_event::exit_requested);
  exit_code_ = code;
  if (tray_) tray_->remove_icon();
  // A start from now on runs on its own rather than hand over to a program
  // that is ending: the identifier goes.
  if (GDBusConnection* bus = unique_ ? g_application_get_dbus_connection(G_APPLICATION(unique_)) : nullptr) {
    GVariant* released = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_application_get_application_id(G_APPLICATION(unique_))), nullptr, G_DBUS_CALL_FLAGS_NONE,
        -1, nullptr, nullptr);
    if (released) g_variant_unref(released);
  }
  gtk_main_quit();
}

std::shared_ptr<seams::window> gtk_desktop::find_window(std::string_view label) {
  if (main_ && main_->gtk_window() && label == main_->label()) return main_;
  return nullptr;
}

util::expected<void, std::string> gtk_desktop::create_tray(seams::tray_spec spec) {
  auto tray = indicator_tray::create(std::move(spec), [this] { on_tray_changed(); });
  if (!tray) return util::unexpected(std::move(tray).error());
  tray_ = std::move(*tray);
  return {};
}

bool gtk_desktop::window_hidden() const {
  return main_ && main_->gtk_window() && !gtk_widget_get_visible(GTK_WIDGET(main_->gtk_window()));
}

// A window hidden to a tray that goes away would be out of reach: once the
// icon has been gone for the grace period, the window shows again.
void gtk_desktop::on_tray_changed() {
  if (!tray_ || tray_->shown() || !window_hidden() || exiting_) {
    if (tray_grace_) g_source_remove(tray_grace_);
    tray_grace_ = 0;
    return;
  }
  if (tray_grace_) return;
  tray_grace_ = g_timeout_add(
      tray_grace_ms,
      [](gpointer p) -> gboolean {
        auto* self = static_cast<gtk_desktop*>(p);
        self->tray_grace_ = 0;
        if (self->tray_ && !self->tray_->shown() && self->window_hidden() && !self->exiting_) {
          self->main_->show();
          self->main_->set_focus();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace platform
