#pragma once

// Player score, carry/slump tags, the team win-rate estimate, tier labels and
// placeholder players. Pure functions over borrowed records: no I/O, no state,
// no failures; safe on any thread.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stats/records.hpp"

namespace stats {

// Borrowed players, in the order of the list they came from.
using player_refs = std::vector<const PlayerStats*>;

// One number per player, higher is better, no fixed range. The sum of eight
// terms: tier, win rate, KDA, kill participation, vision, CS, streak, mastery.
double player_score(const PlayerStats& player);

// The players with a name and at least one recent match, in list order.
player_refs scorable_players(std::span<const PlayerStats* const> players);

struct carry_slump {
  std::string best;
  std::string worst;
  bool operator==(const carry_slump&) const = default;
};

// The likely carry and slump among one team's players, or nothing when fewer
// than two players are scorable or the two picks share a name. Ties keep list
// order (the earlier player is the better); a score that is not a number
// ranks below every number.
std::optional<carry_slump> best_and_worst(std::span<const PlayerStats* const> team);

// Summoner name -> "carry" or "slump", one pick per team text. Teams are
// visited in order of first appearance, so a name tagged in two teams keeps the
// later team's tag. Write it to the page as `nlohmann::json(tags)`.
std::map<std::string, std::string> role_tags(std::vector<PlayerStats> players);

// The players whose team equals `team` / differs from `my_team`, in list order.
player_refs my_team_players(std::span<const PlayerStats> players, std::string_view team);
player_refs enemy_team_players(std::span<const PlayerStats> players, std::string_view my_team);

// Mean score of the named players (placeholders included); 0.0 when none.
double mean_named_score(std::span<const PlayerStats* const> players);

// The user's chance from the two sides' mean scores, kept within 20..80.
// `uncertain` when either side has two or more nameless players.
WinRate estimate_win_rate(std::span<const PlayerStats> players, std::string_view my_team);

// "GOLD II 45LP"; "언랭크" for an empty or "UNRANKED" tier.
std::string tier_label(const PlayerStats& player);

// A player of the running game whose history is not (yet) known.
PlayerStats placeholder_from_live(const LivePlayer& live);

}  // namespace stats
