// A GTK module for the closing functional test (close_functional_test.cpp),
// loaded into the real program. Once the page shows its title bar and
// listens to "log-message" it says "ready" on $VARNOLOL_PROBE_SIGNAL_FD,
// then does what the test asks, one line at a time on
// $VARNOLOL_PROBE_COMMAND_FD:
//   "page-close"  the title bar's "✕" in the page
//   "close"       a close request, as a window manager sends it
//   "open"        "열기" in the tray menu; answers "shown" or "hidden"
//   "quit"        "종료" in the tray menu
//   "state"       answers "hidden", "shown focused" or "shown unfocused"
//   "minimise"    minimises the window as its "−" does; answers the state
//                 once the window has lost the focus, or 10 s on
//   "cover"       puts another window of the program in front and gives it
//                 the focus; answers as "minimise"
//   "maximise"    answers "maximised" once the window is, or "not
//                 maximised" 10 s on
//   "move <x> <y>" moves the window (X11); answers "moved" once it is
//                 there, or "not moved" 10 s on
//   "tooltip"     shows a tooltip over the window as GTK does (a popup
//                 placed against the window); answers "tooltip" once shown
//   "launch <name>" plays the launcher of a second start: answers the
//                 start-up id the launcher hands it, on X11 "<name>_TIME"
//                 and the X server's time, on Wayland <name> once the
//                 compositor knows it as a launch (gtk_shell1's
//                 notify_launch, from a connection of its own, as GNOME's
//                 launchers do); "no launcher" when it cannot
//   "window"      answers a JSON object: "maximised"; "x", "y" where the
//                 window shows on the screen (0 on Wayland); "unmaps", the
//                 times it has been unmapped; "popups", the popups shown;
//                 "startup", the X11 start-up notification messages seen
//   "size"        answers the page's size, "<width>x<height>", once it has
//                 held 0.5 s, or "unsettled <width>x<height>" 10 s on
//   "shrink"      asks for a window of 100 by 100, then answers as "size"
//                 once the size has changed
// After a close it waits (at most 10 s) for the window to go and answers
// "hidden <n>", n being the close notices the page has had, or "visible".
// A program that ends instead answers nothing.
//
// Like probe.cpp it links none of the program's code (probe_support.hpp).

#include <glib-unix.h>
#include <wayland-client.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "probe_support.hpp"

// Last: Xlib's macros.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

namespace {

using namespace probe;

GtkWidget* window() { return gtk_widget_get_toplevel(GTK_WIDGET(view)); }

bool on_wayland() { return GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()); }
bool on_x11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

int unmaps = 0;                             // of the window, since the start
std::vector<std::string> startup_messages;  // X11 start-up notification
std::string startup_message;                // the one coming in

// The X11 start-up notification messages: client messages to the root
// window, the text in pieces of 20 bytes up to its terminating zero.
GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer) {
  const auto* e = static_cast<const XEvent*>(xevent);
  if (e->type != ClientMessage) return GDK_FILTER_CONTINUE;
  GdkDisplay* display = gdk_display_get_default();
  const bool first =
      e->xclient.message_type == gdk_x11_get_xatom_by_name_for_display(display, "_NET_STARTUP_INFO_BEGIN");
  if (!first && e->xclient.message_type != gdk_x11_get_xatom_by_name_for_display(display, "_NET_STARTUP_INFO"))
    return GDK_FILTER_CONTINUE;
  if (first) startup_message.clear();
  const std::size_t n = strnlen(e->xclient.data.b, sizeof e->xclient.data.b);
  startup_message.append(e->xclient.data.b, n);
  if (n < sizeof e->xclient.data.b) startup_messages.push_back(std::exchange(startup_message, {}));
  return GDK_FILTER_CONTINUE;
}

// gtk_shell1 (GTK's own Wayland protocol, which GNOME's compositor speaks)
// as far as a launcher uses it: request 3 is notify_launch(startup_id).
const wl_interface* no_types[] = {nullptr, nullptr};
const wl_message gtk_shell_requests[] = {{"get_gtk_surface", "no", no_types},
                                         {"set_startup_id", "?s", no_types},
                                         {"system_bell", "?o", no_types},
                                         {"notify_launch", "3s", no_types}};
const wl_message gtk_shell_events[] = {{"capabilities", "u", no_types}};
const wl_interface gtk_shell1 = {"gtk_shell1", 3, 4, gtk_shell_requests, 1, gtk_shell_events};

// Tells the compositor, as another client, that `id` starts a program.
bool notify_launch(const std::string& id) {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_proxy* shell = nullptr;
  static const wl_registry_listener listener = {
      [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t version) {
        if (std::string_view(interface) == "gtk_shell1" && version >= 3)
          *static_cast<wl_proxy**>(data) = static_cast<wl_proxy*>(wl_registry_bind(r, name, &gtk_shell1, 3));
      },
      [](void*, wl_registry*, uint32_t) {}};
  wl_registry_add_listener(registry, &listener, &shell);
  wl_display_roundtrip(display);
  const bool known = shell != nullptr;
  if (shell) {
    wl_proxy_marshal(shell, 3, id.c_str());
    wl_display_roundtrip(display);
    wl_proxy_destroy(shell);
  }
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return known;
}

std::string launch(const std::string& name) {
  if (on_x11()) return name + "_TIME" + std::to_string(gdk_x11_get_server_time(gtk_widget_get_window(window())));
  if (on_wayland() && notify_launch(name)) return name;
  return "no launcher";
}

bool maximised() {
  GdkWindow* surface = gtk_widget_get_window(window());
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_MAXIMIZED);
}

int popups() {
  int shown = 0;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    shown += gtk_window_get_window_type(GTK_WINDOW(l->data)) == GTK_WINDOW_POPUP &&
             gtk_widget_get_mapped(GTK_WIDGET(l->data));
  g_list_free(tops);
  return shown;
}

json facts() {
  gint x = 0;
  gint y = 0;
  if (GdkWindow* surface = gtk_widget_get_window(window()); surface && on_x11()) gdk_window_get_origin(surface, &x, &y);
  return {{"maximised", maximised()},   {"x", x}, {"y", y}, {"unmaps", unmaps}, {"popups", popups()},
          {"startup", startup_messages}};
}

// A tooltip as GTK shows one: a popup window placed against its window.
void show_tooltip() {
  GtkWidget* tip = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_set_type_hint(GTK_WINDOW(tip), GDK_WINDOW_TYPE_HINT_TOOLTIP);
  gtk_window_set_transient_for(GTK_WINDOW(tip), GTK_WINDOW(window()));
  gtk_container_add(GTK_CONTAINER(tip), gtk_label_new("최소화"));
  gtk_widget_realize(tip);
  const GdkRectangle anchor{40, 10, 1, 1};
  gdk_window_move_to_rect(gtk_widget_get_window(tip), &anchor, GDK_GRAVITY_SOUTH, GDK_GRAVITY_NORTH, GdkAnchorHints(0),
                          0, 0);
  gtk_widget_show_all(tip);
}

// Once the window is hidden, or 10 s have passed: one more trip through the
// bridge (a notice would be in by then), then the answer.
void answer_after_close() {
  const gint64 until = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 20,
      [](gpointer data) -> gboolean {
        const bool visible = gtk_widget_get_visible(window());
        if (visible && g_get_monotonic_time() < *static_cast<gint64*>(data)) return G_SOURCE_CONTINUE;
        if (visible) {
          signal_test("visible");
          return G_SOURCE_REMOVE;
        }
        run_js("await window.__VARNOLOL__.invoke('plugin:app|version'); return window.__notices.length;",
               [](json n) { signal_test(("hidden " + n.dump()).c_str()); });
        return G_SOURCE_REMOVE;
      },
      new gint64(until), [](gpointer data) { delete static_cast<gint64*>(data); });
}

// The keyboard focus; without a keyboard (a headless compositor), whether
// the window manager has made the window the active one. (GTK counts every
// window as active under an X11 window manager that does not say.)
bool focused() {
  GdkWindow* surface = gtk_widget_get_window(window());
  if (!surface) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GList* keyboards = gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_KEYBOARD);
  g_list_free(keyboards);
  if (keyboards) return gtk_window_has_toplevel_focus(GTK_WINDOW(window()));
  return gdk_window_get_state(surface) & GDK_WINDOW_STATE_FOCUSED;
}

std::string state() {
  if (!gtk_widget_get_visible(window())) return "hidden";
  return focused() ? "shown focused" : "shown unfocused";
}

// Calls `done` once `holds` is true, or `limit_ms` on; polls every 50 ms.
void once(std::function<bool()> holds, int limit_ms, std::function<void()> done) {
  struct wait {
    std::function<bool()> holds;
    std::function<void()> done;
    gint64 until;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 50,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<wait*>(data);
        if (!w->holds() && g_get_monotonic_time() < w->until) return G_SOURCE_CONTINUE;
        w->done();
        return G_SOURCE_REMOVE;
      },
      new wait{std::move(holds), std::move(done), g_get_monotonic_time() + limit_ms * 1000},
      [](gpointer data) { delete static_cast<wait*>(data); });
}

// The page's size, "<width>x<height>".
std::string size() {
  GtkAllocation a;
  gtk_widget_get_allocation(GTK_WIDGET(view), &a);
  return std::to_string(a.width) + "x" + std::to_string(a.height);
}

// Answers the page's size once it has held ten polls in a row (after it has
// changed from `from`, when given), or as unsettled 10 s on.
void answer_size(std::optional<std::string> from = std::nullopt) {
  struct seen {
    std::string last;
    int held = 0;
  };
  auto s = std::make_shared<seen>();
  const auto settled = [s, from] {
    const std::string now = size();
    if (from && now == *from) return false;
    s->held = now == s->last ? s->held + 1 : 0;
    s->last = now;
    return s->held >= 10;
  };
  once(settled, 10000, [s] { signal_test((s->held >= 10 ? s->last : "unsettled " + size()).c_str()); });
}

void run_command(const std::string& command) {
  std::istringstream words(command);
  std::string verb;
  words >> verb;
  if (verb == "page-close") {
    run_js("document.querySelector('.titlebar .win-btn.close').click(); return true;",
           [](json) { answer_after_close(); });
  } else if (verb == "close") {
    gtk_window_close(GTK_WINDOW(window()));
    answer_after_close();
  } else if (verb == "open") {
    pick("열기");
    signal_test(gtk_widget_get_visible(window()) ? "shown" : "hidden");
  } else if (verb == "quit") {
    quit();
  } else if (verb == "state") {
    signal_test(state().c_str());
  } else if (verb == "minimise") {
    run_js(R"js(document.querySelector('.titlebar .win-btn[title="최소화"]').click(); return true;)js",
           [](json) { once([] { return !focused(); }, 10000, [] { signal_test(state().c_str()); }); });
  } else if (verb == "cover") {
    GtkWidget* front = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(front), "in front");
    gtk_window_set_default_size(GTK_WINDOW(front), 700, 900);
    gtk_window_present(GTK_WINDOW(front));
    once([] { return !focused(); }, 10000, [] { signal_test(state().c_str()); });
  } else if (verb == "maximise") {
    gtk_window_maximize(GTK_WINDOW(window()));
    once(maximised, 10000, [] { signal_test(maximised() ? "maximised" : "not maximised"); });
  } else if (verb == "move") {
    gint x = 0;
    gint y = 0;
    words >> x >> y;
    gtk_window_move(GTK_WINDOW(window()), x, y);
    const auto there = [x, y] {
      gint at_x = -1;
      gint at_y = -1;
      gtk_window_get_position(GTK_WINDOW(window()), &at_x, &at_y);
      return at_x == x && at_y == y;
    };
    once(there, 10000, [there] { signal_test(there() ? "moved" : "not moved"); });
  } else if (verb == "tooltip") {
    show_tooltip();
    once([] { return popups() > 0; }, 10000, [] { signal_test(popups() > 0 ? "tooltip" : "no tooltip"); });
  } else if (verb == "launch") {
    std::string name;
    words >> name;
    signal_test(launch(name).c_str());
  } else if (verb == "window") {
    signal_test(facts().dump().c_str());
  } else if (verb == "size") {
    answer_size();
  } else if (verb == "shrink") {
    const std::string before = size();
    gtk_window_resize(GTK_WINDOW(window()), 100, 100);
    answer_size(before);
  } else {
    fail("unknown command " + command);
  }
}

void ready() {
  run_js(R"js(
    while (!document.querySelector('.titlebar .win-btn.close')) await new Promise((r) => setTimeout(r, 20));
    window.__notices = [];
    await window.__VARNOLOL__.listen('log-message', (e) => {
      if (e.payload.message.startsWith('창을 닫아도')) window.__notices.push(e.payload.message);
    });
    return true;
  )js",
         [](json) {
           g_signal_connect(window(), "unmap", G_CALLBACK(+[](GtkWidget*) { ++unmaps; }), nullptr);
           if (on_x11()) {
             GdkWindow* root = gdk_get_default_root_window();
             gdk_window_set_events(root, GdkEventMask(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
             gdk_window_add_filter(nullptr, on_x_event, nullptr);
           }
           take_commands(run_command);
           signal_test("ready");
         });
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) { probe::start("close probe", ready); }
