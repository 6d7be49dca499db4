// The program's entry on Linux: the shell's start-up on the GTK desktop.

#include <cstdlib>
#include <memory>

#include "assets/asset_table.hpp"
#include "desktop.hpp"
#include "installer.hpp"
#include "lib/start.hpp"
#include "runtime/runtime.hpp"
#include "secret_store.hpp"
#include "wiring/services.hpp"

namespace lib {

void run() {
  // The Linux implementations of the program's seams are chosen here.
  platform::gtk_desktop desktop;
  const int status = run_with(desktop, assets::embedded(), runtime::executor(), config::endpoints::defaults(),
                              {.credentials = platform::make_secret_service_store(),
                               .installer = std::make_shared<platform::spawn_launcher>()});
  // The loop has ended and the long-lived tasks have had their time: the run
  // time stops (destroying what is still pending) before the services go,
  // and both before the window and the web view are torn down with the
  // process.
  runtime::shutdown();
  wiring::install(nullptr);
  std::exit(status);
}

}  // namespace lib
