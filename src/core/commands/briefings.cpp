/*
 * Both commands take a snapshot of the shared settings, make a session id, and hand a second
 * coroutine to the app's long-lived tasks, so the command can answer while the briefing still
 * runs. The detached coroutines take their data by value, because the command's own frame may be
 * gone by the time they use it. The replay reports its failures through log messages and briefing
 * states, since no caller waits for a result.
 */
#include "commands/briefings.hpp"

#include <utility>

#include "app/events.hpp"
#include "orchestrator/ai.hpp"
#include "speech/tts.hpp"
#include "runtime/task.hpp"
#include "runtime/task_group.hpp"
#include "test_fixtures/dummy_game.hpp"
#include "util/uuid.hpp"

namespace commands {

namespace {

constexpr bool is_test = true;

// Detached from the command; quitting the program still aborts it.
void start(const lib::app_handle& app, runtime::awaitable<void> task) {
  app.long_lived().add(runtime::spawn(app.executor(), std::move(task)));
}

}  // namespace

runtime::awaitable<void> run_test_briefing(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings) {
  auto copy = co_await settings->snapshot();
  auto players = test_fixtures::make_dummy_game();
  auto session_id = util::new_uuid_v4();
  // Logged before the task is started, so this line comes ahead of whatever the task itself emits.
  lib::emit_log_message(app, test_briefing_started);
  start(app, test_briefing_task(app, std::move(copy), std::move(session_id), std::move(players)));
}

runtime::awaitable<void> test_briefing_task(lib::app_handle app, settings::Settings settings, std::string session_id,
                                            std::vector<stats::PlayerStats> players) {
  co_await orchestrator::ai::run_ai_phase(std::move(app), std::move(settings), std::move(session_id),
                                          std::move(players), "ORDER", nullptr, is_test);
}

runtime::awaitable<void> replay_briefing(std::string text, lib::app_handle app,
                                         std::shared_ptr<lib::SharedSettings> settings) {
  // Checked before the snapshot, so an empty text costs no settings copy and starts no task.
  if (text.empty()) co_return;
  auto copy = co_await settings->snapshot();
  auto session_id = util::new_uuid_v4();
  start(app, replay_task(app, std::move(copy), std::move(session_id), std::move(text)));
}

runtime::awaitable<void> replay_task(lib::app_handle app, settings::Settings settings, std::string session_id,
                                     std::string text) {
  lib::emit_log_message(app, replay_started);
  // The app handle is passed as a copy, not moved, because the branches below still emit events
  // through it.
  auto spoken =
      co_await speech::speak(std::move(session_id), std::move(text), app, std::move(settings), is_test);
  if (!spoken) {
    lib::emit_log_message(app, "⚠ TTS 오류: " + spoken.error());
    lib::emit_briefing_state(app, "LCU_CONNECTED");
  } else if (*spoken == 0) {
    // Nothing to play: the page would wait for audio that never comes.
    lib::emit_briefing_state(app, "LCU_CONNECTED");
  }
}

}  // namespace commands
