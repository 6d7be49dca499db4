// A GTK module for the session functional test (session_functional_test.cpp),
// loaded into the real program. Once the page shows its title bar it says
// "ready" on $VARNOLOL_PROBE_SIGNAL_FD, then answers the test's lines on
// $VARNOLOL_PROBE_COMMAND_FD:
//   "title-bar"  "<x> <y>": a point of the title bar's drag region on the
//                screen, where a press moves the window
//   "where"      "<x> <y>": the window's place on the screen
//   "maximised"  "yes" or "no"
//   "asked"      "<moves> <toggles>": how often the page has asked the
//                program to move the window and to toggle its maximisation;
//                each request had been carried out when it was counted
//   "ping"       "pong", after a trip through the page's bridge
//   "quit"       "종료" in the tray menu
//
// Like probe.cpp it links none of the program's code (probe_support.hpp).

#include <glib-unix.h>

#include <string>

#include "probe_support.hpp"

namespace {

using namespace probe;

GtkWidget* window() { return gtk_widget_get_toplevel(GTK_WIDGET(view)); }

int moves = 0;
int toggles = 0;

// Connected after the program's own handler: a request counted here has
// been carried out.
void on_native_message(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  const auto call = json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  if (!call.is_object() || !call["cmd"].is_string()) return;
  const auto cmd = call["cmd"].get<std::string>();
  moves += cmd == "plugin:window|start_dragging";
  toggles += cmd == "plugin:window|internal_toggle_maximize";
}

std::string on_screen(int x, int y) {
  int left = 0;
  int top = 0;
  gdk_window_get_origin(gtk_widget_get_window(window()), &left, &top);
  return std::to_string(left + x) + " " + std::to_string(top + y);
}

void run_command(const std::string& command) {
  if (command == "title-bar") {
    // The first point of the bar's middle line whose element is itself a
    // drag region (a press on a child, a button say, moves nothing).
    run_js(R"js(
      const bar = document.querySelector('.titlebar').getBoundingClientRect();
      const y = Math.round(bar.top + bar.height / 2);
      for (let x = Math.round(bar.left) + 4; x < bar.right; x++) {
        const at = document.elementFromPoint(x, y);
        if (at && at.hasAttribute('data-drag-region')) return [x, y];
      }
      return null;
    )js",
           [](json point) {
             if (!point.is_array()) fail("no drag region in the title bar");
             int x = 0;
             int y = 0;
             gtk_widget_translate_coordinates(GTK_WIDGET(view), window(), point[0].get<int>(), point[1].get<int>(), &x,
                                              &y);
             signal_test(on_screen(x, y).c_str());
           });
  } else if (command == "where") {
    signal_test(on_screen(0, 0).c_str());
  } else if (command == "maximised") {
    signal_test(gtk_window_is_maximized(GTK_WINDOW(window())) ? "yes" : "no");
  } else if (command == "asked") {
    signal_test((std::to_string(moves) + " " + std::to_string(toggles)).c_str());
  } else if (command == "ping") {
    run_js("await window.__VARNOLOL__.invoke('plugin:app|version'); return true;", [](json) { signal_test("pong"); });
  } else if (command == "quit") {
    quit();
  } else {
    fail("unknown command " + command);
  }
}

void ready() {
  run_js(R"js(
    while (!document.querySelector('.titlebar')) await new Promise((r) => setTimeout(r, 20));
    return true;
  )js",
         [](json) {
           g_signal_connect(webkit_web_view_get_user_content_manager(view), "script-message-received::ipc",
                            G_CALLBACK(on_native_message), nullptr);
           take_commands(run_command);
           signal_test("ready");
         });
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) { probe::start("session probe", ready); }
