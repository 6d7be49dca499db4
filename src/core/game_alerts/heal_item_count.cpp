// Group 2: once per game, the enemy team holds enough healing items to make
// an anti-heal item worth buying.

#include "game_alerts/groups.hpp"
#include "game_alerts/shared.hpp"
#include "item_data/item_data.hpp"
#include "live_client/document.hpp"

namespace game_alerts {

void heal_item_count(AlertState& s, const context& c, Output& out) {
  if (s.heal_alerted) return;
  const auto heal = item_data::heal_item_ids();
  std::uint64_t total = 0;
  if (c.now.players)
    for (const json& entry : *c.now.players) {
      const std::string* team = live_client::text(live_client::member(entry, "team"));
      if (team && *team == c.teams.enemy_team) total += count_heal_items(live_client::member(entry, "items"), heal);
    }
  const auto count = static_cast<std::uint32_t>(total);
  if (count < c.settings.healCounterThreshold) return;
  s.heal_alerted = true;
  out.alerts.push_back(
      concat({"상대팀 회복 아이템이 ", std::to_string(count), "개입니다. 치유 효과 감소 아이템을 고려하세요."}));
}

}  // namespace game_alerts
