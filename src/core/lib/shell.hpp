#pragma once

// The shell's own rules for the window and the tray, apart from any toolkit:
// closing the window only hides it (with a one-time notice), the tray opens
// the window or quits the program.
//
// The desktop layer implements `window` and `desktop_shell` and registers the
// shell as managed state, so the handlers find the window "main" through the
// application handle; tests use hand-written fakes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app.hpp"
#include "util/expected.hpp"

namespace lib {

// Set when the user quits; from then on a close request closes the window.
// Never reset.
extern std::atomic<bool> QUITTING;

// Set the first time a close request hides the window; never reset.
extern std::atomic<bool> CLOSE_NOTICE_SHOWN;

// Sent once per run as "log-message" when the window is first hidden.
inline constexpr std::string_view close_notice =
    "창을 닫아도 백그라운드에서 계속 실행됩니다. 완전히 끄려면 트레이 아이콘을 우클릭 후 '종료'를 누르세요.";

inline constexpr std::string_view main_window_label = "main";

// One window of the application. Called on the main thread only; failures
// are dropped by the implementation.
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

// ---- Tray --------------------------------------------------------------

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

// Everything the desktop layer needs to put up the tray icon.
struct tray_spec {
  std::string tooltip;
  std::span<const std::uint8_t> icon_rgba;  // straight alpha, rows from the top
  int icon_width = 0;
  int icon_height = 0;
  std::vector<tray_menu_item> menu;  // top to bottom
  std::function<void(std::string_view id)> on_menu;
  std::function<void(const tray_icon_event&)> on_icon;
};

// What the desktop layer offers the shell. Registered as managed state.
class desktop_shell {
 public:
  virtual ~desktop_shell() = default;
  // Null when no window has that label.
  virtual std::shared_ptr<window> find_window(std::string_view label) = 0;
  // Puts up the tray icon; the toolkit's error text on failure.
  virtual util::expected<void, std::string> create_tray(tray_spec spec) = 0;
};

// ---- Handlers ----------------------------------------------------------

// A close request hides the window unless the program is quitting; the first
// one also sends the notice.
void on_window_event(const app_handle& app, window& w, window_event& e);

// "open" shows and focuses the window "main"; "quit" quits with code 0.
void on_tray_menu_event(const app_handle& app, std::string_view id);

// A left click, on release, does what "open" does; nothing else does anything.
void on_tray_icon_event(const app_handle& app, const tray_icon_event& e);

// The tray icon with the window icon, the tooltip "바노롤" and the menu
// "열기" over "종료", wired to the two handlers above.
util::expected<void, std::string> setup_tray(const app_handle& app);

// ---- Run events --------------------------------------------------------

enum class run_event { ready, exit_requested, exit, other };

// An exit request sets QUITTING and is never refused.
void on_run_event(const app_handle& app, run_event e);

}  // namespace lib
