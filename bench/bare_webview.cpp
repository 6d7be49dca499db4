// The floor of our stack for the footprint benchmark (bench/footprint.sh): a
// GTK 3 window with a WebKitGTK 4.1 web view showing one line of text, with
// the engine's defaults. Prints the times from $VARNOLOL_BENCH_T0 (exec, in ns
// of the real-time clock) to the page's load-finished and to its line drawn
// (two animation frames after the line is in the document, as the program's
// idle screen is measured), in ms, as one JSON line.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

double ms_since_t0() {
  const char* t0 = std::getenv("VARNOLOL_BENCH_T0");
  if (!t0) return -1;
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec * 1000000000LL + t.tv_nsec - std::atoll(t0)) / 1e6;
}

double load_finished_ms = -1;
double drawn_ms = -1;

// One line once both are known (either may come first).
void report() {
  if (load_finished_ms < 0 || drawn_ms < 0) return;
  std::printf("{\"load_finished_ms\": %.1f, \"drawn_ms\": %.1f}\n", load_finished_ms, drawn_ms);
  std::fflush(stdout);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  load_finished_ms = ms_since_t0();
  report();
}

void on_drawn(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  drawn_ms = ms_since_t0();
  report();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 580, 780);
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(scripts, "drawn");
  g_signal_connect(scripts, "script-message-received::drawn", G_CALLBACK(on_drawn), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(scripts);
  g_object_unref(scripts);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><meta charset=utf-8><p>바노롤</p><script>"
                            "requestAnimationFrame(() => requestAnimationFrame(() => "
                            "webkit.messageHandlers.drawn.postMessage(0)))</script>",
                            nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
