#pragma once

// Start-up, from the settings file to the running event loop, apart from the
// toolkit: the desktop layer provides `desktop` and calls `run_with` from
// `lib::run`; tests drive it with a fake desktop.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"
#include "lib/app.hpp"
#include "lib/shell.hpp"
#include "util/expected.hpp"

namespace lib {

// What the window shell builds the program from; fixed when the program is
// built.
struct context {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view window_label;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::span<const std::uint8_t> icon_rgba;  // icon_size x icon_size, straight alpha
  int icon_size = 0;
  const assets::AssetTable* assets = nullptr;
};

context generate_context(const assets::AssetTable& table);

// Runs `make` on a thread of its own with an 8 MiB stack and waits for it.
// Fails with "unable to create thread with 8MiB stack: …" or, when `make`
// throws, with a line saying that the context failed during creation.
util::expected<context, std::string> build_context_on_thread(std::function<context()> make);

// The shell's hooks, as the window shell calls them on the main thread.
struct hooks {
  std::function<util::expected<void, std::string>(const app_handle&)> setup;
  std::function<void(const app_handle&, window&, window_event&)> window_event;
  std::function<void(const app_handle&, run_event)> run_event;
};

// The window shell of the platform.
class desktop {
 public:
  virtual ~desktop() = default;
  // Builds the application from the context; the toolkit's error text on
  // failure. Registers the desktop's `desktop_shell` as managed state.
  virtual util::expected<void, std::string> build(const app_handle& app, const context& ctx) = 0;
  // Runs the event loop: once it is ready, creates the window "main" and
  // calls `h.setup` (whose failure is a fatal stop); gives the exit status
  // once the application has exited.
  virtual int run(const app_handle& app, const hooks& h) = 0;
};

// Prints a fatal stop's message on the error stream; gives the exit status to
// end with (101).
int fatal(std::string_view message);

// Start-up in order: settings, managed state, hooks, the context on its own
// thread, the application, the event loop. Tasks run on `ex` (the shared run
// time in the program). Gives the exit status.
int run_with(desktop& d, const assets::AssetTable& table, asio::any_io_executor ex);

// The program's entry: the Linux desktop layer's `run_with`, then exit.
// Does not come back.
[[noreturn]] void run();

}  // namespace lib
