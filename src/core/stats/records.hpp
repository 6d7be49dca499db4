#pragma once

// The records of one game's ten players and their recent ranked matches, the
// team win-rate estimate, and the live-player entry sent to the backend.
//
// Field names are the JSON keys. Writers build a JSON object value, so the
// written text lists the keys in ascending byte order; `WinRate` is written by
// hand in declaration order. Readers accept an object (by key) or an array (by
// position, in declaration order); a missing key or trailing element keeps the
// default, a wrong value fails the whole read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_value/json_value.hpp"
#include "util/expected.hpp"

namespace stats {

// One recent ranked solo-queue match of a player.
struct MatchStats {
  std::string champion;
  std::int32_t kills = 0;
  std::int32_t deaths = 0;
  std::int32_t assists = 0;
  bool win = false;
  std::string position;
  std::int32_t gameDuration = 0;  // seconds
  std::int32_t cs = 0;
  std::int64_t damageToChampions = 0;
  double killParticipation = 0.0;  // 0..1
  bool firstBlood = false;
  std::int32_t pentaKills = 0;
  std::int32_t visionScore = 0;
  std::int64_t goldEarned = 0;

  bool operator==(const MatchStats&) const = default;
  static const json_value::schema<MatchStats>& json_schema();

  nlohmann::json to_value() const;

  static util::expected<MatchStats, std::string> read_text(std::string_view text);
  static util::expected<MatchStats, std::string> read_value(const nlohmann::json& value);
  static util::expected<std::vector<MatchStats>, std::string> read_list(std::string_view text);
  static util::expected<std::vector<MatchStats>, std::string> read_list_arg(const nlohmann::json& value);
  // 0-based position of the field named `key`, or nothing for any other key.
  static std::optional<std::size_t> field_index(std::string_view key);
};

// One of the ten players: who they are in the running game plus the ranked
// history found for them.
struct PlayerStats {
  std::string summonerName;  // empty: hidden by the game (streamer mode)
  std::string tagLine;
  std::string puuid;  // empty: no history was found
  std::string tier;   // "IRON".."CHALLENGER", "UNRANKED"; empty reads as unranked
  std::string rank;   // "IV".."I", empty for apex tiers and unranked
  std::int32_t lp = 0;
  std::int32_t wins = 0;
  std::int32_t losses = 0;
  std::vector<MatchStats> recentMatches;  // newest first
  std::string champion;
  std::string team;      // "ORDER" or "CHAOS"
  std::string position;  // "TOP", "JUNGLE", "MID", "BOTTOM", "UTILITY" or empty
  bool isLocalPlayer = false;
  std::int32_t masteryLevel = 0;
  std::int64_t masteryPoints = 0;
  std::vector<std::string> topMasteryChampions;
  std::string spell1Name;
  std::string spell2Name;
  std::int64_t keystoneId = 0;
  std::string keystoneName;
  std::string matchNote;

  bool operator==(const PlayerStats&) const = default;
  static const json_value::schema<PlayerStats>& json_schema();

  nlohmann::json to_value() const;

  static util::expected<PlayerStats, std::string> read_text(std::string_view text);
  static util::expected<PlayerStats, std::string> read_value(const nlohmann::json& value);
  // A whole answer body: one JSON array and nothing but white space after it.
  // A key repeated within one object fails the read.
  static util::expected<std::vector<PlayerStats>, std::string> read_list(std::string_view text);
  // An already parsed value (a command argument): a repeated key was resolved
  // by the parser, the last occurrence wins.
  static util::expected<std::vector<PlayerStats>, std::string> read_list_arg(const nlohmann::json& value);
  static std::optional<std::size_t> field_index(std::string_view key);
};

// The team win-rate estimate, payload of "win-rate".
struct WinRate {
  std::int32_t myPct = 0;
  std::int32_t enemyPct = 0;
  bool uncertain = false;

  bool operator==(const WinRate&) const = default;
  static const json_value::schema<WinRate>& json_schema();

  // Compact JSON in declaration order: {"myPct":60,"enemyPct":40,"uncertain":false}
  std::string serialize() const;
};

// One player of the running game as the Live Client Data lists it.
struct LivePlayer {
  std::string summonerName;
  std::string tagLine;
  std::string champion;  // Data Dragon champion id
  std::string team;      // "ORDER" when the game gives none
  std::string position;  // SUPPORT -> "UTILITY", MIDDLE -> "MID"; empty when absent
  std::string spell1Name;
  std::string spell2Name;
  std::int64_t keystoneId = 0;
  std::string keystoneName;
  bool isLocalPlayer = false;

  bool operator==(const LivePlayer&) const = default;
  static const json_value::schema<LivePlayer>& json_schema();

  // The 10-key entry of the backend's player-history request.
  nlohmann::json to_value() const;
};

// One object per player, in list order.
nlohmann::json players_to_json(const std::vector<PlayerStats>& players);
nlohmann::json live_players_to_json(const std::vector<LivePlayer>& players);

}  // namespace stats
