#pragma once

// Start-up, from the settings file to the running event loop, apart from the
// toolkit: the platform provides its `seams::event_loop` and calls
// `run_with` from `lib::run`; tests drive it with a fake one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"
#include "config/endpoints.hpp"
#include "app/app.hpp"
#include "seams/seams.hpp"
#include "util/expected.hpp"

namespace secure_store {
class credential_store;
}

namespace lib {

// The application's context: the program's identity, its window, its icon,
// its page `table`, and the origin the page may show item icons from.
seams::app_context generate_context(const assets::AssetTable& table, std::string_view image_origin);

// Runs `make` on a thread of its own with an 8 MiB stack and waits for it.
// Fails with "unable to create thread with 8MiB stack: …" or, when `make`
// throws, with a line saying that the context failed during creation.
util::expected<seams::app_context, std::string> build_context_on_thread(std::function<seams::app_context()> make);

// Prints a fatal stop's message on the error stream; gives the exit status to
// end with (101).
int fatal(std::string_view message);

// What the platform contributes besides its event loop.
struct platform_parts {
  std::shared_ptr<secure_store::credential_store> credentials;
  // Starts the installer of a downloaded update (a member of the services).
  std::shared_ptr<seams::installer_launcher> installer;
  // Where the League client is looked for.
  std::shared_ptr<const seams::process_list> processes;
};

// Start-up in order: settings, the services over `endpoints`, managed state,
// hooks, the context on its own thread, the application, the event loop.
// Tasks run on `ex` (the shared run time in the program). After the loop the
// long-lived tasks are aborted and get two seconds to end. Gives the exit
// status.
int run_with(seams::event_loop& loop, const assets::AssetTable& table, asio::any_io_executor ex,
             const config::endpoints& endpoints, platform_parts parts);

// The program's entry: the Linux desktop layer's `run_with`, then exit.
// Does not come back.
[[noreturn]] void run();

}  // namespace lib
