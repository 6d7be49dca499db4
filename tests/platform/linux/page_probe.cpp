// A GTK module for the page's functional test: it plays the user of the real
// window. It lets two previews of speech play through the page's queue (real
// audio from the backend fake), opens the settings dialog with real key
// presses and walks it with Tab, Shift+Tab and Escape, reads the colours of
// the form controls from a snapshot of the web view, photographs the window
// state by state into $VARNOLOL_PROBE_SHOTS (when set), runs a test briefing,
// writes what it saw as JSON to $VARNOLOL_PROBE_OUT and picks "종료".
//
// It links none of the program's code: everything goes through GTK, WebKit
// and the page.

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "probe_support.hpp"

namespace {

using probe::json;
using probe::run_js;

json results = json::object();

void note(const char* stage) { std::cerr << "page probe: " << stage << std::endl; }

void finish() {
  note("finish");
  const char* out = std::getenv("VARNOLOL_PROBE_OUT");
  std::ofstream(out ? out : "/dev/null") << results.dump(2);
  probe::quit();
}

// Lets the page draw what changed: two frames, the fonts, a little time.
constexpr const char* settle_js =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
    "await document.fonts.ready; await new Promise((r) => setTimeout(r, 250)); return true;";

// Saves the screen as <dir>/<name>.png when $VARNOLOL_PROBE_SHOTS is set.
void shoot(const std::string& name, std::function<void()> next) {
  const char* dir = std::getenv("VARNOLOL_PROBE_SHOTS");
  if (!dir) return next();
  run_js(settle_js, [name, dir, next](json) {
    GdkWindow* root = gdk_get_default_root_window();
    const int width = gdk_window_get_width(root);
    const int height = gdk_window_get_height(root);
    if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, std::min(width, 640), std::min(height, 820))) {
      gdk_pixbuf_save(shot, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
    }
    next();
  });
}

// One key pressed and released on the web view, as GDK delivers a keyboard's.
void send_key(guint keyval, GdkModifierType state = static_cast<GdkModifierType>(0)) {
  GtkWidget* widget = GTK_WIDGET(probe::view);
  gtk_widget_grab_focus(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(widget))));
    e->key.send_event = FALSE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = state;
    e->key.keyval = keyval;
    if (n > 0) {
      e->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
      e->key.group = static_cast<guint8>(keys[0].group);
    }
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  g_free(keys);
}

// The median luminance (0-255) of a box of the web view's current picture,
// in page pixels; -1 when the snapshot fails.
void luminance(json box, std::function<void(double)> next) {
  webkit_web_view_get_snapshot(
      probe::view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::pair<json, std::function<void(double)>>> held(
            static_cast<std::pair<json, std::function<void(double)>>*>(data));
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!surface) return held->second(-1);
        cairo_surface_flush(surface);
        const unsigned char* pixels = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        const json& b = held->first;
        std::vector<double> values;
        for (int y = std::max(0, b["y"].get<int>()); y < std::min(h, b["y"].get<int>() + b["h"].get<int>()); ++y)
          for (int x = std::max(0, b["x"].get<int>()); x < std::min(w, b["x"].get<int>() + b["w"].get<int>()); ++x) {
            const unsigned char* p = pixels + y * stride + x * 4;  // B, G, R, A
            values.push_back(0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2]);
          }
        cairo_surface_destroy(surface);
        if (values.empty()) return held->second(-1);
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        held->second(values[values.size() / 2]);
      },
      new std::pair<json, std::function<void(double)>>(std::move(box), std::move(next)));
}

// ---- Steps, in order ---------------------------------------------------------

void briefing() {
  note("briefing");
  run_js(R"js(
    const api = window.__VARNOLOL__;
    let ready = false;
    await api.listen('briefing-ready', () => (ready = true));
    await api.invoke('run_test_briefing');
    const until = Date.now() + 20000;
    while (!ready && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    return ready;
  )js",
         [](json ready) {
           results["briefing_ready"] = ready;
           shoot("briefing", finish);
         });
}

// Each of the six tabs photographed; the colours of a select, a number field
// and an unticked check box read from the rendered view.
void dialog_tabs(int i) {
  if (i == 6) {
    run_js("document.querySelector('.dialog .tab').click(); return true;", [](json) {
      send_key(GDK_KEY_Escape);
      run_js(settle_js, [](json) { briefing(); });
    });
    return;
  }
  const std::string js = "document.querySelectorAll('.dialog .tab')[" + std::to_string(i) + "].click(); return true;";
  run_js(js.c_str(), [i](json) {
    shoot("dialog-" + std::to_string(i), [i] {
      // The controls of this tab to read: (name, selector).
      std::vector<std::pair<std::string, std::string>> wanted;
      if (i == 1) wanted = {{"select", "#briefing-region"}};
      if (i == 2) wanted = {{"number", ".num-input"}};
      if (i == 5) wanted = {{"checkbox", ".check-row input[type=checkbox]:not(:checked)"}};
      if (wanted.empty()) return dialog_tabs(i + 1);
      const auto [name, selector] = wanted.front();
      const std::string box_js = "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                                 "const el = document.querySelector('" +
                                 selector +
                                 "'); if (!el) return null; el.scrollIntoView({ block: 'center' });"
                                 "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                                 "const r = el.getBoundingClientRect();"
                                 "return { x: Math.round(r.left + 3), y: Math.round(r.top + 3),"
                                 " w: Math.round(Math.min(r.width - 6, 20)), h: Math.round(r.height - 6) };";
      run_js(box_js.c_str(), [i, name](json box) {
        if (box.is_null()) {
          results["controls"][name] = "missing";
          return dialog_tabs(i + 1);
        }
        luminance(box, [i, name](double l) {
          results["controls"][name] = l;
          dialog_tabs(i + 1);
        });
      });
    });
  });
}

// Focus inside the dialog after each of `keys`; then Escape.
void walk(std::vector<std::pair<guint, GdkModifierType>> keys, std::size_t at) {
  if (at == keys.size()) {
    send_key(GDK_KEY_Escape);
    run_js(R"js(
      await new Promise((r) => setTimeout(r, 200));
      const gear = document.querySelector('.gear');
      return { open: !!document.querySelector('.dialog'), on_gear: document.activeElement === gear };
    )js",
           [](json r) {
             results["keyboard"]["after_escape"] = std::move(r);
             // Open again with the mouse's path for the pictures and the colours.
             run_js(
                 "document.querySelector('.gear').click();"
                 "while (!document.querySelector('.dialog .tab-content')) await new Promise((r) => setTimeout(r, 20));"
                 "return true;",
                 [](json) { dialog_tabs(0); });
           });
    return;
  }
  send_key(keys[at].first, keys[at].second);
  run_js(R"js(
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 30)));
    const d = document.querySelector('.dialog');
    const a = document.activeElement;
    return { inside: !!d && d.contains(a), what: a ? a.tagName + (a.className ? '.' + String(a.className).split(' ')[0] : '') : '' };
  )js",
         [keys = std::move(keys), at](json r) mutable {
           results["keyboard"]["steps"].push_back(std::move(r));
           walk(std::move(keys), at + 1);
         });
}

void keyboard() {
  note("keyboard");
  // The gear has the focus, as after a click or a walk with Tab; Enter opens.
  run_js("document.querySelector('.gear').focus(); return document.activeElement.className;", [](json) {
    send_key(GDK_KEY_Return);
    run_js(R"js(
      const until = Date.now() + 10000;
      while (!document.querySelector('.dialog .tab-content') && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
      const d = document.querySelector('.dialog');
      return { open: !!d, inside: !!d && d.contains(document.activeElement) };
    )js",
           [](json r) {
             results["keyboard"]["on_open"] = std::move(r);
             results["keyboard"]["steps"] = json::array();
             std::vector<std::pair<guint, GdkModifierType>> keys;
             for (int i = 0; i < 24; ++i) keys.emplace_back(GDK_KEY_Tab, static_cast<GdkModifierType>(0));
             for (int i = 0; i < 6; ++i) keys.emplace_back(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
             walk(std::move(keys), 0);
           });
  });
}

// Two previews: the backend fake answers the first with a WAV, the second
// with an MP3. Every audio element the page makes is watched.
void speech() {
  note("speech");
  run_js(R"js(
    const api = window.__VARNOLOL__;
    const Native = window.Audio;
    const t0 = performance.now();
    const played = [];
    window.Audio = function (url) {
      const audio = new Native(url);
      const rec = { events: [] };
      played.push(rec);
      for (const type of ['playing', 'ended', 'error'])
        audio.addEventListener(type, () =>
          rec.events.push({ type, at: Math.round(performance.now() - t0), time: audio.currentTime,
                            duration: audio.duration, code: audio.error ? audio.error.code : 0 }));
      return audio;
    };
    const chunks = [];
    await api.listen('tts-audio-chunk', (e) => chunks.push({ mimeType: e.payload.mimeType, speech: e.payload.speech,
                                                             index: e.payload.index }));
    const voice = { provider: 'humelo', voice: '핑크캣', emotion: 'neutral', speed: 1, pitch: 0, volume: 1 };
    await api.invoke('preview_tts', voice);
    await api.invoke('preview_tts', voice);
    const done = () => played.length === 2 && played.every((p) => p.events.some((e) => e.type !== 'playing'));
    const until = Date.now() + 20000;
    while (!done() && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    await new Promise((r) => setTimeout(r, 300));
    window.Audio = Native;
    return { chunks, played };
  )js",
         [](json r) {
           results["speech"] = std::move(r);
           keyboard();
         });
}

void ready() {
  note("page ready");
  results["keyboard"] = json::object();
  results["controls"] = json::object();
  // The idle screen: the first log line is there.
  run_js(R"js(
    while (!document.querySelector('.log .line')) await new Promise((r) => setTimeout(r, 20));
    return true;
  )js",
         [](json) { shoot("idle", speech); });
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) { probe::start("page probe", ready); }
