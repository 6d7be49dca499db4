#pragma once

// The setup hook, run once on the main thread when the window "main" exists:
// it has the orchestrator listen for games, puts up the tray and starts the
// start-up tasks.

#include <functional>
#include <memory>
#include <string>

#include "app/app.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"

namespace lib {

// Loads the champion catalogue, then the item catalogue, one after the other;
// outcomes are ignored (both load again on demand).
runtime::awaitable<void> load_game_data();

// The same with the two loads given, so the order can be checked.
using catalogue_load = std::function<runtime::awaitable<void>()>;
runtime::awaitable<void> load_game_data(catalogue_load champions, catalogue_load items);

// The setup hook. Fails only when the tray cannot be put up; the tasks after
// it are then not started.
util::expected<void, std::string> setup(const app_handle& app);

}  // namespace lib
