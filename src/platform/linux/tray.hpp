#pragma once

// The tray icon through Ayatana AppIndicator (StatusNotifierItem over D-Bus).
// The indicator takes its image from a file: the icon is written as a PNG
// into a private folder (mode 0700) under $XDG_RUNTIME_DIR, removed again
// with the tray, and named by its absolute path.
//
// AppIndicator reports no clicks on the icon (a click opens the menu), so the
// shell's icon handler is never called from here; a middle click does
// what the menu's first entry does.
//
// A tray icon is not always seen: it needs a StatusNotifier host (a panel
// that registered with the org.kde.StatusNotifierWatcher on the session bus),
// or, on X11 without one, a legacy system tray that embeds the library's
// fallback icon. GNOME has neither unless the user adds an extension. The
// tray follows both as they come and go, and makes no fallback icon where
// no legacy tray can exist (Wayland).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/shell.hpp"
#include "util/expected.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GtkStatusIcon GtkStatusIcon;

namespace platform {

class indicator_tray {
 public:
  // Needs GTK to be initialised; on the main thread only.
  static util::expected<std::unique_ptr<indicator_tray>, std::string> create(seams::tray_spec spec);
  ~indicator_tray();
  indicator_tray(const indicator_tray&) = delete;
  indicator_tray& operator=(const indicator_tray&) = delete;

  AppIndicator* indicator() const { return indicator_; }
  const std::filesystem::path& icon_dir() const { return dir_; }

  // Whether the user can see the icon now: a StatusNotifier host is
  // registered, or the fallback icon sits in a legacy tray.
  bool shown() const;

  // Removes the icon file and its folder (also done by the destructor).
  void remove_icon();

 private:
  indicator_tray() = default;

  struct item {
    indicator_tray* tray;
    std::string id;
  };

  void watch_for_host();
  void on_watcher(GDBusConnection* bus, const char* owner);
  void ask_for_host();
  void drop_question();
  void forget_watcher();
  friend struct indicator_hooks;
  void on_fallback(GtkStatusIcon* icon);
  void on_unfallback();

  seams::tray_spec spec_;
  std::vector<std::unique_ptr<item>> items_;
  std::filesystem::path dir_;
  AppIndicator* indicator_ = nullptr;

  unsigned watch_ = 0;                      // of the watcher's name
  GDBusConnection* watcher_bus_ = nullptr;  // while the watcher is there
  std::string watcher_owner_;
  unsigned watcher_signals_ = 0;
  GCancellable* asking_ = nullptr;  // the question whether a host is registered
  bool host_registered_ = false;
  GtkStatusIcon* legacy_ = nullptr;  // the library's fallback icon, while it exists
};

}  // namespace platform
