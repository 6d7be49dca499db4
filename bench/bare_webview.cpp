// The floor of our stack for the footprint benchmark (bench/footprint.sh): a
// GTK 3 window with a WebKitGTK 4.1 web view showing one line of text, with
// the engine's defaults. Prints the time from $VARNOLOL_BENCH_T0 (exec, in ns
// of the real-time clock) to the page's load-finished, in ms.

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

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("{\"load_finished_ms\": %.1f}\n", ms_since_t0());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 580, 780);
  GtkWidget* view = webkit_web_view_new();
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><meta charset=utf-8><p>바노롤</p>", nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
