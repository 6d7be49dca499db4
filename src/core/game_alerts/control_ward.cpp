// Group 7: an enemy placed a control ward (the wards in their inventory
// went down since the last reading).

#include "game_alerts/groups.hpp"
#include "game_alerts/shared.hpp"
#include "live_client/document.hpp"

namespace game_alerts {

void control_ward(AlertState& s, const context& c, Output& out) {
  for (const auto& p : c.players) {
    if (!is_control_ward_target(p, c.teams, c.settings.alertControlWardScope)) continue;
    const json* entry = find_json_player(c.now.players, p);
    if (!entry) continue;
    std::int64_t count = count_control_wards(live_client::member(entry, "items"));
    auto [prev, inserted] = s.ward_counts.try_emplace(player_key::of(p), -1);
    // The first reading (-1) only records what the enemy holds.
    if (prev->second > 0 && count < prev->second)
      out.alerts.push_back(concat({"상대 ", champion_with_particle(p.champion), " 제어와드를 설치했습니다."}));
    prev->second = count;
  }
}

}  // namespace game_alerts
