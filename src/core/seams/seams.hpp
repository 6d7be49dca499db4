#pragma once

// The seams between the core and the desktop platform: every interface that
// the platform layer (src/platform/linux) implements, in one place. Each
// states the threads it may be called on. Tests implement them by hand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.hpp"

namespace lib {
class app_handle;
}
namespace assets {
struct AssetTable;
}

namespace seams {

// ---- The page ------------------------------------------------------------

// The page as the native side sees it. Any thread; must not block.
class page_sink {
 public:
  virtual ~page_sink() = default;
  // `payload` is JSON text.
  virtual void deliver_event(std::string_view name, std::string_view payload) = 0;
  // Resolves (`ok`, `value` is JSON text) or rejects (`value` is the error text)
  // the page's invocation `id`.
  virtual void deliver_answer(std::uint64_t id, bool ok, std::string_view value) = 0;
};

// Opens an address in the user's default program. Main thread.
class link_opener {
 public:
  virtual ~link_opener() = default;
  virtual util::expected<void, std::string> open(std::string_view url) = 0;
};

// Starts the installer of an update: runs `argv` (an absolute program path
// first, then its arguments, each passed as it is, no shell) without waiting
// for it, so that it can go on after this program has exited. The system's
// error text when it cannot be started. Any thread; returns at once.
class installer_launcher {
 public:
  virtual ~installer_launcher() = default;
  virtual util::expected<void, std::string> launch(const std::vector<std::string>& argv) = 0;
};

// ---- Windows and the tray ------------------------------------------------

// One window of the application. Main thread only; failures are dropped by
// the implementation.
class window {
 public:
  virtual ~window() = default;
  virtual std::string_view label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void minimize() = 0;
  // Moves the window with the pointer, from the press the page just saw.
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
};

struct window_event {
  enum class kind { close_requested, other };
  kind type = kind::other;
  // Set by the handler of a close request to keep the window open.
  bool prevent_close = false;
};

struct tray_menu_item {
  std::string id;
  std::string text;
};

enum class mouse_button { left, right, middle };
enum class button_state { up, down };

struct tray_icon_event {
  enum class kind { click, double_click, enter, move, leave };
  kind type = kind::click;
  mouse_button button = mouse_button::left;
  button_state state = button_state::up;
};

// Everything the platform needs to put up the tray icon.
struct tray_spec {
  std::string tooltip;
  std::span<const std::uint8_t> icon_rgba;  // straight alpha, rows from the top
  int icon_width = 0;
  int icon_height = 0;
  std::vector<tray_menu_item> menu;  // top to bottom
  // Called on the main thread.
  std::function<void(std::string_view id)> on_menu;
  std::function<void(const tray_icon_event&)> on_icon;
};

// The windows and the tray of the running application, registered as
// managed state by the event loop. Main thread only.
class desktop_services {
 public:
  virtual ~desktop_services() = default;
  // Null when no window has that label.
  virtual std::shared_ptr<window> find_window(std::string_view label) = 0;
  // Puts up the tray icon; the toolkit's error text on failure.
  virtual util::expected<void, std::string> create_tray(tray_spec spec) = 0;
  // Whether the user can see the tray icon now (a desktop may have no tray
  // at all, or gain or lose one while the program runs).
  virtual bool tray_shown() = 0;
};

// ---- Processes -----------------------------------------------------------

// One running process: its name as the system gives it (on Linux the first
// 15 bytes of the executable's name) and its command-line arguments, the
// program's own name first. Bytes as they are, not necessarily UTF-8.
struct process_info {
  std::string name;
  std::vector<std::string> arguments;
};

// The system's process list. Any thread, but it blocks on the system's
// process table: call it from the blocking pool, never from a task.
class process_list {
 public:
  virtual ~process_list() = default;
  // A fresh snapshot of the processes whose name contains `name_part` (every
  // process when it is empty), in no particular order; processes that end
  // while it is taken are left out. Only their arguments are read, which
  // keeps a search for one program cheap.
  virtual std::vector<process_info> snapshot(std::string_view name_part) const = 0;
};

// ---- The application -----------------------------------------------------

// What the application is built from; fixed when the program is built.
struct app_context {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view window_label;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::span<const std::uint8_t> icon_rgba;  // icon_size x icon_size, straight alpha
  int icon_size = 0;
  const assets::AssetTable* assets = nullptr;
  // The origin the page may load item icons from.
  std::string_view image_origin;
};

// `reopen`: the program was started again while it runs (the second start
// has handed over and ended).
enum class run_event { ready, reopen, exit_requested, exit, other };

// The shell's handlers, called by the event loop on the main thread.
struct shell_hooks {
  std::function<util::expected<void, std::string>(const lib::app_handle&)> setup;
  std::function<void(const lib::app_handle&, window&, window_event&)> window_event;
  std::function<void(const lib::app_handle&, run_event)> run_event;
};

// The platform's application: its toolkit, its window "main" and its event
// loop. Both calls on the main thread (the one that called lib::run).
class event_loop {
 public:
  virtual ~event_loop() = default;
  // Builds the application from the context; the toolkit's error text on
  // failure. Registers its `desktop_services` as managed state.
  virtual util::expected<void, std::string> build(const lib::app_handle& app, const app_context& ctx) = 0;
  // Runs the loop: once it is ready, creates the window "main" and calls
  // `h.setup` (whose failure is a fatal stop); gives the exit status once
  // the application has exited. After it returns, nothing reaches the page.
  virtual int run(const lib::app_handle& app, const shell_hooks& h) = 0;
};

}  // namespace seams
