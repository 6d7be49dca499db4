#pragma once

// The rule engine's memory of one game (`AlertState`) and the user's side of
// it (`GameTeams`). Both are built once when the game's alert task starts
// and belong to that task alone; only `game_alerts::evaluate` changes the
// state, and nothing of it outlives the game. Sets and maps are hash
// containers: a rule that walks one reports in no particular order.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "settings/settings.hpp"
#include "stats/records.hpp"

namespace game_alerts {

using stats::LivePlayer;

// The user's side, from the first player marked as the local player.
struct GameTeams {
  std::string my_team;      // empty without a local player
  std::string my_position;  // empty without a local player
  std::string enemy_team;   // "CHAOS" when my_team is exactly "ORDER", else "ORDER"

  bool operator==(const GameTeams&) const = default;

  static GameTeams from(const std::vector<LivePlayer>& players);
};

// The five positions of the standard map.
bool is_lane_position(std::string_view position);

// Whose per-player memory an entry is. A player in one of the five lane
// positions is known by (team, position), so that two players sharing both
// share one entry; a player without one (modes without lanes, bots, Arena's
// "NONE") is known by name as well, so that each keeps an entry of their own.
struct player_key {
  std::string team;
  std::string position;
  std::string name;  // empty for a lane position

  bool operator==(const player_key&) const = default;

  static player_key of(const LivePlayer& p);
};

struct player_key_hash {
  std::size_t operator()(const player_key& k) const noexcept;
};

// The roaming watch of one enemy.
struct RoamingState {
  std::optional<double> respawn_at;  // present while the watch runs
  std::vector<std::int64_t> items_at_respawn;
  double ward_score_at_respawn = 0;
  bool was_dead = false;

  bool operator==(const RoamingState&) const = default;
};

struct AlertState {
  // Objective timers: the game time of the next spawn, whether it was
  // announced, and the kill events already seen (EventTime in ms).
  std::optional<double> dragon_next;
  std::optional<double> baron_next;
  std::optional<double> herald_next;
  bool dragon_alerted = false;
  bool baron_alerted = false;
  bool herald_alerted = false;
  std::unordered_set<std::int64_t> dragon_kill_keys;
  std::unordered_set<std::int64_t> baron_kill_keys;
  std::unordered_set<std::int64_t> herald_kill_keys;

  // Inhibitor name -> game time of its first recorded destruction, its side
  // ("우리팀", "상대팀" or empty), and the names already announced.
  std::unordered_map<std::string, double> inhibitor_kills;
  std::unordered_map<std::string, std::string> inhibitor_labels;
  std::unordered_set<std::string> inhibitor_alerted;

  // Champion ids with a map-wide ultimate that are watched, and the
  // summonerName of the enemies already announced.
  std::unordered_set<std::string> ult_champions;
  std::unordered_set<std::string> ult_alerted;
  bool heal_alerted = false;

  // Control wards each enemy held at the last reading (-1: not read yet).
  std::unordered_map<player_key, std::int64_t, player_key_hash> ward_counts;
  // Item ids each enemy held at the last reading, and whose first reading
  // (the items held at first sight, never reported) has been taken.
  std::unordered_map<player_key, std::unordered_set<std::int64_t>, player_key_hash> item_snapshots;
  std::unordered_set<player_key, player_key_hash> item_baseline_taken;
  // The item catalogue's core and healing items; empty until it has loaded.
  std::unordered_set<std::int64_t> core_items;
  std::unordered_set<std::int64_t> heal_items;

  // summonerName -> roaming watch.
  std::unordered_map<std::string, RoamingState> roaming;

  // Lanes ("TOP", "MID", "BOTTOM") announced as lost, and as caught up again;
  // the last logged (advantage, disadvantage) signals per lane.
  std::unordered_set<std::string> lanes_ahead;
  std::unordered_set<std::string> lanes_caught_up;
  std::unordered_map<std::string, std::pair<std::uint32_t, std::uint32_t>> lane_signals;
  // summonerName -> creep score at the last reading (debug log).
  std::unordered_map<std::string, std::int64_t> cs_by_player;

  bool operator==(const AlertState&) const = default;

  // The state before the first reading of a game. Of the settings only
  // `globalUltChampions` is read; the item sets come from the installed item
  // catalogue without waiting (empty while it is not loaded).
  static AlertState create(const std::vector<LivePlayer>& players, const settings::Settings& settings);
};

}  // namespace game_alerts
