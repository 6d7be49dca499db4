// Group 9 (debug mode): a log line whenever a watched enemy's creep score
// changes.

#include "game_alerts/groups.hpp"
#include "game_alerts/shared.hpp"
#include "live_client/document.hpp"

namespace game_alerts {

void cs_watch(AlertState& s, const context& c, Output& out) {
  for (const auto& p : c.players) {
    if (!player_matches_scope(p, c.teams, c.settings.debugCsWatchScope)) continue;
    const json* entry = find_json_player(c.now.players, p);
    if (!entry) continue;
    // A score that yields no whole number counts as 0, and so shows up as a change when a
    // different one was stored.
    std::int64_t cs =
        live_client::whole_number(live_client::member(live_client::member(entry, "scores"), "creepScore")).value_or(0);
    // At first sight try_emplace stores the current score, so nothing is logged; later it leaves
    // the stored one in place for comparison. Stored 40 against 43 read logs "40 → 43".
    auto [last, first_reading] = s.cs_by_player.try_emplace(p.summonerName, cs);
    if (!first_reading && last->second != cs)
      out.logs.push_back(log_line(c.now.game_time, {position_label(p.position), "의 cs 점수가 변경되었습니다. (",
                                                    std::to_string(last->second), " → ", std::to_string(cs), ")"}));
    last->second = cs;
  }
}

}  // namespace game_alerts
