#pragma once

// What the GTK-module probes of the League-client and game functional tests
// share: finding the page's web view, running script in the page, signalling
// the test and quitting from the tray. Each probe is a module of its own and,
// like probe.cpp, links none of the program's code.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace probe {

using json = nlohmann::json;
using next_fn = std::function<void(json)>;

inline const char* name = "probe";         // in messages
inline WebKitWebView* view = nullptr;      // the page's, once found
inline void (*on_page_ready)() = nullptr;  // once the page's bridge is there

inline WebKitWebView* find_view(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
  if (GTK_IS_BIN(w))
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w))) return find_view(child);
  return nullptr;
}

inline void fail(const std::string& why) {
  std::cerr << name << ": " << why << std::endl;
  std::exit(3);
}

// Writes `line` and a line break on the descriptor $VARNOLOL_PROBE_SIGNAL_FD.
inline void signal_test(const char* line) {
  const char* fd = std::getenv("VARNOLOL_PROBE_SIGNAL_FD");
  if (!fd) fail("no VARNOLOL_PROBE_SIGNAL_FD");
  const std::string text = std::string(line) + "\n";
  if (::write(std::atoi(fd), text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("signal");
}

// Calls `run` with each line the test writes on the descriptor
// $VARNOLOL_PROBE_COMMAND_FD, on the main loop, from now on.
inline void take_commands(void (*run)(const std::string& line)) {
  static void (*run_line)(const std::string&) = nullptr;
  static std::string pending;
  run_line = run;
  const char* fd = std::getenv("VARNOLOL_PROBE_COMMAND_FD");
  if (!fd) fail("no VARNOLOL_PROBE_COMMAND_FD");
  g_unix_fd_add(
      std::atoi(fd), G_IO_IN,
      [](gint from, GIOCondition, gpointer) -> gboolean {
        char buf[256];
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0) return G_SOURCE_REMOVE;
        pending.append(buf, static_cast<std::size_t>(n));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
          const std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          run_line(line);
        }
        return G_SOURCE_CONTINUE;
      },
      nullptr);
}

// Runs `body` as an async function in the page; its result, as JSON, goes
// to `next`.
inline void run_js(const char* body, next_fn next) {
  webkit_web_view_call_async_javascript_function(
      view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<next_fn> then(static_cast<next_fn*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) fail(std::string("script failed: ") + (error ? error->message : "?"));
        gchar* text = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        json out = json::parse(text ? text : "null");
        g_free(text);
        g_object_unref(value);
        (*then)(std::move(out));
      },
      new next_fn(std::move(next)));
}

// Picks the entry of the tray menu labelled `label`.
inline void pick(const std::string& label) {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (!child || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next)
      if (GTK_IS_MENU_ITEM(i->data) && label == gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)))
        gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
    g_list_free(items);
  }
  g_list_free(tops);
}

// Picks "종료" in the tray menu.
inline void quit() { pick("종료"); }

inline gboolean find_window(gpointer) {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l && !view; l = l->next) view = find_view(GTK_WIDGET(l->data));
  g_list_free(tops);
  if (!view) return G_SOURCE_CONTINUE;
  g_timeout_add(
      10,
      [](gpointer) -> gboolean {
        const char* uri = webkit_web_view_get_uri(view);
        if (webkit_web_view_is_loading(view) || !uri || !g_str_has_prefix(uri, "app://")) return G_SOURCE_CONTINUE;
        run_js(R"js(
      while (!(document.readyState === 'complete' && window.__VARNOLOL__)) await new Promise((r) => setTimeout(r, 5));
      return true;
    )js",
               [](json) { on_page_ready(); });
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return G_SOURCE_REMOVE;
}

// Called from gtk_module_init: looks for the window, then calls `ready` once
// the page and its bridge are there.
inline void start(const char* probe_name, void (*ready)()) {
  g_unsetenv("GTK_MODULES");  // not into the web view's own processes
  name = probe_name;
  on_page_ready = ready;
  g_timeout_add(5, find_window, nullptr);
}

}  // namespace probe
