// A GTK module for the page's functional test: it plays the user of the real
// window. It lets two previews of speech play through the page's queue (real
// audio from the backend fake), opens the settings dialog with real key
// presses and walks it with Tab, Shift+Tab and Escape, opens it again with a
// double click on the gear, reads the colours of the form controls from a
// snapshot of the web view and those of a select's opened list (which GTK
// draws) from the screen, opens the alerts tab's item lists and adds item
// rules at the tab's end, photographs the window state by state into
// $VARNOLOL_PROBE_SHOTS (when set), runs a test briefing, writes what it saw
// as JSON to $VARNOLOL_PROBE_OUT and picks "종료".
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

// One key pressed and released, as GDK delivers a keyboard's: on the web
// view, or on `target` (a popup of GTK's own).
void send_key(guint keyval, GdkModifierType state = static_cast<GdkModifierType>(0), GtkWidget* target = nullptr) {
  GtkWidget* widget = target ? target : GTK_WIDGET(probe::view);
  if (!target) gtk_widget_grab_focus(widget);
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

// `clicks` presses and releases of the left button at a point of the page,
// one straight after the other, as GDK delivers a mouse's (a double click
// for two).
void send_clicks(int x, int y, int clicks) {
  GtkWidget* widget = GTK_WIDGET(probe::view);
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  for (int i = 0; i < clicks; ++i)
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* e = gdk_event_new(type);
      e->button.window = GDK_WINDOW(g_object_ref(window));
      e->button.send_event = FALSE;
      e->button.time = GDK_CURRENT_TIME;
      e->button.x = x;
      e->button.y = y;
      e->button.x_root = origin_x + x;
      e->button.y_root = origin_y + y;
      e->button.button = 1;
      e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : static_cast<GdkModifierType>(0);
      gdk_event_set_device(e, pointer);
      gtk_main_do_event(e);
      gdk_event_free(e);
    }
}

// Moves the real pointer (X's) over a point of the page: the motion reaches
// the page through the X server, as a mouse's does.
void move_pointer(int x, int y) {
  GtkWidget* widget = GTK_WIDGET(probe::view);
  GdkDisplay* display = gtk_widget_get_display(widget);
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &origin_x, &origin_y);
  gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gtk_widget_get_screen(widget),
                  origin_x + x, origin_y + y);
}

// The visible window of GTK's own that shows a select's opened list.
GtkWidget* open_list() {
  GtkWidget* found = nullptr;
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l && !found; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    if (gtk_widget_get_visible(GTK_WIDGET(w)) && gtk_window_get_window_type(w) == GTK_WINDOW_POPUP &&
        gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_COMBO)
      found = GTK_WIDGET(w);
  }
  g_list_free(tops);
  return found;
}

// The median luminance (0-255) of a list of pixel values and the share of
// them darker than 60.
json lightness(std::vector<double> values) {
  if (values.empty()) return json{{"median", -1}, {"dark", 0}};
  const auto dark = std::count_if(values.begin(), values.end(), [](double v) { return v < 60; });
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return json{{"median", values[values.size() / 2]}, {"dark", static_cast<double>(dark) / values.size()}};
}

// The lightness of what the screen shows inside a window of GTK's own.
json window_lightness(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  const int w = gdk_window_get_width(window);
  const int h = gdk_window_get_height(window);
  std::vector<double> values;
  if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h)) {
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    for (int row = 0; row < gdk_pixbuf_get_height(shot); ++row)
      for (int col = 0; col < gdk_pixbuf_get_width(shot); ++col) {
        const guchar* p = pixels + row * stride + col * channels;  // R, G, B
        values.push_back(0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]);
      }
    g_object_unref(shot);
  }
  return lightness(std::move(values));
}

// The lightness of a box of the web view's current picture, in page pixels;
// a median of -1 when the snapshot fails.
void luminance(json box, std::function<void(json)> next) {
  webkit_web_view_get_snapshot(
      probe::view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::pair<json, std::function<void(json)>>> held(
            static_cast<std::pair<json, std::function<void(json)>>*>(data));
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (!surface) return held->second(lightness({}));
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
        held->second(lightness(std::move(values)));
      },
      new std::pair<json, std::function<void(json)>>(std::move(box), std::move(next)));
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

// The box of the first element that `selector` finds, scrolled into view,
// inset by 3 px and at most 20 px wide, in page pixels; null when none.
std::string box_js(const std::string& selector) {
  return "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
         "const el = document.querySelector('" +
         selector +
         "'); if (!el) return null; el.scrollIntoView({ block: 'center' });"
         "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
         "const r = el.getBoundingClientRect();"
         "return { x: Math.round(r.left + 3), y: Math.round(r.top + 3),"
         " w: Math.round(Math.min(r.width - 6, 20)), h: Math.round(r.height - 6) };";
}

// The centre of the first element that `selector` finds, in page pixels.
std::string centre_js(const std::string& selector) {
  return "const r = document.querySelector('" + selector +
         "').getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / "
         "2) };";
}

constexpr const char* pause_js = "await new Promise((r) => setTimeout(r, 600)); return true;";

// The lightness of one control of the page, as results.controls[name].
void measure(const std::string& name, const std::string& selector, std::function<void()> next) {
  run_js(box_js(selector).c_str(), [name, next](json box) {
    if (box.is_null()) {
      results["controls"][name] = "missing";
      return next();
    }
    luminance(box, [name, next](json l) {
      results["controls"][name] = std::move(l);
      next();
    });
  });
}

// A picture of the preview button's tooltip, which GTK draws: the real
// pointer rests on the button until it shows.
void tooltip(std::function<void()> next) {
  if (!std::getenv("VARNOLOL_PROBE_SHOTS")) return next();
  run_js(centre_js(".btn-preview").c_str(), [next](json at) {
    move_pointer(at["x"], at["y"]);
    run_js("await new Promise((r) => setTimeout(r, 1500)); return true;", [next](json) {
      shoot("tooltip", [next] {
        move_pointer(2, 2);
        next();
      });
    });
  });
}

// The prompt mode select's list, opened with the keyboard and read from the
// screen; Escape on the list closes it and leaves the dialog open.
void select_list(std::function<void()> next) {
  run_js("document.querySelector('.prompt-top select').focus(); return true;", [next](json) {
    send_key(GDK_KEY_space);
    run_js(pause_js, [next](json) {
      GtkWidget* list = open_list();
      if (!list) {
        results["list"] = json{{"open", false}};
        return next();
      }
      results["list"] = window_lightness(list);
      results["list"]["open"] = true;
      shoot("select-list", [next] {
        if (GtkWidget* still = open_list()) send_key(GDK_KEY_Escape, static_cast<GdkModifierType>(0), still);
        run_js(pause_js, [next](json) {
          run_js("return !!document.querySelector('.dialog');", [next](json dialog) {
            results["list"]["after_escape"] = json{{"list_open", open_list() != nullptr}, {"dialog_open", dialog}};
            next();
          });
        });
      });
    });
  });
}

// A script of the alerts tab's steps, after helpers of its own: until(test)
// polls `test` every 20 ms until it holds, for at most 5 s, and says whether
// it came to hold; frames() lets two frames be drawn; inBody(el) says whether
// el lies whole inside the tab's body; centre(el) is el's centre in page
// pixels.
std::string alerts_js(const std::string& body) {
  return std::string(R"js(
    const until = async (test) => {
      const end = Date.now() + 5000;
      while (!test()) {
        if (Date.now() > end) return false;
        await new Promise((r) => setTimeout(r, 20));
      }
      return true;
    };
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const tab = document.querySelector('.dialog .tab-content');
    const inBody = (el) => {
      const b = tab.getBoundingClientRect();
      const r = el.getBoundingClientRect();
      return r.top >= b.top - 0.5 && r.bottom <= b.bottom + 0.5;
    };
    const centre = (el) => {
      const r = el.getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    };
  )js") + body;
}

// With the tab's body scrolled to its end, a real click on "+ 알림 규칙 추가",
// then Enter on it: each adds one rule, which shows whole with the button
// below it, and the button keeps the focus.
void add_rules(std::function<void()> next) {
  run_js(alerts_js(R"js(
    const add = tab.querySelector('.add-rule-btn');
    tab.scrollTo(0, tab.scrollHeight);
    if (!(await until(() => inBody(add)))) return null;
    await frames();
    return { rules: tab.querySelectorAll('.rule-card').length, ...centre(add) };
  )js")
             .c_str(),
         [next](json at) {
           if (at.is_null()) {
             results["alerts"]["added_by_click"] = results["alerts"]["added_by_enter"] = "the button did not show";
             return next();
           }
           // Waits for one rule more than `before`, then says what shows.
           const auto added = [](int before) {
             return alerts_js("const before = " + std::to_string(before) + ";" + R"js(
               const rules = () => tab.querySelectorAll('.rule-card');
               await until(() => rules().length > before);
               await frames();
               const add = tab.querySelector('.add-rule-btn');
               return { added: rules().length - before, rule_shown: inBody(rules()[rules().length - 1]),
                        button_shown: inBody(add), focused: document.activeElement === add };
             )js");
           };
           const int before = at["rules"];
           send_clicks(at["x"], at["y"], 1);
           run_js(added(before).c_str(), [next, added, before](json by_click) {
             results["alerts"]["added_by_click"] = std::move(by_click);
             send_key(GDK_KEY_Return);
             run_js(added(before + 1).c_str(), [next](json by_enter) {
               results["alerts"]["added_by_enter"] = std::move(by_enter);
               shoot("alerts-rules-added", next);
             });
           });
         });
}

// A real click into the last rule's box with the tab's body scrolled to its
// end: where its opened list lies against the body.
void last_list(std::function<void()> next) {
  run_js(alerts_js(R"js(
    const boxes = tab.querySelectorAll('.rule-card .item-input');
    const last = boxes[boxes.length - 1];
    tab.scrollTo(0, tab.scrollHeight);
    if (!(await until(() => inBody(last)))) return null;
    await frames();
    return centre(last);
  )js")
             .c_str(),
         [next](json at) {
           if (at.is_null()) {
             results["alerts"]["last_list"] = "the last rule's box did not come into view";
             return add_rules(next);
           }
           send_clicks(at["x"], at["y"], 1);
           run_js(alerts_js(R"js(
             if (!(await until(() => tab.querySelector('.item-dropdown')))) return { open: false };
             await frames();
             return { open: true, inside: inBody(tab.querySelector('.item-dropdown')) };
           )js")
                      .c_str(),
                  [next](json list) {
                    results["alerts"]["last_list"] = std::move(list);
                    shoot("alerts-last-list", [next] {
                      send_key(GDK_KEY_Escape);
                      run_js(alerts_js("await until(() => !tab.querySelector('.item-dropdown')); return true;").c_str(),
                             [next](json) { add_rules(next); });
                    });
                  });
         });
}

// The alerts tab's item search: a real click into the first rule's box
// (its list opens), then Tab: the focus goes to the rule's ✕ and the list
// closes with it. Then the last rule's list, and rules added. Each step
// waits (at most 5 s) for what it expects and reads what it found then.
void item_lists(std::function<void()> next) {
  run_js(alerts_js(R"js(
    const box = tab.querySelector('.rule-card .item-input');
    box.scrollIntoView({ block: 'center' });
    await frames();
    return centre(box);
  )js")
             .c_str(),
         [next](json at) {
           send_clicks(at["x"], at["y"], 1);
           run_js(alerts_js("return await until(() => tab.querySelector('.rule-card .item-dropdown'));").c_str(),
                  [next](json open) {
                    results["alerts"]["first_list_open"] = std::move(open);
                    send_key(GDK_KEY_Tab);
                    // Tab has been handled once the focus has left the box: the
                    // list is closed by then, not only by the box's blur later.
                    run_js(alerts_js(R"js(
                      if (!(await until(() => !document.activeElement?.matches('.item-input'))))
                        return 'the focus did not leave the box';
                      const a = document.activeElement;
                      return { label: a ? a.getAttribute('aria-label') || a.getAttribute('title') || a.textContent.trim() : '',
                               ring: !!a && a.matches(':focus-visible'),
                               list_open: !!tab.querySelector('.item-dropdown') };
                    )js")
                               .c_str(),
                           [next](json after) {
                             results["alerts"]["after_tab"] = std::move(after);
                             shoot("alerts-tab-from-open-list", [next] { last_list(next); });
                           });
                  });
         });
}

// Each of the six tabs photographed; on the way, the colours of a select, a
// number field, a ticked and an unticked check box and an opened list; a
// picture of a tooltip.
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
      auto next = [i] { dialog_tabs(i + 1); };
      switch (i) {
        case 1:
          return measure("select", "#briefing-region", next);
        case 2:
          return measure("number", ".num-input", [next] {
            measure("ticked", ".check-row input[type=checkbox]:checked",
                    [next] { shoot("ticked", [next] { item_lists(next); }); });
          });
        case 3:
          return tooltip(next);
        case 4:
          return select_list(next);
        case 5:
          return measure("checkbox", ".check-row input[type=checkbox]:not(:checked)", next);
        default:
          return next();
      }
    });
  });
}

// A double click on the gear: the first click opens the dialog, the second
// lands where the first put the backdrop.
void double_click() {
  note("double click");
  run_js(centre_js(".gear").c_str(), [](json at) {
    send_clicks(at["x"], at["y"], 2);
    const std::string check = "await new Promise((r) => setTimeout(r, 500)); const e = document.elementFromPoint(" +
                              at["x"].dump() + ", " + at["y"].dump() +
                              "); return { open: !!document.querySelector('.dialog'), under: e ? String(e.className)"
                              ".split(' ')[0] : '' };";
    run_js(check.c_str(), [](json r) {
      results["double_click"] = std::move(r);
      shoot("double-click-gear", [] {
        // Open (again, if it closed) for the tabs.
        run_js(
            "if (!document.querySelector('.dialog')) document.querySelector('.gear').click();"
            "while (!document.querySelector('.dialog .tab-content')) await new Promise((r) => setTimeout(r, 20));"
            "return true;",
            [](json) { dialog_tabs(0); });
      });
    });
  });
}

// What has the focus: inside the dialog or not, its name (the dialog itself
// is "dialog") and whether it shows its focus ring.
constexpr const char* focused_js = R"js(
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 30)));
  const d = document.querySelector('.dialog');
  const a = document.activeElement;
  const label = !a ? '' : a === d ? 'dialog' : a.getAttribute('aria-label') || a.textContent.trim();
  return { inside: !!d && d.contains(a), label, ring: !!a && a.matches(':focus-visible') };
)js";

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
             double_click();
           });
    return;
  }
  send_key(keys[at].first, keys[at].second);
  run_js(focused_js, [keys = std::move(keys), at](json r) mutable {
    results["keyboard"]["steps"].push_back(std::move(r));
    walk(std::move(keys), at + 1);
  });
}

// From the dialog, which has the focus on opening, Tab goes to the first
// control; Shift+Tab there goes round to the last, Tab there back to the
// first; then a longer walk. All with real keys.
void go_round() {
  send_key(GDK_KEY_Tab);
  run_js(focused_js, [](json first) {
    results["keyboard"]["tab_on_open"] = std::move(first);
    send_key(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
    run_js(focused_js, [](json back) {
      results["keyboard"]["shift_tab_from_first"] = std::move(back);
      shoot("shift-tab-from-first", [] {
        send_key(GDK_KEY_Tab);
        run_js(focused_js, [](json forward) {
          results["keyboard"]["tab_from_last"] = std::move(forward);
          results["keyboard"]["steps"] = json::array();
          std::vector<std::pair<guint, GdkModifierType>> keys;
          for (int i = 0; i < 24; ++i) keys.emplace_back(GDK_KEY_Tab, static_cast<GdkModifierType>(0));
          for (int i = 0; i < 6; ++i) keys.emplace_back(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
          walk(std::move(keys), 0);
        });
      });
    });
  });
}

void keyboard() {
  note("keyboard");
  // The window has the keyboard focus, as the user's window has: without a
  // window manager nobody gives it.
  gdk_window_focus(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(probe::view))), GDK_CURRENT_TIME);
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
             go_round();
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
  results["alerts"] = json::object();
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
