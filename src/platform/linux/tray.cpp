#include "tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <system_error>

namespace platform {

namespace {

constexpr const char* indicator_id = "varnolol";
constexpr const char* icon_name = "varnolol-tray";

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
  tray->indicator_ = app_indicator_new(indicator_id, icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_title(tray->indicator_, tray->spec_.tooltip.c_str());
  app_indicator_set_menu(tray->indicator_, GTK_MENU(menu));
  if (first) app_indicator_set_secondary_activate_target(tray->indicator_, first);
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

indicator_tray::~indicator_tray() {
  if (indicator_) g_object_unref(indicator_);
  remove_icon();
}

void indicator_tray::remove_icon() {
  if (dir_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
  dir_.clear();
}

}  // namespace platform
