#include "lib/setup.hpp"

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "champion_data/champion_data.hpp"
#include "commands/update.hpp"
#include "item_data/item_data.hpp"
#include "lcu/watcher.hpp"
#include "lib/shell.hpp"
#include "runtime/task.hpp"

namespace lib {

std::optional<std::string> game_id_from_payload(std::string_view payload) {
  const auto doc = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find("gameId");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

runtime::awaitable<void> load_game_data(catalogue_load champions, catalogue_load items) {
  // A failed load is not final: both catalogues load again when first read.
  try {
    co_await champions();
  } catch (const std::exception&) {
  }
  try {
    co_await items();
  } catch (const std::exception&) {
  }
}

runtime::awaitable<void> load_game_data() {
  catalogue_load champions = []() -> runtime::awaitable<void> { co_await champion_data::load(); };
  catalogue_load items = []() -> runtime::awaitable<void> { co_await item_data::load(); };
  co_await load_game_data(std::move(champions), std::move(items));
}

util::expected<void, std::string> setup(const app_handle& app) {
  const app_handle handle = app;

  // Still to come with its module, before the watcher: the orchestrator
  // over the shared settings.

  // The League-client watcher runs for the whole run; quitting aborts it.
  handle.long_lived().add(runtime::spawn(handle.executor(), lcu::watcher::run(handle)));

  // Still to come with their modules, in this order before the tray: the
  // listeners of "lcu-game-start" (game_id_from_payload), "lcu-game-end" and
  // "settings-updated"; after the catalogue task, the update check.

  if (auto tray = setup_tray(handle); !tray) return tray;
  runtime::spawn(handle.executor(), load_game_data());
  runtime::spawn(handle.executor(), commands::check_for_update(handle));
  return {};
}

}  // namespace lib
