#include "main_window.hpp"

#include <gdk/gdkwayland.h>

#include <exception>
#include <iostream>
#include <utility>

#include "assets/server.hpp"
#include "context_menu.hpp"
#include "engine.hpp"
#include "main_loop.hpp"
#include "scripts.hpp"

namespace platform {

namespace {

// The script world in which only the bridge's own script runs; the native
// message handler exists only there.
constexpr const char* bridge_world = "varnolol-bridge";
constexpr const char* message_handler = "ipc";

// The page's receiving function, called with the message as its argument
// `message` (never spliced into the source).
constexpr const char* receive_source = "const ipc = window.__VARNOLOL_IPC__; if (ipc) ipc.receive(message);";

// Exceptions never leave a GTK callback.
template <class F>
void guarded(const char* where, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    std::cerr << "varnolol: " << where << ": " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "varnolol: " << where << ": unknown error" << std::endl;
  }
}

// How long presenting may take to give the window the keyboard focus before
// the window is mapped anew.
constexpr guint focus_wait_ms = 1000;

bool on_wayland(GtkWidget* w) { return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(w)); }

// A headless compositor may have a seat without a keyboard (GDK's seat
// itself always says it has one).
bool has_keyboard(GtkWidget* w) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w));
  GList* keyboards = seat ? gdk_seat_get_slaves(seat, GDK_SEAT_CAPABILITY_KEYBOARD) : nullptr;
  g_list_free(keyboards);
  return keyboards != nullptr;
}

// Closes this program's popups (an opened list, a menu, a tooltip): a Wayland
// window must not be unmapped under them.
void close_popups() {
  GList* tops = gtk_window_list_toplevels();
  for (GList* l = tops; l; l = l->next) {
    auto* top = GTK_WINDOW(l->data);
    if (gtk_window_get_window_type(top) != GTK_WINDOW_POPUP || !gtk_widget_get_visible(GTK_WIDGET(top))) continue;
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(top));
    if (child && GTK_IS_MENU(child))
      gtk_menu_popdown(GTK_MENU(child));
    else
      gtk_widget_hide(GTK_WIDGET(top));
  }
  g_list_free(tops);
}

GdkPixbuf* icon_pixbuf(const seams::app_context& ctx) {
  GBytes* bytes = g_bytes_new_static(ctx.icon_rgba.data(), ctx.icon_rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, ctx.icon_size, ctx.icon_size, ctx.icon_size * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

std::shared_ptr<main_window> main_window::create(const lib::app_handle& app, const seams::app_context& ctx,
                                                 const seams::shell_hooks& hooks, WebKitWebContext* web,
                                                 std::shared_ptr<seams::link_opener> opener) {
  std::shared_ptr<main_window> w(new main_window(app, hooks, std::move(opener)));
  // The bridge acts on this window; the window outlives it.
  const std::shared_ptr<seams::window> sender(std::shared_ptr<void>(), w.get());
  w->bridge_ = std::make_shared<lib::page_bridge>(
      app, sender, w->opener_, [weak = std::weak_ptr<main_window>(w)](std::uint64_t page, std::string text) {
        // Through the main loop, only to the page it was meant for; dropped
        // once the loop has ended.
        post_to_main_loop([weak, page, text = std::move(text)] {
          if (auto target = weak.lock(); target && target->bridge_->is_current(page)) target->call_page(text);
        });
      });
  app.set_page_sink(w->bridge_);
  w->build(ctx, web);
  return w;
}

main_window::~main_window() {
  if (focus_wait_) g_source_remove(focus_wait_);
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void main_window::build(const seams::app_context& ctx, WebKitWebContext* web) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(ctx.product_name).c_str());
  gtk_window_set_default_size(window_, ctx.width, ctx.height);
  // No system frame, but still the shadow and the resize edges: client-side
  // decorations with a title bar that is never shown.
  gtk_window_set_titlebar(window_, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  if (GdkPixbuf* icon = icon_pixbuf(ctx)) {
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::ipc", G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content, message_handler, bridge_world);
  WebKitUserScript* page_script = webkit_user_script_new(bridge_page_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, page_script);
  webkit_user_script_unref(page_script);
  WebKitUserScript* world_script =
      webkit_user_script_new_for_world(bridge_world_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, world_script);
  webkit_user_script_unref(world_script);

  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content, nullptr));
  g_object_unref(content);
  configure_engine(view_);
  webkit_web_view_set_zoom_level(view_, 1.0);
  // Files dropped on the window reach nothing.
  gtk_drag_dest_unset(GTK_WIDGET(view_));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);

  // The smallest size is the page's own: as a size hint of the window it
  // would count the shadow around it, which Wayland compositors take off.
  gtk_widget_set_size_request(GTK_WIDGET(view_), ctx.min_width, ctx.min_height);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, std::string(assets::start_url).c_str());
  gtk_window_present(window_);
}

void main_window::call_page(const std::string& message) {
  if (!view_) return;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  if (g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr)) {
    g_variant_dict_insert(&args, "message", "s", message.c_str());
  } else {
    gchar* valid = g_utf8_make_valid(message.data(), static_cast<gssize>(message.size()));
    g_variant_dict_insert(&args, "message", "s", valid);
    g_free(valid);
  }
  webkit_web_view_call_async_javascript_function(view_, receive_source, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

void main_window::show() {
  if (!window_ || gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  // An X11 window manager places a window mapped anew where it likes: this
  // one comes back where it was.
  if (place_) gtk_window_move(window_, place_->first, place_->second);
  gtk_widget_show(GTK_WIDGET(window_));
  mapped_anew_ = true;
  minimised_ = false;
}

void main_window::hide() {
  mapped_anew_ = false;
  if (!window_) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  if (focus_wait_) g_source_remove(std::exchange(focus_wait_, 0));
  // Only X11 tells a window where it is. A maximised window comes back
  // maximised, wherever the window manager puts it.
  if (gtk_widget_get_visible(widget) && !on_wayland(widget)) {
    place_.reset();
    if (!gtk_window_is_maximized(window_)) {
      gint x = 0;
      gint y = 0;
      gtk_window_get_position(window_, &x, &y);
      place_.emplace(x, y);
    }
  }
  gtk_widget_hide(widget);
}

// The keyboard focus; without a keyboard, whether the window manager has
// made the window the active one.
bool main_window::has_focus() const {
  if (has_keyboard(GTK_WIDGET(window_))) return gtk_window_has_toplevel_focus(window_);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FOCUSED);
}

void main_window::set_focus() {
  if (!window_) return;
  const bool just_mapped = std::exchange(mapped_anew_, false);
  gtk_window_deiconify(window_);
  // With the launcher's start-up id or activation token, when a second start
  // brought one (GtkApplication has handed it to the display).
  gtk_window_present(window_);
  if (just_mapped || !on_wayland(GTK_WIDGET(window_)) || (!minimised_ && has_focus())) return;
  // A Wayland compositor cannot be asked to restore a minimised window and
  // may refuse to raise one (weston even keeps a minimised window active):
  // a window that "−" minimised, or that presenting has not given the
  // keyboard focus shortly, is mapped anew. That places it anew and drops
  // its tiling, so a window that could be raised is left as it is.
  if (focus_wait_) g_source_remove(focus_wait_);
  focus_wait_ = g_timeout_add(
      focus_wait_ms,
      [](gpointer self) -> gboolean {
        auto* w = static_cast<main_window*>(self);
        w->focus_wait_ = 0;
        if (w->window_ && gtk_widget_get_visible(GTK_WIDGET(w->window_)) && (w->minimised_ || !w->has_focus()))
          w->map_anew();
        return G_SOURCE_REMOVE;
      },
      this);
}

void main_window::map_anew() {
  close_popups();
  gtk_widget_hide(GTK_WIDGET(window_));
  gtk_widget_show(GTK_WIDGET(window_));
  minimised_ = false;
  gtk_window_present(window_);
}

void main_window::minimize() {
  if (!window_) return;
  minimised_ = true;
  gtk_window_iconify(window_);
}

// Only while the left button is still held: the page asks on the press, and
// after a quick click (a tap on a touchpad) the request comes after the
// release; a window manager would then carry the window with the pointer
// until the next click. The pointer's state is the display's own, which may
// know of a release that has not reached this program's events yet.
void main_window::start_dragging() {
  if (!window_ || !last_press_ || last_press_->button != GDK_BUTTON_PRIMARY) return;
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
  if (!surface || !pointer) return;
  GdkModifierType state{};
  gdk_window_get_device_position(surface, pointer, nullptr, nullptr, &state);
  if (!(state & GDK_BUTTON1_MASK)) return;
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button), last_press_->x_root, last_press_->y_root,
                             last_press_->time);
}

void main_window::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

gboolean main_window::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<main_window*>(self);
  seams::window_event e{seams::window_event::kind::close_requested};
  guarded("close request", [&] { w->hooks_.window_event(w->app_, *w, e); });
  return e.prevent_close ? TRUE : FALSE;
}

void main_window::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<main_window*>(self);
  w->window_ = nullptr;
  w->view_ = nullptr;
  // The last window is gone: the application ends.
  guarded("window closed", [&] { w->app_.request_exit(0); });
}

gboolean main_window::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  // Whatever minimised the window, it is back.
  static_cast<main_window*>(self)->minimised_ = false;
  return FALSE;
}

gboolean main_window::on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* w = static_cast<main_window*>(self);
  // Without a keyboard, the window manager's word: made the active window.
  if ((e->changed_mask & GDK_WINDOW_STATE_FOCUSED) && (e->new_window_state & GDK_WINDOW_STATE_FOCUSED) &&
      !has_keyboard(GTK_WIDGET(w->window_)))
    w->minimised_ = false;
  return FALSE;
}

void main_window::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document: the old page's listeners and answers are void.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<main_window*>(self)->bridge_->new_page();
}

gboolean main_window::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                      gpointer) {
  // TRUE keeps an empty menu from showing at all.
  return trim_context_menu(menu) ? TRUE : FALSE;
}

gboolean main_window::on_button_press(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* w = static_cast<main_window*>(self);
  if (e->type == GDK_BUTTON_PRESS || e->type == GDK_2BUTTON_PRESS)
    w->last_press_ = press{e->button, static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time};
  return FALSE;
}

gboolean main_window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                       gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* w = static_cast<main_window*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri ? uri : "";
  const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                       webkit_navigation_action_is_user_gesture(action);
  const bool elsewhere = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                         (webkit_navigation_action_get_modifiers(action) & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;

  if (clicked && elsewhere && lib::opener_allows(address)) {
    // A link meant for a new window opens in the user's browser.
    guarded("opening a link", [&] { (void)w->opener_->open(address); });
    webkit_policy_decision_ignore(d);
  } else if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !elsewhere && lib::is_own_page(address)) {
    webkit_policy_decision_use(d);
  } else {
    // No other address, and no second window, ever shows in the web view.
    webkit_policy_decision_ignore(d);
  }
  return TRUE;
}

void main_window::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self) {
  auto* w = static_cast<main_window*>(self);
  // Only while the window shows our own page.
  const char* uri = w->view_ ? webkit_web_view_get_uri(w->view_) : nullptr;
  if (!uri || !lib::is_own_page(uri)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(r);
  if (!jsc_value_is_string(value)) return;
  gchar* text = jsc_value_to_string(value);
  guarded("page call", [&] { w->bridge_->receive(text); });
  g_free(text);
}

}  // namespace platform
