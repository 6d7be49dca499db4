// A GTK module for the functional test: GTK loads it into the real program
// (GTK_MODULES=<this file>), where it plays the user. It waits for the window
// and its page, calls the page's bridge through WebKit's own script API,
// closes the window the way a window manager asks (once the test says so, when
// $VARNOLOL_PROBE_CLOSE_AFTER names a file it makes), picks entries of the tray
// menu, writes what it saw as JSON to $VARNOLOL_PROBE_OUT, and finally picks
// "종료". With $VARNOLOL_PROBE_SCREENSHOT set it also saves the screen as PNG.
//
// It links none of the program's code: everything goes through GTK, WebKit
// and the page.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using next_fn = std::function<void(json)>;

struct probe {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  json results = json::object();
  std::vector<std::string> native_messages;  // what reached the native handler
  std::vector<std::string> policy_uris;      // navigations WebKit asked about
};

probe& state() {
  static probe p;
  return p;
}

WebKitWebView* find_view(GtkWidget* w) {
  if (WEBKIT_IS_WEB_VIEW(w)) return WEBKIT_WEB_VIEW(w);
  if (GTK_IS_BIN(w)) {
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(w))) return find_view(child);
  }
  return nullptr;
}

// The tray's menu: a popup toplevel holding a GtkMenu.
GtkMenu* find_tray_menu() {
  GList* tops = gtk_window_list_toplevels();
  GtkMenu* found = nullptr;
  for (GList* l = tops; l && !found; l = l->next) {
    GtkWidget* child = GTK_IS_BIN(l->data) ? gtk_bin_get_child(GTK_BIN(l->data)) : nullptr;
    if (child && GTK_IS_MENU(child)) found = GTK_MENU(child);
  }
  g_list_free(tops);
  return found;
}

std::vector<GtkMenuItem*> menu_items(GtkMenu* menu) {
  std::vector<GtkMenuItem*> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* l = children; l; l = l->next)
    if (GTK_IS_MENU_ITEM(l->data)) items.push_back(GTK_MENU_ITEM(l->data));
  g_list_free(children);
  return items;
}

void pick(const std::string& label) {
  if (GtkMenu* menu = find_tray_menu())
    for (GtkMenuItem* item : menu_items(menu))
      if (label == gtk_menu_item_get_label(item)) gtk_menu_item_activate(item);
}

// The time since $VARNOLOL_PROBE_T0 (exec, in ns of the real-time clock), in
// ms; -1 without it.
double ms_since_t0() {
  const char* t0 = std::getenv("VARNOLOL_PROBE_T0");
  if (!t0) return -1;
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec - std::stoll(t0)) / 1e6;
}

// Progress on the error stream, which the test shows when it fails: a stage
// reached; with $VARNOLOL_PROBE_T0 also when, in ms.
void note(const char* stage) {
  std::cerr << "probe: " << stage;
  if (const double at = ms_since_t0(); at >= 0) std::cerr << " at " << at << " ms";
  std::cerr << std::endl;
}

void fail(const std::string& why) {
  std::cerr << "probe: " << why << std::endl;
  std::exit(3);
}

// Runs `body` as an async function in the page and hands its result on, as
// JSON, to `next` once it settles.
void run_js(const char* body, next_fn next) {
  auto* held = new next_fn(std::move(next));
  webkit_web_view_call_async_javascript_function(
      state().view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<next_fn> then(static_cast<next_fn*>(data));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) fail(std::string("script failed: ") + (error ? error->message : "?"));
        json out = nullptr;
        if (!jsc_value_is_undefined(value)) {
          gchar* text = jsc_value_to_json(value, 0);
          out = json::parse(text ? text : "null");
          g_free(text);
        }
        g_object_unref(value);
        (*then)(std::move(out));
      },
      held);
}

// Calls `step` every 20 ms until it returns true.
void poll(std::function<bool()> step) {
  auto* held = new std::function<bool()>(std::move(step));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, 5,
      [](gpointer data) -> gboolean {
        return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
      },
      held, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
}

void finish() {
  note("finish");
  auto& p = state();
  std::vector<std::string> labels;
  if (GtkMenu* menu = find_tray_menu())
    for (GtkMenuItem* item : menu_items(menu)) labels.emplace_back(gtk_menu_item_get_label(item));
  p.results["tray_menu"] = labels;
  p.results["native_messages"] = p.native_messages;
  const char* out = std::getenv("VARNOLOL_PROBE_OUT");
  std::ofstream(out ? out : "/dev/null") << p.results.dump(2);
  pick("종료");  // the program exits from here
}

// A reload: the new page numbers its handlers from 1 again, while the old
// page's registrations (handler 1 on "settings-updated") must not reach it.
void reload() {
  note("reload");
  auto& p = state();
  run_js("await window.__VARNOLOL__.listen('settings-updated', () => {}); return true;", [&p](json) {
    webkit_web_view_reload(p.view);
    poll([&p] {
      if (webkit_web_view_is_loading(p.view)) return false;
      run_js(R"js(
        while (!(document.readyState === 'complete' && window.__VARNOLOL__)) await new Promise((r) => setTimeout(r, 5));
        const api = window.__VARNOLOL__;
        const log = [];
        const updates = [];
        await api.listen('log-message', (e) => log.push(e));
        await api.listen('settings-updated', (e) => updates.push(e.event));
        const settings = JSON.parse(JSON.stringify(await api.invoke('load_settings')));
        await api.invoke('save_settings', { settings }).catch(() => {});
        await new Promise((r) => setTimeout(r, 300));
        return { log, updates };
      )js",
             [&p](json r) {
               p.results["reload"] = std::move(r);
               finish();
             });
      return true;
    });
  });
}

void check_navigation() {
  note("navigation");
  auto& p = state();
  // A navigation away from our page, and a second window: both refused.
  run_js(
      "window.__probe_opened = window.open('https://example.com/'); "
      "setTimeout(() => { location.href = 'https://example.com/'; }, 0); return true;",
      [&p](json) {
        poll([&p] {
          if (std::count(p.policy_uris.begin(), p.policy_uris.end(), "https://example.com/") >= 1) {
            // WebKit has asked and been answered; the page must still be ours.
            run_js(
                "return { href: location.href, same_document: Array.isArray(window.__probe_log), "
                "opened: window.__probe_opened === null };",
                [&p](json r) {
                  r["view_uri"] = webkit_web_view_get_uri(p.view);
                  p.results["navigation"] = std::move(r);
                  reload();
                });
            return true;
          }
          return false;
        });
      });
}

void after_close() {
  note("after close");
  auto& p = state();
  // Wait (up to 10 s) for the notice, then one more round trip, after which a
  // second notice would have arrived too.
  run_js(R"js(
    const until = Date.now() + 10000;
    while (window.__probe_log.length < 1 && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
    await window.__VARNOLOL__.invoke('plugin:app|version');
    return window.__probe_log;
  )js",
         [&p](json log) {
           p.results["notices"] = std::move(log);
           check_navigation();
         });
}

// The window manager's close request (delivered from an idle callback), then
// "열기" from the tray; twice.
void close_and_open(int round) {
  auto& p = state();
  if (round == 2) return after_close();
  gtk_window_close(p.window);
  poll([&p, round] {
    if (gtk_widget_get_visible(GTK_WIDGET(p.window))) return false;
    pick("열기");
    p.results["closes"].push_back(
        {{"hidden", true}, {"visible_after_open", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(p.window)))}});
    close_and_open(round + 1);
    return true;
  });
}

// Once the file $VARNOLOL_PROBE_CLOSE_AFTER exists (the test has seen the
// panel answer the program), or at once without it.
void close_twice() {
  const char* go = std::getenv("VARNOLOL_PROBE_CLOSE_AFTER");
  poll([go] {
    if (go && access(go, F_OK) != 0) return false;
    note("closing");
    state().results["closes"] = json::array();
    close_and_open(0);
    return true;
  });
}

void screenshot(std::function<void()> next) {
  const char* file = std::getenv("VARNOLOL_PROBE_SCREENSHOT");
  if (!file) return next();
  run_js(
      "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); "
      "await document.fonts.ready; await new Promise(r => setTimeout(r, 300)); return true;",
      [file, next](json) {
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* shot =
            gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        if (shot) {
          gdk_pixbuf_save(shot, file, "png", nullptr, nullptr);
          g_object_unref(shot);
        }
        next();
      });
}

void calls() {
  note("calls");
  auto& p = state();
  run_js(R"js(
    const api = window.__VARNOLOL__;
    const settle = (promise) => promise.then((value) => ({ ok: value }), (error) => ({ error }));
    window.__probe_log = [];
    await api.listen('log-message', (e) => window.__probe_log.push(e.payload.message));
    return {
      version: await settle(api.invoke('plugin:app|version')),
      lcu_status: await settle(api.invoke('lcu_status')),
      set_size: await settle(api.invoke('plugin:window|set_size', { value: { width: 10, height: 10 } })),
      unknown: await settle(api.invoke('make_coffee')),
      open_file: await settle(api.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' })),
      settings: await settle(api.invoke('load_settings')),
      page_world_handler: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc),
      title: document.title,
      lang: document.documentElement.lang,
    };
  )js",
         [&p](json r) {
           p.results["calls"] = std::move(r);
           int width = 0;
           int height = 0;
           gtk_window_get_size(p.window, &width, &height);
           p.results["window"] = {{"title", gtk_window_get_title(p.window)},
                                  {"width", width},
                                  {"height", height},
                                  {"client_side_decorations", gtk_window_get_titlebar(p.window) != nullptr}};
           screenshot(close_twice);
         });
}

// ---- Benchmark mode ($VARNOLOL_PROBE_BENCH) ----------------------------------

long rss_kib(const std::string& status_file) {
  std::ifstream in(status_file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// The resident memory of this process and of each process it started.
json memory() {
  json children = json::array();
  const std::string self = std::to_string(getpid());
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      const std::string pid = e->d_name;
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat("/proc/" + pid + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(text.substr(close + 2));
      std::string state, ppid;
      rest >> state >> ppid;
      if (ppid != self) continue;
      const auto open = text.find('(');
      children.push_back(
          {{"name", text.substr(open + 1, close - open - 1)}, {"rss_kib", rss_kib("/proc/" + pid + "/status")}});
    }
    closedir(proc);
  }
  return {{"program_rss_kib", rss_kib("/proc/self/status")}, {"children", children}};
}

void bench() {
  note("page ready");
  auto& p = state();
  run_js("return await window.__VARNOLOL__.invoke('lcu_status');", [&p](json) {
    p.results["first_answer_ms"] = ms_since_t0();
    note("first answer");
    // The idle screen: the page's first log line, laid out and painted.
    run_js(R"js(
      while (!document.querySelector('.log .line')) await new Promise((r) => setTimeout(r, 5));
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return true;
    )js",
           [&p](json) {
             p.results["idle_screen_ms"] = ms_since_t0();
             const char* out = std::getenv("VARNOLOL_PROBE_OUT");
             // With $VARNOLOL_PROBE_HOLD the program stays up for the caller to measure.
             if (std::getenv("VARNOLOL_PROBE_HOLD")) {
               // ... and, with $VARNOLOL_PROBE_HIDE_AFTER (s), hides its window then, as "✕" does.
               if (const char* after = std::getenv("VARNOLOL_PROBE_HIDE_AFTER"))
                 g_timeout_add_seconds(
                     static_cast<guint>(std::atoi(after)),
                     [](gpointer) -> gboolean {
                       gtk_widget_hide(GTK_WIDGET(state().window));
                       return G_SOURCE_REMOVE;
                     },
                     nullptr);
               std::ofstream(out ? out : "/dev/stdout") << p.results.dump(2) << std::endl;
               return;
             }
             g_timeout_add_seconds(
                 10,
                 [](gpointer) -> gboolean {
                   auto& q = state();
                   q.results["after_10s_idle"] = memory();
                   const char* to = std::getenv("VARNOLOL_PROBE_OUT");
                   std::ofstream(to ? to : "/dev/stdout") << q.results.dump(2) << std::endl;
                   pick("종료");
                   return G_SOURCE_REMOVE;
                 },
                 nullptr);
           });
  });
}

gboolean on_policy(GSignalInvocationHint*, guint n, const GValue* values, gpointer) {
  if (n >= 3 && g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    state().policy_uris.emplace_back(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  return TRUE;
}

void on_native_message(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(r));
  state().native_messages.emplace_back(text ? text : "");
  g_free(text);
}

// Waits for the window "main" and its page with the bridge in place.
gboolean find_window(gpointer) {
  auto& p = state();
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next)
    if (WebKitWebView* v = find_view(GTK_WIDGET(l->data))) {
      p.window = GTK_WINDOW(l->data);
      p.view = v;
    }
  g_list_free(tops);
  if (!p.view) return G_SOURCE_CONTINUE;
  note("window found");
  g_signal_connect(webkit_web_view_get_user_content_manager(p.view), "script-message-received::ipc",
                   G_CALLBACK(on_native_message), nullptr);
  g_signal_add_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, on_policy, nullptr, nullptr);
  poll([&p] {
    const char* uri = webkit_web_view_get_uri(p.view);
    if (webkit_web_view_is_loading(p.view) || !uri || !g_str_has_prefix(uri, "app://")) return false;
    run_js(R"js(
      while (!(document.readyState === 'complete' && window.__VARNOLOL__)) await new Promise((r) => setTimeout(r, 5));
      return true;
    )js",
           [](json) {
             if (std::getenv("VARNOLOL_PROBE_BENCH"))
               bench();
             else
               calls();
           });
    return true;
  });
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  // Only the program itself, not the web view's processes it starts later.
  g_unsetenv("GTK_MODULES");
  g_timeout_add(5, find_window, nullptr);
}
