#include "tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <system_error>

// Last: Xlib's macros (None, Status, Bool) reach only what follows.
#include <gdk/gdkx.h>

namespace platform {

// Our indicator: the library's, with its two fallback hooks overridden so
// that the fallback icon is made only where a legacy tray can exist (X11)
// and is known to the tray, which asks it whether a legacy tray embeds it.
struct indicator_hooks {
  static constexpr const char* tray_key = "varnolol-tray";
  static inline AppIndicatorClass* parent = nullptr;

  static indicator_tray* tray_of(AppIndicator* indicator) {
    return static_cast<indicator_tray*>(g_object_get_data(G_OBJECT(indicator), tray_key));
  }

  static GtkStatusIcon* fallback(AppIndicator* indicator) {
    // Wayland has no legacy tray: the icon could never be shown there.
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()) || !parent->fallback) return nullptr;
    GtkStatusIcon* icon = parent->fallback(indicator);
    if (auto* tray = tray_of(indicator); tray && icon) tray->on_fallback(icon);
    return icon;
  }

  static void unfallback(AppIndicator* indicator, GtkStatusIcon* icon) {
    if (auto* tray = tray_of(indicator)) tray->on_unfallback();
    if (icon && parent->unfallback) parent->unfallback(indicator, icon);
  }

  static GType type() {
    static const GType registered = g_type_register_static_simple(
        APP_INDICATOR_TYPE, "VarnololIndicator", sizeof(AppIndicatorClass),
        [](gpointer klass, gpointer) {
          parent = static_cast<AppIndicatorClass*>(g_type_class_peek_parent(klass));
          auto* c = static_cast<AppIndicatorClass*>(klass);
          c->fallback = &fallback;
          c->unfallback = &unfallback;
        },
        sizeof(AppIndicator), nullptr, GTypeFlags{});
    return registered;
  }
};

namespace {

constexpr const char* indicator_id = "varnolol";
constexpr const char* icon_name = "varnolol-tray";

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

std::string runtime_dir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  return dir && *dir ? dir : g_get_user_runtime_dir();
}

util::expected<void, std::string> write_icon(const seams::tray_spec& spec, const std::filesystem::path& file) {
  const auto expected_size = static_cast<std::size_t>(spec.icon_width) * static_cast<std::size_t>(spec.icon_height) * 4;
  if (spec.icon_width <= 0 || spec.icon_height <= 0 || spec.icon_rgba.size() != expected_size)
    return util::unexpected(std::string("the tray icon is not an RGBA image of its size"));
  GBytes* bytes = g_bytes_new(spec.icon_rgba.data(), spec.icon_rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, spec.icon_width, spec.icon_height,
                                                spec.icon_width * 4);
  g_bytes_unref(bytes);
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (saved) return {};
  std::string message = "cannot write the tray icon: " + std::string(error ? error->message : "unknown error");
  g_clear_error(&error);
  return util::unexpected(std::move(message));
}

}  // namespace

util::expected<std::unique_ptr<indicator_tray>, std::string> indicator_tray::create(seams::tray_spec spec) {
  std::unique_ptr<indicator_tray> tray(new indicator_tray());
  tray->spec_ = std::move(spec);

  const std::string base = runtime_dir();
  std::string dir = base + "/varnolol-tray-XXXXXX";
  if (!g_mkdtemp_full(dir.data(), 0700))
    return util::unexpected("cannot create the tray icon folder in " + base + ": " +
                            std::generic_category().message(errno));
  tray->dir_ = dir;
  if (auto written = write_icon(tray->spec_, tray->dir_ / (std::string(icon_name) + ".png")); !written)
    return util::unexpected(std::move(written).error());

  GtkWidget* menu = gtk_menu_new();
  GtkWidget* first = nullptr;
  for (const auto& entry : tray->spec_.menu) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    auto& data = tray->items_.emplace_back(std::make_unique<struct item>(tray.get(), entry.id));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                       const auto* chosen = static_cast<struct item*>(p);
                       try {
                         if (chosen->tray->spec_.on_menu) chosen->tray->spec_.on_menu(chosen->id);
                       } catch (const std::exception& e) {
                         std::cerr << "varnolol: tray menu: " << e.what() << std::endl;
                       }
                     }),
                     data.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
    if (!first) first = item;
  }

  // The icon by its absolute file name: giving the folder as an icon theme
  // path instead makes the library read past the theme's search path list
  // when the icon theme changes.
  const auto icon_file = tray->dir_ / (std::string(icon_name) + ".png");
  tray->indicator_ = APP_INDICATOR(g_object_new(indicator_hooks::type(), "id", indicator_id, "category",
                                                "ApplicationStatus", "icon-name", icon_file.c_str(), nullptr));
  g_object_set_data(G_OBJECT(tray->indicator_), indicator_hooks::tray_key, tray.get());
  tray->watch_for_host();
  app_indicator_set_title(tray->indicator_, tray->spec_.tooltip.c_str());
  app_indicator_set_menu(tray->indicator_, GTK_MENU(menu));
  if (first) app_indicator_set_secondary_activate_target(tray->indicator_, first);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

indicator_tray::~indicator_tray() {
  if (watch_) g_bus_unwatch_name(watch_);
  forget_watcher();
  on_unfallback();
  if (indicator_) {
    g_object_set_data(G_OBJECT(indicator_), indicator_hooks::tray_key, nullptr);
    g_object_unref(indicator_);
  }
  remove_icon();
}

void indicator_tray::watch_for_host() {
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
        static_cast<indicator_tray*>(self)->on_watcher(bus, owner);
      },
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<indicator_tray*>(self)->forget_watcher(); }, this,
      nullptr);
}

void indicator_tray::on_watcher(GDBusConnection* bus, const char* owner) {
  forget_watcher();
  watcher_bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
  watcher_owner_ = owner;
  // A host that registers or goes: watchers announce it with their own
  // signals or as a changed property. Only from the name's owner.
  watcher_signals_ = g_dbus_connection_signal_subscribe(
      bus, owner, nullptr, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*, gpointer self) {
        if (g_str_has_prefix(member, "StatusNotifierHost") || g_strcmp0(member, "PropertiesChanged") == 0)
          static_cast<indicator_tray*>(self)->ask_for_host();
      },
      this, nullptr);
  ask_for_host();
}

void indicator_tray::ask_for_host() {
  if (!watcher_bus_) return;
  // A newer question makes the older one's answer moot.
  drop_question();
  asking_ = g_cancellable_new();
  g_dbus_connection_call(
      watcher_bus_, watcher_owner_.c_str(), watcher_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, asking_,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Cancelled: the tray or the watcher has gone, or a newer question is out.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return g_error_free(error);
        auto* tray = static_cast<indicator_tray*>(self);
        bool registered = false;
        if (reply) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        // A watcher that cannot say counts as one without a host.
        g_clear_error(&error);
        tray->host_registered_ = registered;
        g_clear_object(&tray->asking_);
      },
      this);
}

void indicator_tray::drop_question() {
  if (asking_) g_cancellable_cancel(asking_);
  g_clear_object(&asking_);
}

void indicator_tray::forget_watcher() {
  host_registered_ = false;
  drop_question();
  if (watcher_signals_) g_dbus_connection_signal_unsubscribe(watcher_bus_, watcher_signals_);
  watcher_signals_ = 0;
  g_clear_object(&watcher_bus_);
  watcher_owner_.clear();
}

bool indicator_tray::shown() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return host_registered_ || (legacy_ && gtk_status_icon_is_embedded(legacy_));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The fallback icon is the library's: held weakly, gone when it goes.
void indicator_tray::on_fallback(GtkStatusIcon* icon) {
  on_unfallback();
  legacy_ = icon;
  g_object_add_weak_pointer(G_OBJECT(legacy_), reinterpret_cast<gpointer*>(&legacy_));
}

void indicator_tray::on_unfallback() {
  if (legacy_) g_object_remove_weak_pointer(G_OBJECT(legacy_), reinterpret_cast<gpointer*>(&legacy_));
  legacy_ = nullptr;
}

void indicator_tray::remove_icon() {
  if (dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  dir_.clear();
}

}  // namespace platform
