// A GTK module for the game functional test (see game_functional_test.cpp),
// loaded into the real program. It records, in the page, every event of a
// game's road and tells the test on the file descriptor
// $VARNOLOL_PROBE_SIGNAL_FD how far the game has come:
//   "listening"  the page listens;
//   "briefed"    the briefing has been published and its speech has started;
//   "alerted"    a dragon alert has been shown and spoken;
//   "ended"      the game has ended.
// After "ended" it watches for 1.5 s more, writes what the page received as
// JSON to $VARNOLOL_PROBE_OUT and quits from the tray.
//
// Like probe.cpp it links none of the program's code.

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using next_fn = std::function<void(json)>;

WebKitWebView* view = nullptr;

WebKitWebView* find_view(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
  if (GTK_IS_BIN(w))
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w))) return find_view(child);
  return nullptr;
}

void fail(const std::string& why) {
  std::cerr << "game probe: " << why << std::endl;
  std::exit(3);
}

void signal_test(const char* line) {
  const char* fd = std::getenv("VARNOLOL_PROBE_SIGNAL_FD");
  if (!fd) fail("no VARNOLOL_PROBE_SIGNAL_FD");
  const std::string text = std::string(line) + "\n";
  if (::write(std::atoi(fd), text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("signal");
}

void run_js(const char* body, next_fn next) {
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

void quit() {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (!child || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i; i = i->next)
      if (GTK_IS_MENU_ITEM(i->data) && std::string("종료") == gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)))
        gtk_menu_item_activate(GTK_MENU_ITEM(i->data));
    g_list_free(items);
  }
  g_list_free(tops);
}

// Waits in the page (at most 60 s) until `CONDITION` holds over `window.__game`.
std::string waiting_until(const char* condition) {
  std::string body = R"js(
    const until = Date.now() + 60000;
    const done = (events) => CONDITION;
    while (!done(window.__game) && Date.now() < until) await new Promise((r) => setTimeout(r, 10));
    return done(window.__game);
  )js";
  body.replace(body.find("CONDITION"), 9, condition);
  return body;
}

void step(const char* condition, const char* line, std::function<void()> next) {
  auto body = std::make_shared<std::string>(waiting_until(condition));
  run_js(body->c_str(), [body, line, next](json held) {
    if (held != true) fail(std::string("the game never got to ") + line);
    signal_test(line);
    next();
  });
}

void finish() {
  run_js(R"js(
    await new Promise((r) => setTimeout(r, 1500));
    return window.__game;
  )js",
         [](json events) {
           const char* out = std::getenv("VARNOLOL_PROBE_OUT");
           std::ofstream(out ? out : "/dev/null") << json{{"events", std::move(events)}}.dump(2);
           quit();
         });
}

void listen() {
  run_js(R"js(
    window.__game = [];
    for (const name of ['lcu-connected', 'lcu-game-start', 'lcu-game-end', 'briefing-state', 'players-collected',
                        'win-rate', 'briefing-ready', 'tts-audio-chunk', 'game-alert', 'error-occurred'])
      await window.__VARNOLOL__.listen(name, (e) => window.__game.push({ name, payload: e.payload }));
    return true;
  )js",
         [](json) {
           signal_test("listening");
           step("events.some((e) => e.name === 'briefing-ready') && events.some((e) => e.name === 'tts-audio-chunk')",
                "briefed", [] {
                  step(R"js((() => {
                         const alert = events.findIndex((e) => e.name === 'game-alert' && e.payload.message.startsWith('드래곤'));
                         return alert >= 0 && events.slice(alert).some((e) => e.name === 'tts-audio-chunk');
                       })())js",
                       "alerted", [] { step("events.some((e) => e.name === 'lcu-game-end')", "ended", finish); });
                });
         });
}

gboolean find_window(gpointer) {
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
               [](json) { listen(); });
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  g_unsetenv("GTK_MODULES");  // not into the web view's own processes
  g_timeout_add(5, find_window, nullptr);
}
