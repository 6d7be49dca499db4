#include "lib/setup.hpp"

#include <exception>
#include <utility>

#include "app/events.hpp"
#include "app/shared_settings.hpp"
#include "backend/session.hpp"
#include "champion_data/champion_data.hpp"
#include "commands/update.hpp"
#include "item_data/item_data.hpp"
#include "lcu/watcher.hpp"
#include "lib/shell.hpp"
#include "orchestrator/pipeline.hpp"
#include "runtime/task.hpp"

namespace lib {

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

namespace {

// The page asks "auth_status" first thing; the keyring is read here, on the
// store's thread, at once, so that the question finds the answer remembered
// or waits for this read.
runtime::awaitable<void> remember_login() {
  try {
    auto question = backend::session::ask_session_token();
    (void)co_await runtime::run(std::move(question));
  } catch (const std::exception&) {
    // No session store installed: the command will say so itself.
  }
}

}  // namespace

util::expected<void, std::string> setup(const app_handle& app) {
  const app_handle handle = app;

  if (!handle.state<SharedSettings>()) return util::unexpected(std::string("the shared settings are not registered"));
  // The listeners first, so that no game event of the watcher goes unheard.
  (void)orchestrator::listen_for_games(handle);

  runtime::spawn(handle.executor(), remember_login());
  // The League-client watcher runs for the whole run; quitting aborts it.
  handle.long_lived().add(runtime::spawn(handle.executor(), lcu::watcher::run(handle)));

  if (auto tray = setup_tray(handle); !tray) return tray;
  runtime::spawn(handle.executor(), load_game_data());
  runtime::spawn(handle.executor(), commands::check_for_update(handle));
  return {};
}

}  // namespace lib
