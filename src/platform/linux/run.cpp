// The program's entry on Linux: the shell's start-up on the GTK desktop.

#include <cstdlib>
#include <iostream>
#include <memory>

#include "assets/app_config.hpp"
#include "assets/asset_table.hpp"
#include "config/overrides.hpp"
#include "desktop.hpp"
#include "installer.hpp"
#include "lib/start.hpp"
#include "process_list.hpp"
#include "runtime/runtime.hpp"
#include "runtime/serial_thread.hpp"
#include "secret_store.hpp"
#include "wiring/services.hpp"

namespace lib {

void run() {
  platform::gtk_desktop desktop;
  // A start while the program runs in this session shows the running one's
  // window and ends, before it reads a file or builds anything.
  if (desktop.hand_over(app_config::identifier, app_config::product_name)) std::exit(0);

  // VARNOLOL_ENDPOINTS may name a file that replaces entries of the table
  // (tests and diagnosis); a file that cannot be used stops the program.
  const auto endpoints = config::endpoints_from_environment(config::endpoints::defaults());
  if (!endpoints) std::exit(fatal(endpoints.error()));

  // The Linux implementations of the program's seams are chosen here.
  const int status = run_with(desktop, assets::embedded(), runtime::executor(), *endpoints,
                              {.credentials = platform::make_secret_service_store(),
                               .installer = std::make_shared<platform::spawn_launcher>(),
                               .processes = platform::make_proc_process_list()});
  // The loop has ended and the long-lived tasks have had their time: the run
  // time stops (destroying what is still pending) before the services go,
  // and both before the window and the web view are torn down with the
  // process.
  runtime::shutdown();
  wiring::install(nullptr);
  // A credential-store call that never came back (a keyring that does not
  // answer) still runs on its thread: end without running the exit handlers,
  // which would tear down what it may yet touch.
  if (!runtime::store_thread().idle()) {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
  }
  std::exit(status);
}

}  // namespace lib
