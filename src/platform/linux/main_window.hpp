#pragma once

// The window "main": a frameless GTK window (client-side decorations with an
// empty title bar, so it keeps its shadow and resize edges) holding the web
// view that shows the page from the program's own scheme.
//
// Everything here runs on the main thread. The page sink may be called from
// any thread; it hands each message to the main thread first.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "lib/bridge.hpp"
#include "lib/shell.hpp"
#include "lib/start.hpp"

namespace platform {

class main_window : public seams::window, public std::enable_shared_from_this<main_window> {
 public:
  // Creates and shows the window, installs its page bridge as the app's page
  // sink, and opens the page.
  static std::shared_ptr<main_window> create(const lib::app_handle& app, const seams::app_context& ctx,
                                             const seams::shell_hooks& hooks, WebKitWebContext* web,
                                             std::shared_ptr<seams::link_opener> opener);
  ~main_window() override;

  std::string_view label() const override { return lib::main_window_label; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void minimize() override;
  void start_dragging() override;
  void toggle_maximize() override;

  // Null once the window has been destroyed.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

 private:
  main_window(lib::app_handle app, seams::shell_hooks hooks, std::shared_ptr<seams::link_opener> opener)
      : app_(std::move(app)), hooks_(std::move(hooks)), opener_(std::move(opener)) {}

  void build(const seams::app_context& ctx, WebKitWebContext* web);
  void call_page(const std::string& message);
  bool has_focus() const;
  void map_anew();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer self);

  lib::app_handle app_;
  seams::shell_hooks hooks_;
  std::shared_ptr<seams::link_opener> opener_;
  std::shared_ptr<lib::page_bridge> bridge_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;

  // The last press on the page, which a drag of the window starts from.
  struct press {
    guint button = 0;
    gint x_root = 0;
    gint y_root = 0;
    guint32 time = 0;
  };
  std::optional<press> last_press_;
  // `show` has just mapped the window: the next `set_focus` need not.
  bool mapped_anew_ = false;
  // On X11, where the window was when it was hidden, as
  // gtk_window_get_position gives it.
  std::optional<std::pair<gint, gint>> place_;
  // "−" has minimised the window and it has not had the focus since (a
  // Wayland compositor does not say whether a window is minimised).
  bool minimised_ = false;
  // The wait for the focus after `set_focus` presented the window; 0 when none.
  guint focus_wait_ = 0;
};

}  // namespace platform
