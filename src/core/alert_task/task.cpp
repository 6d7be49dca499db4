/*
 * Links two coroutines per game: a loop that polls the running game and evaluates alert rules, and
 * a speaker fed through a channel. Each alert passes through one sink, which publishes it to the
 * page and then queues it for speech, while log lines go only to the page. The rule state and the
 * loopback client last as long as the loop; settings are read again for each reading.
 */
#include "alert_task/task.hpp"

#include <stdexcept>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "game_alerts/evaluate.hpp"
#include "app/events.hpp"
#include "live_client/live_client.hpp"
#include "speech/speaker.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "wiring/services.hpp"

namespace alert_task {

runtime::task_handle<> spawn(const lib::app_handle& app, std::shared_ptr<lib::SharedSettings> settings,
                             const std::vector<stats::LivePlayer>& roster, std::string session_id,
                             speech::BriefingDone briefing_done) {
  auto [sender, receiver] = runtime::make_channel<std::string>();
  app.long_lived().add(
      runtime::spawn(app.executor(), speech::alert_speaker(app, settings, std::move(session_id),
                                                                 std::move(receiver), std::move(briefing_done))));

  // The closure owns the sending end and is moved into the loop's coroutine, so the channel closes
  // when that coroutine is destroyed.
  alert_sink alerts = [app, sender = std::move(sender)](std::string text) {
    // Publishing copies the text, so it has to come before the send, which moves it away.
    app.publish(lib::GameAlert{text});
    sender.send(std::move(text));  // dropped once the speaker has ended
  };
  log_sink logs = [app](std::string text) { lib::emit_log_message(app, text); };
  return app.long_lived().add(
      runtime::spawn(app.executor(), run_alert_loop(roster, std::move(settings), std::move(alerts), std::move(logs))));
}

// Roster and sinks are taken by value because the coroutine outlives the call that started it.
runtime::awaitable<void> run_alert_loop(std::vector<stats::LivePlayer> roster,
                                        std::shared_ptr<lib::SharedSettings> settings, std::optional<alert_sink> alerts,
                                        std::optional<log_sink> logs) {
  const game_alerts::GameTeams teams = game_alerts::GameTeams::from(roster);
  game_alerts::AlertState state = game_alerts::AlertState::create(roster, co_await settings->snapshot());

  const auto services = wiring::current();
  auto client = live_client::loopback_client(co_await asio::this_coro::executor);
  if (!client) throw std::runtime_error("alert client: " + client.error());

  for (;;) {
    if (auto reading = co_await live_client::fetch_all_game_data(*client, services->endpoints)) {
      // Taken after the fetch, so a settings change made while the request was under way already
      // counts.
      const settings::Settings now = co_await settings->snapshot();
      game_alerts::Output out = game_alerts::evaluate(state, *reading, roster, teams, now);
      for (auto& text : out.alerts)
        if (alerts) (*alerts)(std::move(text));
      for (auto& text : out.logs)
        if (logs) (*logs)(std::move(text));
    }
    // Outside the if, so a failed reading waits too; otherwise a refused connection would make the
    // loop spin.
    co_await runtime::sleep_for(services->endpoints.alert_poll);
  }
}

}  // namespace alert_task
