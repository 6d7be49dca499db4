/*
 * Builds what a game's alert task starts from: the user's side, the key for per-player memory, and
 * a state seeded for each listed player. The hash of a key covers the same three fields its
 * equality compares, as hash containers require.
 */
#include "game_alerts/state.hpp"

#include "game_alerts/shared.hpp"
#include "item_data/item_data.hpp"

namespace game_alerts {

GameTeams GameTeams::from(const std::vector<LivePlayer>& players) {
  GameTeams t;
  for (const auto& p : players)
    if (p.isLocalPlayer) {
      t.my_team = p.team;
      t.my_position = p.position;
      break;
    }
  t.enemy_team = t.my_team == "ORDER" ? "CHAOS" : "ORDER";
  return t;
}

bool is_lane_position(std::string_view position) {
  return position == "TOP" || position == "JUNGLE" || position == "MID" || position == "BOTTOM" ||
         position == "UTILITY";
}

player_key player_key::of(const LivePlayer& p) {
  if (is_lane_position(p.position)) return {p.team, p.position, {}};
  return {p.team, p.position, p.summonerName};
}

std::size_t player_key_hash::operator()(const player_key& k) const noexcept {
  std::hash<std::string> h;
  std::size_t seed = h(k.team);
  // The running seed is mixed into each step, so the order of the fields counts, which a plain XOR
  // would lose.
  for (const std::string* part : {&k.position, &k.name})
    seed ^= h(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  return seed;
}

AlertState AlertState::create(const std::vector<LivePlayer>& players, const settings::Settings& settings) {
  AlertState s;
  s.ult_champions = ult_champion_set(settings.globalUltChampions);
  for (const auto& p : players) {
    auto key = player_key::of(p);
    // Allies get entries as well; -1 keeps "not read" apart from a real count of 0.
    s.ward_counts[key] = -1;
    s.item_snapshots[key] = {};
    s.roaming[p.summonerName] = RoamingState{};
  }
  s.core_items = item_data::core_item_ids();
  s.heal_items = item_data::heal_item_ids();
  return s;
}

}  // namespace game_alerts
