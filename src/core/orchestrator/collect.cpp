#include "orchestrator/collect.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "byok/riot_client.hpp"
#include "game_alerts/task.hpp"
#include "lib/events.hpp"
#include "live_client/live_client.hpp"
#include "orchestrator/ai.hpp"
#include "orchestrator/stores.hpp"
#include "stats/score.hpp"
#include "util/uuid.hpp"
#include "wiring/services.hpp"

namespace orchestrator {

namespace collect {

namespace {

constexpr int max_reads = 20;
constexpr unsigned partial_rounds_taken = 5;

}  // namespace

runtime::awaitable<util::expected<std::vector<LivePlayer>, std::string>> wait_for_players(
    player_read read, runtime::clock::duration pause) {
  std::vector<LivePlayer> kept;
  unsigned partial_rounds = 0;
  for (int attempt = 0; attempt < max_reads; ++attempt) {
    auto players = co_await read();
    if (!players) co_return util::unexpected(std::move(players.error()));
    if (players->size() == 10) {
      const bool complete =
          std::all_of(players->begin(), players->end(), [](const LivePlayer& p) { return !p.position.empty(); });
      if (complete) co_return std::move(*players);
      kept = std::move(*players);
      if (++partial_rounds >= partial_rounds_taken) co_return std::move(kept);
    }
    co_await runtime::sleep_for(pause);
  }
  co_return std::move(kept);
}

std::vector<PlayerStats> placeholders_from_live(const std::vector<LivePlayer>& players) {
  std::vector<PlayerStats> out;
  out.reserve(players.size());
  for (const auto& p : players) out.push_back(stats::placeholder_from_live(p));
  return out;
}

runtime::awaitable<util::expected<std::vector<PlayerStats>, std::string>> collect_player_stats(
    settings::Settings settings, std::string session_id, std::vector<LivePlayer> players) {
  if (settings.aiBackendMode == "direct_key") {
    auto key = co_await read_key("riot_key");
    if (key.empty()) co_return util::unexpected(std::string("Riot API 키가 없습니다. 설정에서 키를 입력하세요."));
    const auto client = byok::riot::RiotClient::create(std::move(key), settings.region, settings.gameCount);
    co_return co_await client.fetch_players(std::move(players));
  }
  auto client = co_await make_backend_client(settings.backendBaseUrl, std::move(session_id), settings.region,
                                             settings.gameCount, /*is_test=*/false);
  if (!client) co_return util::unexpected(std::move(client.error()));
  co_return co_await client->fetch_players(std::move(players));
}

}  // namespace collect

runtime::awaitable<void> run_briefing(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings,
                                      std::shared_ptr<AlertTaskSlot> slot, AlertTaskSlot::ticket game,
                                      std::optional<std::string> game_id) {
  // The briefing works on this copy; the alert task follows the shared record.
  settings::Settings snapshot = co_await settings->snapshot();
  lib::emit_briefing_state(app, "COLLECTING");
  lib::emit_log_message(app, "10명의 플레이어 정보를 수집하는 중...");

  const auto pause = wiring::current()->endpoints.live_players_poll;
  collect::player_read read = [] { return live_client::read_players(); };
  auto live = co_await collect::wait_for_players(std::move(read), pause);
  if (!live) throw std::runtime_error("cannot create the HTTP client for the Live Client Data: " + live.error());
  if (live->empty()) {
    lib::emit_briefing_state(app, "ERROR");
    lib::emit_error_occurred(app, "Live Client API에서 플레이어 정보를 가져올 수 없습니다.");
    co_return;
  }

  const std::string session_id = game_id ? *game_id : util::new_uuid_v4();
  const BriefingDone done = make_briefing_done();
  slot->store(game, game_alerts::spawn(app, settings, *live, session_id, done));

  const std::string detected = std::to_string(live->size()) + "명 감지. ";
  bool signed_in = true;
  if (snapshot.aiBackendMode != "direct_key") signed_in = co_await has_session();

  std::vector<collect::PlayerStats> players;
  if (!signed_in) {
    lib::emit_log_message(app, detected +
                                   "⚠ 이메일 인증이 필요해요 — 상단 배너에서 인증하거나 설정에서 API 키를 직접 "
                                   "입력하면 전적 수집·AI 브리핑을 이용할 수 있습니다.");
    players = collect::placeholders_from_live(*live);
  } else {
    lib::emit_log_message(app, detected + "전적 수집 중...");
    auto collected = co_await collect::collect_player_stats(snapshot, session_id, *live);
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

  std::string my_team = "ORDER";
  if (auto local = std::find_if(live->begin(), live->end(), [](const auto& p) { return p.isLocalPlayer; });
      local != live->end())
    my_team = local->team;

  co_await ai::run_ai_phase(std::move(app), std::move(snapshot), session_id, std::move(players), std::move(my_team),
                            done, /*is_test=*/false);
}

}  // namespace orchestrator
