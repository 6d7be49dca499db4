#include "main_loop.hpp"

#include <glib.h>

#include <exception>
#include <iostream>
#include <utility>

namespace platform {

void post_to_main_loop(std::function<void()> f) {
  // An idle source only runs when the loop dispatches it. (Invoking on the
  // default context instead would run `f` at once on this thread whenever no
  // loop owns the context, as after the loop has ended.)
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& e) {
          std::cerr << "[바노롤] main loop job failed: " << e.what() << std::endl;
        } catch (...) {
          std::cerr << "[바노롤] main loop job failed" << std::endl;
        }
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace platform
