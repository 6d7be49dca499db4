#pragma once

// The shell's own rules for the window and the tray, apart from any toolkit:
// closing the window only hides it (with a one-time notice), the tray opens
// the window or quits the program. Hiding needs a tray icon to come back
// from: on a desktop that shows none, closing or hiding the window quits, as
// "종료" does, rather than leave the program running out of reach.
//
// The platform registers its `seams::desktop_services` as managed state, so
// the handlers find the window "main" through the application handle; tests
// use hand-written fakes.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "seams/seams.hpp"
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

// ---- Handlers ----------------------------------------------------------

// A close request hides the window while the tray icon is shown, and the
// first one also sends the notice; with no tray icon it quits. Once quitting,
// the window closes.
void on_window_event(const app_handle& app, seams::window& w, seams::window_event& e);

// The page's "✕": hides the window while the tray icon is shown (no notice),
// else quits.
void on_hide_request(const app_handle& app, seams::window& w);

// "open" shows and focuses the window "main"; "quit" quits with code 0.
void on_tray_menu_event(const app_handle& app, std::string_view id);

// A left click, on release, does what "open" does; nothing else does anything.
void on_tray_icon_event(const app_handle& app, const seams::tray_icon_event& e);

// The tray icon with the window icon, the tooltip "바노롤" and the menu
// "열기" over "종료", wired to the two handlers above.
util::expected<void, std::string> setup_tray(const app_handle& app);

// ---- Run events --------------------------------------------------------

// An exit request sets QUITTING and is never refused. A second start of the
// program does what "open" does.
void on_run_event(const app_handle& app, seams::run_event e);

}  // namespace lib
