#include "lib/setup.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "backend/session.hpp"
#include "champion_data/champion_data.hpp"
#include "commands/update.hpp"
#include "item_data/item_data.hpp"
#include "json_value/record.hpp"
#include "lcu/watcher.hpp"
#include "lib/events.hpp"
#include "lib/shell.hpp"
#include "runtime/task.hpp"

namespace lib {

std::optional<std::string> game_id_from_payload(std::string_view payload) {
  const auto doc = json_value::parse_or_discarded(payload);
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

runtime::awaitable<void> game_start_task(std::shared_ptr<SharedOrchestrator> o, std::optional<std::string> game_id) {
  auto held = co_await o->lock.lock();
  o->orchestrator.start_game(std::move(game_id));
}

runtime::awaitable<void> game_end_task(std::shared_ptr<SharedOrchestrator> o) {
  auto held = co_await o->lock.lock();
  o->orchestrator.stop();
}

runtime::awaitable<void> settings_updated_task(std::shared_ptr<SharedSettings> /*settings*/,
                                               std::shared_ptr<SharedOrchestrator> o) {
  // The orchestrator holds the shared record itself: every pipeline copies
  // the newest one when it starts, and the alert loop at every reading.
  // Writing a copy back here could only undo a later save.
  auto held = co_await o->lock.lock();
}

void on_lcu_game_start(const std::shared_ptr<SharedOrchestrator>& o, const event& e) {
  runtime::spawn(o->strand, game_start_task(o, game_id_from_payload(e.payload)));
}

void on_lcu_game_end(const std::shared_ptr<SharedOrchestrator>& o, const event&) {
  runtime::spawn(o->strand, game_end_task(o));
}

void on_settings_updated(const std::shared_ptr<SharedSettings>& settings, const std::shared_ptr<SharedOrchestrator>& o,
                         const event&) {
  runtime::spawn(o->strand, settings_updated_task(settings, o));
}

std::shared_ptr<SharedOrchestrator> listen_for_games(const app_handle& app) {
  auto settings = app.state<SharedSettings>();
  if (!settings) throw std::logic_error("the shared settings are not registered");
  auto o = std::make_shared<SharedOrchestrator>(app, settings);
  app.listen(std::string(event_names::lcu_game_start), [o](const event& e) { on_lcu_game_start(o, e); });
  app.listen(std::string(event_names::lcu_game_end), [o](const event& e) { on_lcu_game_end(o, e); });
  app.listen(std::string(event_names::settings_updated),
             [settings, o](const event& e) { on_settings_updated(settings, o, e); });
  return o;
}

namespace {

// The page asks "auth_status" first thing; the keyring is read here, off the
// main thread, so that the question finds the answer remembered.
runtime::awaitable<void> remember_login() {
  co_await runtime::run_blocking([] {
    try {
      (void)backend::session::get_session_token();
    } catch (const std::exception&) {
      // No session store installed: the command will say so itself.
    }
  });
}

}  // namespace

util::expected<void, std::string> setup(const app_handle& app) {
  const app_handle handle = app;

  if (!handle.state<SharedSettings>()) return util::unexpected(std::string("the shared settings are not registered"));
  // The listeners first, so that no game event of the watcher goes unheard.
  (void)listen_for_games(handle);

  runtime::spawn(handle.executor(), remember_login());
  // The League-client watcher runs for the whole run; quitting aborts it.
  handle.long_lived().add(runtime::spawn(handle.executor(), lcu::watcher::run(handle)));

  if (auto tray = setup_tray(handle); !tray) return tray;
  runtime::spawn(handle.executor(), load_game_data());
  runtime::spawn(handle.executor(), commands::check_for_update(handle));
  return {};
}

}  // namespace lib
