// The program's entry on Linux: the shell's start-up on the GTK desktop.

#include <cstdlib>

#include "assets/asset_table.hpp"
#include "desktop.hpp"
#include "lib/start.hpp"
#include "runtime/runtime.hpp"
#include "secret_store.hpp"
#include "settings/secure_store.hpp"

namespace lib {

void run() {
  // The Linux implementations of the program's seams are chosen here.
  secure_store::install(platform::make_secret_service_store());
  platform::gtk_desktop desktop;
  const int status = run_with(desktop, assets::embedded(), runtime::executor());
  // Tasks still running are dropped; the window and the web view's processes
  // end with the process.
  runtime::shutdown();
  std::exit(status);
}

}  // namespace lib
