#pragma once

// The tray icon through Ayatana AppIndicator (StatusNotifierItem over D-Bus).
// The indicator takes its image from a file: the icon is written as a PNG
// into a private folder (mode 0700) under $XDG_RUNTIME_DIR, removed again
// with the tray, and named by its absolute path.
//
// AppIndicator reports no clicks on the icon (a click opens the menu), so the
// shell's icon handler is never called from here. A panel's middle click on
// the icon does what the menu's first entry does; the library's legacy
// fallback icon ignores a middle click (its handler for it fails there).
//
// A tray icon is not always seen. It counts as shown while this program's own
// item is registered with the org.kde.StatusNotifierWatcher on the session
// bus and a StatusNotifier host (a panel) is registered there too, or, on
// X11 without one, while a legacy system tray embeds the library's fallback
// icon. GNOME has neither unless the user adds an extension. The tray follows
// the watcher, its host and its list of items as they come and go; on any
// signal of the watcher it asks again, and counts as not shown while a
// question is out. It makes no fallback icon where no legacy tray can exist
// (Wayland).
//
// The library's registration can fail (it may ask for the watcher before it
// has the session bus, and then never registers): with a watcher that has a
// host and no registration of ours a few seconds on, the indicator is made
// again, a few times at most for each watcher, until the watcher lists it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/shell.hpp"
#include "util/expected.hpp"

typedef struct _AppIndicator AppIndicator;
typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GVariant GVariant;

namespace platform {

class indicator_tray {
 public:
  // How long a registration may be missing before the indicator is made
  // again, and how many times it is.
  static constexpr unsigned retry_after_ms = 3000;
  static constexpr int max_remakes = 3;

  // Needs GTK to be initialised; on the main thread only. `changed` is
  // called (on the main thread) whenever `shown()` may have changed.
  static util::expected<std::unique_ptr<indicator_tray>, std::string> create(seams::tray_spec spec,
                                                                             std::function<void()> changed = {});
  ~indicator_tray();
  indicator_tray(const indicator_tray&) = delete;
  indicator_tray& operator=(const indicator_tray&) = delete;

  AppIndicator* indicator() const { return indicator_; }
  const std::filesystem::path& icon_dir() const { return dir_; }

  // Whether the user can see the icon now (see above).
  bool shown() const;

  // Removes the icon file and its folder (also done by the destructor).
  void remove_icon();

 private:
  indicator_tray() = default;

  struct item {
    indicator_tray* tray;
    std::string id;
  };

  void make_indicator();
  void drop_indicator();
  void watch_for_host();
  void on_watcher(const char* owner);
  void ask_watcher();
  void on_answer(GVariant* properties);
  void drop_question();
  void forget_watcher();
  void set_state(bool host, bool listed);
  void schedule_remake();
  void remake();
  void cancel_remake();
  void changed();
  friend struct indicator_hooks;
  void on_fallback(GtkStatusIcon* icon);
  void on_unfallback();

  seams::tray_spec spec_;
  std::function<void()> changed_;
  std::vector<std::unique_ptr<item>> items_;
  std::filesystem::path dir_;
  AppIndicator* indicator_ = nullptr;

  // The session bus, had before the indicator is made (the library then
  // finds it at once); null without one.
  GDBusConnection* bus_ = nullptr;
  unsigned watch_ = 0;  // of the watcher's name
  std::string watcher_owner_;
  unsigned watcher_signals_ = 0;
  GCancellable* asking_ = nullptr;  // the question to the watcher
  bool host_ = false;               // the watcher's last answer: a host is registered
  bool listed_ = false;             // ...and our item is among its items
  unsigned remake_timer_ = 0;
  bool remake_due_ = false;          // the wait is over; the pending answer decides
  int remakes_ = 0;                  // for the present watcher
  GtkStatusIcon* legacy_ = nullptr;  // the library's fallback icon, while it exists
  unsigned long embedded_handler_ = 0;
};

}  // namespace platform
