#pragma once

// What the alert rules share: finding a player's entry in a reading, choosing
// the players a rule watches, and forming the Korean texts. Nothing here
// fails or waits; catalogue lookups take what the catalogue gives at once.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "game_alerts/state.hpp"

namespace game_alerts {

using json = nlohmann::json;

// ---- Finding a player in the reading ----------------------------------------

// The entry of `player` in `all_players` (the reading's "allPlayers"; null
// or any other kind than an array finds nothing): the first entry of the
// player's team whose normalised "position" is the player's lane position,
// else the entry found by name. A player outside the five lane positions is
// always found by name.
const json* find_json_player(const json* all_players, const LivePlayer& player);

// The first entry that goes by `name` or by its part before '#': one of its
// texts "summonerName", "riotId", "riotIdGameName", "gameName" (or the part
// of one before its '#'), or its "{game name}#{tag}".
const json* find_json_player_by_name(const json* all_players, std::string_view name);

// ---- Which players a rule watches -------------------------------------------

bool is_enemy(const LivePlayer& p, const GameTeams& teams);

// An enemy, and by scope: "utility" the enemy support, "team" every enemy,
// anything else the enemy in the user's position.
bool player_matches_scope(const LivePlayer& p, const GameTeams& teams, std::string_view scope);

// As player_matches_scope, never the jungler.
bool player_matches_roaming_scope(const LivePlayer& p, const GameTeams& teams, std::string_view scope);

// An enemy, and unless the scope is "team", the one in the user's position.
bool is_control_ward_target(const LivePlayer& p, const GameTeams& teams, std::string_view scope);

// ---- Texts ------------------------------------------------------------------

// The parts one after another.
std::string concat(std::initializer_list<std::string_view> parts);

// A log line: "[mm:ss] " (the clock stamp of the game time), then the parts.
std::string log_line(double game_time, std::initializer_list<std::string_view> parts);

// "'{name}'{particle}" with the champion's Korean name (the id itself while
// the champion catalogue cannot answer). The particle follows the last
// Hangul syllable of the name: `open` after one without a final consonant
// or when the name holds no Hangul syllable, `closed` after one with a
// final consonant or when the name is empty.
std::string champion_with_particle(std::string_view champion_id, std::string_view open = "가",
                                   std::string_view closed = "이");

// "를" or "을" after `name`, by the same rule.
std::string_view object_particle(std::string_view name);

// "{s}초 후", "{m}분 후" or "{m}분 {r}초 후" for `seconds` rounded to a whole
// number; 50 seconds and more into a minute read as the next minute.
std::string time_until_text(double seconds);

// "서포터", "정글", "미드", "원딜", "탑", or "적" for any other position.
std::string_view position_label(std::string_view position);

// "mm:ss" of the game time (negative as 0), each part at least two digits.
std::string clock_stamp(double game_time);

// The lane a structure's name places it in: 'L' top, 'C' middle, 'R' bottom,
// or 0. Today's names carry the lane as a segment "_L<digit>_" between two
// '_': L0 bottom, L1 middle, L2 top ("Inhib_TChaos_L0_P1_..." is a bottom
// inhibitor, whatever the 'C' of "Chaos"). Any other name ("Barracks_T1_L1",
// "Turret_T2_C_05_A") is read by its letters: an 'L' anywhere in it, else a
// 'C', else an 'R'.
char lane_letter(std::string_view structure_name);

// ---- Champions and items ----------------------------------------------------

// The champions with a map-wide ultimate, minus those the settings map to
// false.
std::unordered_set<std::string> ult_champion_set(const std::unordered_map<std::string, bool>& switches);

// The healing items among the slots of an "items" array (null or any other
// kind counts none): ids in `heal_ids`, or in the built-in list when
// `heal_ids` is empty. A stack in one slot counts once.
std::uint64_t count_heal_items(const json* items, const std::unordered_set<std::int64_t>& heal_ids);

// The control ward, the item that leaves the inventory when the ward is
// placed.
inline constexpr std::int64_t control_ward_item = 2055;

// The control wards in an "items" array: the sum of "count" over the slots
// holding one (1 for a slot without a whole-number count).
std::int64_t count_control_wards(const json* items);

}  // namespace game_alerts
