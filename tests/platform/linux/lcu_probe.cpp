// A GTK module for the League-client functional test (see
// lcu_functional_test.cpp), loaded into the real program. Once the page
// listens to the League-client events it says "listening" on the file
// descriptor $VARNOLOL_PROBE_SIGNAL_FD; once the page has seen the client
// connect (with its summoner and a champion select) and "lcu_status" answers,
// it says "connected"; then it waits for "lcu-disconnected", asks
// "lcu_status" again, writes what it saw as JSON to $VARNOLOL_PROBE_OUT and
// quits from the tray.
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
json results = json::object();

WebKitWebView* find_view(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
  if (GTK_IS_BIN(w))
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w))) return find_view(child);
  return nullptr;
}

void fail(const std::string& why) {
  std::cerr << "lcu probe: " << why << std::endl;
  std::exit(3);
}

void signal_test(const char* line) {
  const char* fd = std::getenv("VARNOLOL_PROBE_SIGNAL_FD");
  if (!fd) fail("no VARNOLOL_PROBE_SIGNAL_FD");
  const std::string text = std::string(line) + "\n";
  if (::write(std::atoi(fd), text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("signal");
}

// Runs `body` as an async function in the page; its result, as JSON, goes
// to `next`.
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

// Waits in the page (at most 60 s) until the events include `names`, then
// asks "lcu_status".
constexpr const char* wait_then_status = R"js(
  const until = Date.now() + 60000;
  const seen = () => window.__lcu.map((e) => e.name);
  while (!NAMES.every((n) => seen().includes(n)) && Date.now() < until)
    await new Promise((r) => setTimeout(r, 10));
  return { events: window.__lcu, status: await window.__VARNOLOL__.invoke('lcu_status') };
)js";

std::string waiting_for(const char* names) {
  std::string body = wait_then_status;
  body.replace(body.find("NAMES"), 5, names);
  return body;
}

void after_connect() {
  static const std::string body = waiting_for("['lcu-disconnected']");
  run_js(body.c_str(), [](json r) {
    results["after_disconnect"] = std::move(r);
    const char* out = std::getenv("VARNOLOL_PROBE_OUT");
    std::ofstream(out ? out : "/dev/null") << results.dump(2);
    quit();
  });
}

void listen() {
  run_js(R"js(
    window.__lcu = [];
    for (const name of ['lcu-connected', 'lcu-summoner-info', 'lcu-champ-select', 'lcu-disconnected'])
      await window.__VARNOLOL__.listen(name, (e) => window.__lcu.push({ name, payload: e.payload }));
    return true;
  )js",
         [](json) {
           signal_test("listening");
           static const std::string body = waiting_for("['lcu-connected', 'lcu-summoner-info', 'lcu-champ-select']");
           run_js(body.c_str(), [](json r) {
             results["connected"] = std::move(r);
             signal_test("connected");
             after_connect();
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
