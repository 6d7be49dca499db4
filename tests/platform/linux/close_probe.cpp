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
//   "size"        answers the page's size, "<width>x<height>", once it has
//                 held 0.5 s
//   "shrink"      asks for a window of 100 by 100, then answers as "size"
// After a close it waits (at most 10 s) for the window to go and answers
// "hidden <n>", n being the close notices the page has had, or "visible".
// A program that ends instead answers nothing.
//
// Like probe.cpp it links none of the program's code (probe_support.hpp).

#include <glib-unix.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "probe_support.hpp"

namespace {

using namespace probe;

GtkWidget* window() { return gtk_widget_get_toplevel(GTK_WIDGET(view)); }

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

bool focused() {
  GdkWindow* surface = gtk_widget_get_window(window());
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FOCUSED);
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

void run_command(const std::string& command) {
  if (command == "page-close") {
    run_js("document.querySelector('.titlebar .win-btn.close').click(); return true;",
           [](json) { answer_after_close(); });
  } else if (command == "close") {
    gtk_window_close(GTK_WINDOW(window()));
    answer_after_close();
  } else if (command == "open") {
    pick("열기");
    signal_test(gtk_widget_get_visible(window()) ? "shown" : "hidden");
  } else if (command == "quit") {
    quit();
  } else if (command == "state") {
    signal_test(state().c_str());
  } else if (command == "minimise") {
    run_js(R"js(document.querySelector('.titlebar .win-btn[title="최소화"]').click(); return true;)js",
           [](json) { once([] { return !focused(); }, 10000, [] { signal_test(state().c_str()); }); });
  } else if (command == "size" || command == "shrink") {
    if (command == "shrink") gtk_window_resize(GTK_WINDOW(window()), 100, 100);
    // The size the page has had for ten polls in a row.
    auto last = std::make_shared<std::pair<std::string, int>>();
    const auto size = [] {
      GtkAllocation a;
      gtk_widget_get_allocation(GTK_WIDGET(view), &a);
      return std::to_string(a.width) + "x" + std::to_string(a.height);
    };
    once(
        [last, size] {
          const std::string now = size();
          last->second = now == last->first ? last->second + 1 : 0;
          last->first = now;
          return last->second >= 10;
        },
        10000, [size] { signal_test(size().c_str()); });
  } else {
    fail("unknown command " + command);
  }
}

std::string pending;

gboolean on_commands(gint fd, GIOCondition, gpointer) {
  char buf[256];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  if (n <= 0) return G_SOURCE_REMOVE;
  pending.append(buf, static_cast<std::size_t>(n));
  for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
    const std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    run_command(line);
  }
  return G_SOURCE_CONTINUE;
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
           const char* fd = std::getenv("VARNOLOL_PROBE_COMMAND_FD");
           if (!fd) fail("no VARNOLOL_PROBE_COMMAND_FD");
           g_unix_fd_add(std::atoi(fd), G_IO_IN, on_commands, nullptr);
           signal_test("ready");
         });
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) { probe::start("close probe", ready); }
