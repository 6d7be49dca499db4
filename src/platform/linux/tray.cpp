#include "tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>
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

// Whether an entry of the watcher's RegisteredStatusNotifierItems is an item
// of the connection `unique`: watchers list an item that registered by its
// object path as the sender's unique name followed by that path.
bool names_connection(std::string_view entry, std::string_view unique) {
  return entry.starts_with(unique) && (entry.size() == unique.size() || entry[unique.size()] == '/');
}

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

util::expected<std::unique_ptr<indicator_tray>, std::string> indicator_tray::create(seams::tray_spec spec,
                                                                                    std::function<void()> changed) {
  std::unique_ptr<indicator_tray> tray(new indicator_tray());
  tray->spec_ = std::move(spec);
  tray->changed_ = std::move(changed);

  const std::string base = runtime_dir();
  std::string dir = base + "/varnolol-tray-XXXXXX";
  if (!g_mkdtemp_full(dir.data(), 0700))
    return util::unexpected("cannot create the tray icon folder in " + base + ": " +
                            std::generic_category().message(errno));
  tray->dir_ = dir;
  if (auto written = write_icon(tray->spec_, tray->dir_ / (std::string(icon_name) + ".png")); !written)
    return util::unexpected(std::move(written).error());

  // The library gets the session bus on its own, asynchronously, and may ask
  // for the watcher before it has it (and then never registers). Had here
  // first, the bus comes to the library sooner; where it still comes too
  // late, the indicator is made again (see schedule_remake). Without a
  // session bus only a legacy tray can show the icon.
  tray->bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  tray->make_indicator();
  tray->watch_for_host();
  return tray;
}

indicator_tray::~indicator_tray() {
  changed_ = nullptr;
  cancel_remake();
  if (watch_) g_bus_unwatch_name(watch_);
  forget_watcher();
  drop_indicator();
  g_clear_object(&bus_);
  remove_icon();
}

void indicator_tray::make_indicator() {
  items_.clear();
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* first = nullptr;
  for (const auto& entry : spec_.menu) {
    GtkWidget* entry_item = gtk_menu_item_new_with_label(entry.text.c_str());
    auto& data = items_.emplace_back(std::make_unique<struct item>(this, entry.id));
    g_signal_connect(entry_item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer p) {
                       const auto* chosen = static_cast<struct item*>(p);
                       try {
                         if (chosen->tray->spec_.on_menu) chosen->tray->spec_.on_menu(chosen->id);
                       } catch (const std::exception& e) {
                         std::cerr << "varnolol: tray menu: " << e.what() << std::endl;
                       }
                     }),
                     data.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry_item);
    gtk_widget_show(entry_item);
    if (!first) first = entry_item;
  }

  // The icon by its absolute file name: giving the folder as an icon theme
  // path instead makes the library read past the theme's search path list
  // when the icon theme changes.
  const auto icon_file = dir_ / (std::string(icon_name) + ".png");
  indicator_ = APP_INDICATOR(g_object_new(indicator_hooks::type(), "id", indicator_id, "category", "ApplicationStatus",
                                          "icon-name", icon_file.c_str(), nullptr));
  g_object_set_data(G_OBJECT(indicator_), indicator_hooks::tray_key, this);
  // Accepted by a watcher (then asked for its list), or lost.
  g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED,
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                     auto* tray = static_cast<indicator_tray*>(self);
                     if (!connected) tray->set_state(tray->host_, false);
                     tray->ask_watcher();
                   }),
                   this);
  app_indicator_set_title(indicator_, spec_.tooltip.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  if (first) app_indicator_set_secondary_activate_target(indicator_, first);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void indicator_tray::drop_indicator() {
  on_unfallback();
  if (!indicator_) return;
  g_signal_handlers_disconnect_by_data(indicator_, this);
  g_object_set_data(G_OBJECT(indicator_), indicator_hooks::tray_key, nullptr);
  // The library may hold the indicator past our reference: for good when
  // its registration failed (it keeps the reference it meant for the
  // watcher's proxy). Disposed of now, its item and menu leave the bus, so
  // that the next indicator can take the same object paths, and it stops
  // watching for a watcher. Its dispose lets go of the menu server without
  // forgetting it, and a second dispose (at the last reference) would let
  // go of it again: the server is taken from it first.
  g_object_set(indicator_, "dbus-menu-server", nullptr, nullptr);
  g_object_run_dispose(G_OBJECT(indicator_));
  g_clear_object(&indicator_);
}

void indicator_tray::watch_for_host() {
  if (!bus_) return;
  watch_ = g_bus_watch_name_on_connection(
      bus_, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar* owner, gpointer self) {
        static_cast<indicator_tray*>(self)->on_watcher(owner);
      },
      [](GDBusConnection*, const gchar*, gpointer self) { static_cast<indicator_tray*>(self)->forget_watcher(); }, this,
      nullptr);
}

void indicator_tray::on_watcher(const char* owner) {
  forget_watcher();
  watcher_owner_ = owner;
  // Items and hosts that come and go: watchers announce them with their own
  // signals or as a changed property; each is asked about. Only from the
  // name's owner. A new watcher gets its own re-makes.
  watcher_signals_ = g_dbus_connection_signal_subscribe(
      bus_, owner, nullptr, nullptr, watcher_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member, GVariant*, gpointer self) {
        if (!g_str_has_prefix(member, "StatusNotifier") && g_strcmp0(member, "PropertiesChanged") != 0) return;
        static_cast<indicator_tray*>(self)->ask_watcher();
      },
      this, nullptr);
  remakes_ = 0;
  ask_watcher();
}

// Until the answer, the icon counts as not shown: at an uncertain moment,
// closing the window quits rather than hides it.
void indicator_tray::ask_watcher() {
  if (watcher_owner_.empty()) return;
  // A newer question makes the older one's answer moot.
  drop_question();
  asking_ = g_cancellable_new();
  g_dbus_connection_call(
      bus_, watcher_owner_.c_str(), watcher_path, "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, -1, asking_,
      [](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        // Cancelled: the tray or the watcher has gone, or a newer question is out.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return g_error_free(error);
        // A watcher that cannot say counts as one without a host.
        g_clear_error(&error);
        auto* tray = static_cast<indicator_tray*>(self);
        g_clear_object(&tray->asking_);
        tray->on_answer(reply);
        if (reply) g_variant_unref(reply);
      },
      this);
  changed();
}

void indicator_tray::on_answer(GVariant* reply) {
  gboolean host = FALSE;
  bool listed = false;
  if (reply) {
    GVariant* properties = g_variant_get_child_value(reply, 0);
    g_variant_lookup(properties, "IsStatusNotifierHostRegistered", "b", &host);
    const gchar** entries = nullptr;
    if (g_variant_lookup(properties, "RegisteredStatusNotifierItems", "^a&s", &entries)) {
      const std::string_view unique = g_dbus_connection_get_unique_name(bus_);
      for (const gchar** e = entries; *e && !listed; ++e) listed = names_connection(*e, unique);
      g_free(entries);
    }
    g_variant_unref(properties);
  }
  set_state(host, listed);
  if (remake_due_) remake();
}

void indicator_tray::drop_question() {
  if (asking_) g_cancellable_cancel(asking_);
  g_clear_object(&asking_);
}

void indicator_tray::forget_watcher() {
  drop_question();
  if (watcher_signals_) g_dbus_connection_signal_unsubscribe(bus_, watcher_signals_);
  watcher_signals_ = 0;
  watcher_owner_.clear();
  cancel_remake();
  set_state(false, false);
}

void indicator_tray::set_state(bool host, bool listed) {
  host_ = host;
  listed_ = listed;
  if (listed_) {
    remakes_ = 0;
    cancel_remake();
  } else if (host_) {
    schedule_remake();
  }
  changed();
}

// A watcher with a host that has not listed our item a while on: the
// library's registration failed or was dropped, so the indicator is made
// again (and registers anew). Only an answer that lists the item ends the
// wait; other signals of the watcher (another program's item coming or
// going) neither end nor postpone it. When the wait is over while a
// question is out, its answer decides.
void indicator_tray::schedule_remake() {
  if (remake_timer_ || remake_due_ || remakes_ >= max_remakes) return;
  remake_timer_ = g_timeout_add(
      retry_after_ms,
      [](gpointer self) -> gboolean {
        auto* tray = static_cast<indicator_tray*>(self);
        tray->remake_timer_ = 0;
        tray->remake_due_ = true;
        if (!tray->asking_) tray->remake();
        return G_SOURCE_REMOVE;
      },
      this);
}

void indicator_tray::remake() {
  remake_due_ = false;
  if (watcher_owner_.empty() || !host_ || listed_) return;
  ++remakes_;
  drop_indicator();
  make_indicator();
  // The new one may fail the same way, and nothing else would say so.
  schedule_remake();
  changed();
}

void indicator_tray::cancel_remake() {
  if (remake_timer_) g_source_remove(remake_timer_);
  remake_timer_ = 0;
  remake_due_ = false;
}

void indicator_tray::changed() {
  if (!changed_) return;
  try {
    changed_();
  } catch (const std::exception& e) {
    std::cerr << "varnolol: tray: " << e.what() << std::endl;
  }
}

bool indicator_tray::shown() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return (!asking_ && host_ && listed_) || (legacy_ && gtk_status_icon_is_embedded(legacy_));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The fallback icon is the library's: held weakly, gone when it goes. A
// legacy tray that takes it in or lets it go changes what is shown.
void indicator_tray::on_fallback(GtkStatusIcon* icon) {
  on_unfallback();
  legacy_ = icon;
  g_object_add_weak_pointer(G_OBJECT(legacy_), reinterpret_cast<gpointer*>(&legacy_));
  embedded_handler_ = g_signal_connect_swapped(legacy_, "notify::embedded",
                                               G_CALLBACK(+[](indicator_tray* tray) { tray->changed(); }), this);
}

void indicator_tray::on_unfallback() {
  if (!legacy_) return;
  g_signal_handler_disconnect(legacy_, embedded_handler_);
  g_object_remove_weak_pointer(G_OBJECT(legacy_), reinterpret_cast<gpointer*>(&legacy_));
  legacy_ = nullptr;
  embedded_handler_ = 0;
  changed();
}

void indicator_tray::remove_icon() {
  if (dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  dir_.clear();
}

}  // namespace platform
