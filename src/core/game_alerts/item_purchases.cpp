// Group 8: an enemy bought an item that one of the user's item alert rules
// names (an id, every core item, or every healing item).

#include "game_alerts/groups.hpp"
#include "game_alerts/shared.hpp"
#include "item_data/item_data.hpp"
#include "live_client/document.hpp"

namespace game_alerts {

namespace {

std::unordered_set<std::int64_t> item_ids(const json* items) {
  std::unordered_set<std::int64_t> ids;
  if (live_client::array(items))
    for (const json& slot : *items)
      if (auto id = live_client::whole_number(live_client::member(slot, "itemID"))) ids.insert(*id);
  return ids;
}

bool rule_matches(const settings::ItemAlertRule& rule, std::int64_t id, const LivePlayer& p, const AlertState& s,
                  const GameTeams& teams) {
  if (!rule.enabled) return false;
  bool item = rule.itemId == id || (rule.itemId == -1 && s.core_items.contains(id)) ||
              (rule.itemId == -2 && s.heal_items.contains(id));
  return item && (rule.scope == "team" || p.position == teams.my_position);
}

}  // namespace

void item_purchases(AlertState& s, const context& c, Output& out) {
  // The catalogue may have loaded since the game began.
  if (s.core_items.empty()) s.core_items = item_data::core_item_ids();
  if (s.heal_items.empty()) s.heal_items = item_data::heal_item_ids();

  for (const auto& p : c.players) {
    if (!is_enemy(p, c.teams)) continue;
    const json* entry = find_json_player(c.now.players, p);
    if (!entry) continue;
    auto current = item_ids(live_client::member(entry, "items"));
    auto key = player_key::of(p);
    auto snapshot = s.item_snapshots.find(key);
    if (snapshot == s.item_snapshots.end() || !s.item_baseline_taken.contains(key)) {
      // The items held at first sight were not bought in front of us.
      s.item_snapshots.insert_or_assign(key, std::move(current));
      s.item_baseline_taken.insert(std::move(key));
      continue;
    }
    for (std::int64_t id : current) {
      if (snapshot->second.contains(id)) continue;
      for (const auto& rule : c.settings.itemAlertRules)
        if (rule_matches(rule, id, p, s, c.teams))
          out.alerts.push_back(concat({"상대 ", champion_with_particle(p.champion), " '", rule.itemName, "'",
                                       object_particle(rule.itemName), " 구매했습니다."}));
    }
    snapshot->second = std::move(current);
  }
}

}  // namespace game_alerts
