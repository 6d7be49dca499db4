#pragma once

// The setup hook, run once on the main thread when the window "main" exists:
// it builds the orchestrator and its listeners, puts up the tray and starts
// the start-up tasks.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app.hpp"
#include "lib/shared_settings.hpp"
#include "orchestrator/orchestrator.hpp"
#include "runtime/asio.hpp"
#include "util/expected.hpp"

namespace lib {

using orchestrator::SharedOrchestrator;

// The game id carried by a "lcu-game-start" payload: the string under
// "gameId", unchanged (an empty one included); none for anything else (null,
// a number, a missing key, a payload that is not an object or not JSON).
std::optional<std::string> game_id_from_payload(std::string_view payload);

// Loads the champion catalogue, then the item catalogue, one after the other;
// outcomes are ignored (both load again on demand).
runtime::awaitable<void> load_game_data();

// The same with the two loads given, so the order can be checked.
using catalogue_load = std::function<runtime::awaitable<void>()>;
runtime::awaitable<void> load_game_data(catalogue_load champions, catalogue_load items);

// The games' tasks, each taking the orchestrator's lock first: start a game
// (aborting the one that runs), stop it, and catch up with saved settings.
// The last has nothing to copy (the orchestrator reads the shared record
// itself); it only keeps its place in the order of the events.
runtime::awaitable<void> game_start_task(std::shared_ptr<SharedOrchestrator> o, std::optional<std::string> game_id);
runtime::awaitable<void> game_end_task(std::shared_ptr<SharedOrchestrator> o);
runtime::awaitable<void> settings_updated_task(std::shared_ptr<SharedSettings> settings,
                                               std::shared_ptr<SharedOrchestrator> o);

// The native listeners: each starts its task on the orchestrator's strand
// and returns at once.
void on_lcu_game_start(const std::shared_ptr<SharedOrchestrator>& o, const event& e);
void on_lcu_game_end(const std::shared_ptr<SharedOrchestrator>& o, const event& e);
void on_settings_updated(const std::shared_ptr<SharedSettings>& settings, const std::shared_ptr<SharedOrchestrator>& o,
                         const event& e);

// Builds the orchestrator over the managed SharedSettings and registers the
// listeners of "lcu-game-start", "lcu-game-end" and "settings-updated",
// which hold it from then on.
std::shared_ptr<SharedOrchestrator> listen_for_games(const app_handle& app);

// The setup hook. Fails only when the tray cannot be put up; the tasks after
// it are then not started.
util::expected<void, std::string> setup(const app_handle& app);

}  // namespace lib
