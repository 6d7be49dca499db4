/*
 * Settings are read from the shared record in memory and saved to the file first, memory second,
 * with the event last.
 */
#include "commands/settings_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/events.hpp"
#include "runtime/runtime.hpp"
#include "settings/settings.hpp"
#include "settings/settings_file.hpp"

namespace commands {

runtime::awaitable<json_value::json_text> load_settings(std::shared_ptr<lib::SharedSettings> state) {
  auto copy = co_await state->snapshot();
  co_return json_value::json_text{copy.serialize_compact()};
}

runtime::awaitable<util::expected<void, std::string>> save_settings(settings::Settings next,
                                                                    std::shared_ptr<lib::SharedSettings> state,
                                                                    lib::app_handle app) {
  // Held until the coroutine ends. Without it, two saves could reach the file in one order and
  // memory in the other.
  auto in_turn = co_await state->save_lock().lock();
  // Borrowing next is sound because this frame is suspended until the write is done; it is moved
  // away only afterwards.
  auto saved = co_await runtime::run_blocking([&next] { return settings::save(next); });
  if (!saved) co_return saved;
  co_await state->replace(std::move(next));
  app.publish(lib::SettingsUpdated{});
  co_return util::expected<void, std::string>{};
}

json_value::json_text get_default_prompts() {
  json_value::writer w;
  w.value(nlohmann::json(settings::default_prompts()));
  return {w.take()};
}

}  // namespace commands
