/*
 * Turns game events into one briefing coroutine per game. The listeners call start_game and stop,
 * which replace or abort the current task group; run_briefing then goes from a settings copy
 * through roster, route and histories to the AI phase, waiting for each in turn. The alert task
 * starts once the roster is known and runs beside the later steps, sharing the session id and the
 * `done` signal with them.
 */
#include "orchestrator/pipeline.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "alert_task/task.hpp"
#include "app/events.hpp"
#include "live_client/live_client.hpp"
#include "orchestrator/ai.hpp"
#include "orchestrator/collect.hpp"
#include "route/route.hpp"
#include "runtime/task.hpp"
#include "speech/briefing_done.hpp"
#include "util/uuid.hpp"
#include "wiring/services.hpp"

namespace orchestrator {

Orchestrator::Orchestrator(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings)
    : app_(std::move(app)), settings_(std::move(settings)) {}

void Orchestrator::start_game(std::optional<std::string> game_id) {
  std::lock_guard lock(m_);
  if (game_) game_->abort_all();
  // Each game needs a fresh group, since an aborted one aborts whatever is added to it later. The
  // old pipeline holds its own pointer to the old group, so a late add from it cannot land in this
  // game.
  game_ = std::make_shared<runtime::task_group>();
  // In the game's group and in the program's long-lived tasks, which
  // quitting aborts.
  app_.long_lived().add(
      game_->add(runtime::spawn(app_.executor(), run_briefing(app_, settings_, game_, std::move(game_id)))));
}

void Orchestrator::stop() {
  std::lock_guard lock(m_);
  // The group leaves `game_` before its abort, so a second stop finds null and does nothing.
  if (auto game = std::exchange(game_, nullptr)) game->abort_all();
}

std::shared_ptr<Orchestrator> listen_for_games(const lib::app_handle& app) {
  auto settings = app.state<lib::SharedSettings>();
  if (!settings) throw std::logic_error("the shared settings are not registered");
  auto o = std::make_shared<Orchestrator>(app, std::move(settings));
  app.on<lib::LcuGameStart>([o](const lib::LcuGameStart& e) { o->start_game(e.gameId); });
  app.on<lib::LcuGameEnd>([o](const lib::LcuGameEnd&) { o->stop(); });
  return o;
}

runtime::awaitable<void> run_briefing(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings,
                                      std::shared_ptr<runtime::task_group> game, std::optional<std::string> game_id) {
  // 1. The settings of this briefing: a copy. The alert task follows the
  //    shared record itself.
  const settings::Settings briefing = co_await settings->snapshot();
  lib::emit_briefing_state(app, "COLLECTING");
  lib::emit_log_message(app, "10명의 플레이어 정보를 수집하는 중...");

  // 2. The ten players of the game.
  const auto pause = wiring::current()->endpoints.live_players_poll;
  collect::player_read read = [] { return live_client::read_players(); };
  auto live = co_await collect::wait_for_players(std::move(read), pause);
  if (!live) throw std::runtime_error("cannot create the HTTP client for the Live Client Data: " + live.error());
  // wait_for_players gives ten entries or none, so past this check `live` is a full roster, though
  // some positions may still be blank.
  if (live->empty()) {
    lib::emit_briefing_state(app, "ERROR");
    lib::emit_error_occurred(app, "Live Client API에서 플레이어 정보를 가져올 수 없습니다.");
    co_return;
  }
  const std::string session_id = game_id ? *game_id : util::new_uuid_v4();

  // 3. The game's alert task, in the game's group.
  const speech::BriefingDone done = speech::make_briefing_done();
  // Started before the route is built and the histories are fetched, so the alert task does not
  // wait for either. `live` is not moved from, because the steps below still read it.
  game->add(alert_task::spawn(app, settings, *live, session_id, done));

  // 4. The route: own keys or the backend, signed in or not, decided once.
  route::Route way = co_await route::build(briefing, session_id, /*is_test=*/false);

  // 5. The players' histories; placeholders where there are none.
  const std::string detected = std::to_string(live->size()) + "명 감지. ";
  std::vector<stats::PlayerStats> players;
  if (!way.signed_in) {
    lib::emit_log_message(app, detected +
                                   "⚠ 이메일 인증이 필요해요 — 상단 배너에서 인증하거나 설정에서 API 키를 직접 "
                                   "입력하면 전적 수집·AI 브리핑을 이용할 수 있습니다.");
    players = collect::placeholders_from_live(*live);
  } else {
    lib::emit_log_message(app, detected + "전적 수집 중...");
    // Both arguments are copied into the call: `way` still goes to the AI phase, and `live` still
    // supplies the placeholders on failure and the local player's team.
    auto collected = co_await collect::collect_player_stats(way.players, *live);
    if (collected) {
      players = std::move(*collected);
    } else {
      lib::emit_log_message(app, "⚠ 전적 수집 오류: " + collected.error() + ". 더미 데이터로 대체합니다.");
      players = collect::placeholders_from_live(*live);
    }
  }
  const auto missing = std::count_if(players.begin(), players.end(), [](const auto& p) { return p.puuid.empty(); });
  if (missing > 0)
    lib::emit_log_message(app, "⚠ 전적 조회 실패: " + std::to_string(missing) + "/" + std::to_string(players.size()) +
                                   "명. Riot ID/지역/API 응답을 확인해주세요.");
  for (const auto& p : players)
    if (!p.matchNote.empty()) lib::emit_log_message(app, "⚠ " + p.summonerName + " — " + p.matchNote);

  // 6. The AI phase and the speech, on the same route.
  std::string my_team = "ORDER";
  if (auto local = std::find_if(live->begin(), live->end(), [](const auto& p) { return p.isLocalPlayer; });
      local != live->end())
    my_team = local->team;
  co_await ai::run_ai_phase(std::move(app), std::move(way), briefing, std::move(players), std::move(my_team), done);
}

}  // namespace orchestrator
