/*
 * Ties the fields of four records to their JSON keys and leaves the reading and writing to the
 * json_value templates. Each json_schema holds one table of keys and members, and the conversions
 * further down carry no key names of their own, so a key is added or renamed in the table alone.
 * Reading from text and reading from a parsed value are separate entry points, because they treat
 * repeated keys differently.
 */
#include "stats/records.hpp"

#include <string>

namespace stats {

using json_value::member;

// ---- field tables, in declaration order ----

const json_value::schema<MatchStats>& MatchStats::json_schema() {
  // The order is part of the format: an array is read by position, so champion is element 0 and
  // win is element 4. A field inserted in the middle shifts the later ones for such input, while
  // one added at the end leaves the old positions as they were.
  static constexpr json_value::field<MatchStats> fields[] = {
      member<&MatchStats::champion>("champion"),
      member<&MatchStats::kills>("kills"),
      member<&MatchStats::deaths>("deaths"),
      member<&MatchStats::assists>("assists"),
      member<&MatchStats::win>("win"),
      member<&MatchStats::position>("position"),
      member<&MatchStats::gameDuration>("gameDuration"),
      member<&MatchStats::cs>("cs"),
      member<&MatchStats::damageToChampions>("damageToChampions"),
      member<&MatchStats::killParticipation>("killParticipation"),
      member<&MatchStats::firstBlood>("firstBlood"),
      member<&MatchStats::pentaKills>("pentaKills"),
      member<&MatchStats::visionScore>("visionScore"),
      member<&MatchStats::goldEarned>("goldEarned"),
  };
  // Table and schema are static constants, so the returned reference stays valid for the whole run
  // and the first call has nothing to build.
  static constexpr json_value::schema<MatchStats> schema{"MatchStats", fields};
  return schema;
}

const json_value::schema<PlayerStats>& PlayerStats::json_schema() {
  // recentMatches, at position 8, holds records with a table of their own, so a wrong value inside
  // one match fails the read of the whole player. An array of nine elements fills the fields up to
  // recentMatches and leaves those from champion on at their defaults.
  static constexpr json_value::field<PlayerStats> fields[] = {
      member<&PlayerStats::summonerName>("summonerName"),
      member<&PlayerStats::tagLine>("tagLine"),
      member<&PlayerStats::puuid>("puuid"),
      member<&PlayerStats::tier>("tier"),
      member<&PlayerStats::rank>("rank"),
      member<&PlayerStats::lp>("lp"),
      member<&PlayerStats::wins>("wins"),
      member<&PlayerStats::losses>("losses"),
      member<&PlayerStats::recentMatches>("recentMatches"),
      member<&PlayerStats::champion>("champion"),
      member<&PlayerStats::team>("team"),
      member<&PlayerStats::position>("position"),
      member<&PlayerStats::isLocalPlayer>("isLocalPlayer"),
      member<&PlayerStats::masteryLevel>("masteryLevel"),
      member<&PlayerStats::masteryPoints>("masteryPoints"),
      member<&PlayerStats::topMasteryChampions>("topMasteryChampions"),
      member<&PlayerStats::spell1Name>("spell1Name"),
      member<&PlayerStats::spell2Name>("spell2Name"),
      member<&PlayerStats::keystoneId>("keystoneId"),
      member<&PlayerStats::keystoneName>("keystoneName"),
      member<&PlayerStats::matchNote>("matchNote"),
  };
  static constexpr json_value::schema<PlayerStats> schema{"PlayerStats", fields};
  return schema;
}

const json_value::schema<WinRate>& WinRate::json_schema() {
  // This order shows in the output: serialize writes straight from the record and follows it, so
  // moving a line changes the event's text.
  static constexpr json_value::field<WinRate> fields[] = {
      member<&WinRate::myPct>("myPct"),
      member<&WinRate::enemyPct>("enemyPct"),
      member<&WinRate::uncertain>("uncertain"),
  };
  static constexpr json_value::schema<WinRate> schema{"WinRate", fields};
  return schema;
}

// The entry form's keys, in the order the entry lists them.
const json_value::schema<LivePlayer>& LivePlayer::json_schema() {
  // The order differs from the struct, which declares isLocalPlayer last. It does not reach the
  // written text, because to_value builds an nlohmann::json object and that sorts its keys.
  static constexpr json_value::field<LivePlayer> fields[] = {
      member<&LivePlayer::summonerName>("summonerName"), member<&LivePlayer::tagLine>("tagLine"),
      member<&LivePlayer::champion>("champion"),         member<&LivePlayer::team>("team"),
      member<&LivePlayer::position>("position"),         member<&LivePlayer::isLocalPlayer>("isLocalPlayer"),
      member<&LivePlayer::spell1Name>("spell1Name"),     member<&LivePlayer::spell2Name>("spell2Name"),
      member<&LivePlayer::keystoneId>("keystoneId"),     member<&LivePlayer::keystoneName>("keystoneName"),
  };
  static constexpr json_value::schema<LivePlayer> schema{"LivePlayer", fields};
  return schema;
}

// ---- MatchStats ----

nlohmann::json MatchStats::to_value() const { return json_value::to_value(*this); }

// Starts from raw text, where a repeated key can still be seen and refused.
util::expected<MatchStats, std::string> MatchStats::read_text(std::string_view text) {
  return json_value::read_text<MatchStats>(text);
}
// Starts from a parsed value, in which each key is left only once; a repeated key can no longer be
// noticed here.
util::expected<MatchStats, std::string> MatchStats::read_value(const nlohmann::json& value) {
  return json_value::read<MatchStats>(value);
}
// All or nothing: one bad match gives an error for the whole list, not a shorter list.
util::expected<std::vector<MatchStats>, std::string> MatchStats::read_list(std::string_view text) {
  return json_value::read_text<std::vector<MatchStats>>(text);
}
util::expected<std::vector<MatchStats>, std::string> MatchStats::read_list_arg(const nlohmann::json& value) {
  return json_value::read<std::vector<MatchStats>>(value);
}
// The position is the one in the table above, the same that the array form uses: "kills" gives 1.
std::optional<std::size_t> MatchStats::field_index(std::string_view key) {
  return json_value::field_index<MatchStats>(key);
}

// ---- PlayerStats ----

nlohmann::json PlayerStats::to_value() const { return json_value::to_value(*this); }

// For a single player object or array; a body that lists several players goes through read_list.
util::expected<PlayerStats, std::string> PlayerStats::read_text(std::string_view text) {
  return json_value::read_text<PlayerStats>(text);
}
util::expected<PlayerStats, std::string> PlayerStats::read_value(const nlohmann::json& value) {
  return json_value::read<PlayerStats>(value);
}
util::expected<std::vector<PlayerStats>, std::string> PlayerStats::read_list(std::string_view text) {
  return json_value::read_text<std::vector<PlayerStats>>(text);
}
// Takes a value the caller has already parsed, so unlike read_list it cannot refuse text that
// follows the array.
util::expected<std::vector<PlayerStats>, std::string> PlayerStats::read_list_arg(const nlohmann::json& value) {
  return json_value::read<std::vector<PlayerStats>>(value);
}
// Looks only at the player's own fields: "tier" gives 3, while "kills" gives nothing because it
// belongs to MatchStats.
std::optional<std::size_t> PlayerStats::field_index(std::string_view key) {
  return json_value::field_index<PlayerStats>(key);
}

// ---- the written-only records ----

std::string WinRate::serialize() const { return json_value::write_compact(*this); }

// Goes through a JSON value, unlike WinRate::serialize, so the entry can be placed inside a larger
// request before it is written out.
nlohmann::json LivePlayer::to_value() const { return json_value::to_value(*this); }

// The matches of each player are nested in that player's object through the MatchStats table.
nlohmann::json players_to_json(const std::vector<PlayerStats>& players) { return json_value::to_value(players); }

nlohmann::json live_players_to_json(const std::vector<LivePlayer>& players) { return json_value::to_value(players); }

}  // namespace stats
