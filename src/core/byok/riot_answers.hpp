#pragma once

// Reading the Riot Games Web API's answers into the player records. Nothing
// here fails: a value of the wrong kind reads as the field's default.
//
// Numbers: a field reads as an integer only when its JSON number has no
// fraction or exponent and lies within the signed 64-bit range; anything else
// (missing, a text, 5.0, 2^64) reads as 0, and adds nothing to a sum. A 32-bit
// field keeps the low 32 bits of the 64-bit value. Texts come only from JSON
// strings, flags only from JSON booleans.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "stats/records.hpp"

namespace byok::riot {

// The number as a signed 64-bit integer, under the rule above.
std::optional<std::int64_t> read_integer(const nlohmann::json& value);

// The "puuid" of an account answer, when it is a JSON string (possibly empty).
std::optional<std::string> account_puuid(const nlohmann::json& answer);

// From a league-entries answer (an array), the first entry whose "queueType"
// is "RANKED_SOLO_5x5": tier ("UNRANKED" unless a string), rank, lp, wins and
// losses. Any other answer leaves `player` as it is.
void read_league_entries(const nlohmann::json& answer, stats::PlayerStats& player);

// From a top-mastery answer (an array): the first entry's level and points,
// and every entry's champion id. Any other answer leaves `player` as it is.
void read_top_mastery(const nlohmann::json& answer, stats::PlayerStats& player);

// Each entry's "championId" that reads as an integer, as decimal text, in
// answer order.
std::vector<std::string> mastery_champion_ids(const nlohmann::json& entries);

// The match as the participant with `puuid` played it; nothing when the
// answer has no "info"."participants" array or the puuid is not among them.
// Kill participation counts the kills of the participant's own team.
std::optional<stats::MatchStats> parse_match_participant(const nlohmann::json& match, std::string_view puuid);

}  // namespace byok::riot
