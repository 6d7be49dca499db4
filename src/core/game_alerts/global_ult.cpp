// Group 1: an enemy whose champion has a map-wide ultimate reaches level 6.

#include "game_alerts/groups.hpp"
#include "game_alerts/shared.hpp"
#include "live_client/document.hpp"

namespace game_alerts {

void global_ult(AlertState& s, const context& c, Output& out) {
  for (const auto& p : c.players) {
    if (!is_enemy(p, c.teams) || !s.ult_champions.contains(p.champion) || s.ult_alerted.contains(p.summonerName))
      continue;
    auto level = live_client::non_negative_integer(live_client::member(find_json_player(c.now.players, p), "level"));
    // Testing for 6 or more still catches a player who goes from 5 to 7 between two readings; the
    // text then says 7.
    if (!level || *level < 6) continue;
    out.alerts.push_back(concat(
        {"상대 ", champion_with_particle(p.champion), " ", std::to_string(*level), "레벨이에요. 궁을 조심하세요."}));
    // Marked only once the alert is made, so a player below 6 or without a level is looked at
    // again at the next reading.
    s.ult_alerted.insert(p.summonerName);
  }
}

}  // namespace game_alerts
