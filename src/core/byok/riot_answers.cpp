/*
 * Picks the fields of player and match records out of parsed JSON answers, tolerating missing or
 * mistyped members. The small helpers at the top do each lookup and fall back to a default, and
 * the public readers are built on them. The league and mastery readers write into a record the
 * caller owns, while the match reader builds a new one or returns nothing. No state is kept
 * between calls.
 */
#include "byok/riot_answers.hpp"

#include <limits>

namespace byok::riot {

using nlohmann::json;

namespace {

// The pointer refers into `object` and is valid only while that value lives unchanged. A member
// holding JSON null is still found; null is returned only for a missing key or a non-object.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A caller cannot tell a real 0 from a missing or unreadable number.
std::int64_t integer_at(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v ? read_integer(*v).value_or(0) : 0;
}

// The low 32 bits, as two's complement.
std::int32_t low32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Wraps instead of clamping: 4294967297 reads as 1.
std::int32_t int32_at(const json& object, std::string_view key) { return low32(integer_at(object, key)); }

// The fallback replaces a missing or non-string member, but an empty string is kept as it is.
std::string text_at(const json& object, std::string_view key, std::string_view fallback = {}) {
  const json* v = member(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

bool flag_at(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v && v->is_boolean() && v->get<bool>();
}

}  // namespace

std::optional<std::int64_t> read_integer(const json& value) {
  // `is_number_integer` is also true for unsigned values, hence the second test. The parser stores
  // non-negative integers as unsigned, so -5 is read here and 7 in the branch below.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // 9223372036854775807 still fits; one more gives nothing rather than a negative number.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<std::string> account_puuid(const json& answer) {
  const json* v = member(answer, "puuid");
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

void read_league_entries(const json& answer, stats::PlayerStats& player) {
  if (!answer.is_array()) return;
  for (const auto& entry : answer) {
    const json* queue = member(entry, "queueType");
    // `get_ref` throws on a value of another type, so the string test has to come first.
    if (!queue || !queue->is_string() || queue->get_ref<const std::string&>() != "RANKED_SOLO_5x5") continue;
    player.tier = text_at(entry, "tier", "UNRANKED");
    player.rank = text_at(entry, "rank");
    player.lp = int32_at(entry, "leaguePoints");
    player.wins = int32_at(entry, "wins");
    player.losses = int32_at(entry, "losses");
    return;
  }
}

void read_top_mastery(const json& answer, stats::PlayerStats& player) {
  if (!answer.is_array()) return;
  // An empty array leaves level and points untouched, yet the champion list below is still
  // replaced with an empty one.
  if (!answer.empty()) {
    player.masteryLevel = int32_at(answer.front(), "championLevel");
    player.masteryPoints = integer_at(answer.front(), "championPoints");
  }
  player.topMasteryChampions = mastery_champion_ids(answer);
}

std::vector<std::string> mastery_champion_ids(const json& entries) {
  std::vector<std::string> ids;
  if (!entries.is_array()) return ids;
  for (const auto& entry : entries) {
    const json* id = member(entry, "championId");
    // Unreadable ids are skipped, so the result can be shorter than `entries` and its positions
    // need not match.
    if (auto n = id ? read_integer(*id) : std::nullopt) ids.push_back(std::to_string(*n));
  }
  return ids;
}

std::optional<stats::MatchStats> parse_match_participant(const json& match, std::string_view puuid) {
  const json* info = member(match, "info");
  // Each lookup is guarded by the one before, so a missing "info" ends in the same empty result as
  // a missing list.
  const json* participants = info ? member(*info, "participants") : nullptr;
  if (!participants || !participants->is_array()) return std::nullopt;

  const json* me = nullptr;
  for (const auto& p : *participants) {
    const json* id = member(p, "puuid");
    if (id && id->is_string() && id->get_ref<const std::string&>() == puuid) {
      me = &p;
      break;
    }
  }
  if (!me) return std::nullopt;

  // The kills of the participant's team; participants without an integer
  // "teamId" count as one team of their own.
  auto team_of = [](const json& p) {
    const json* t = member(p, "teamId");
    return t ? read_integer(*t) : std::nullopt;
  };
  // Two empty optionals compare equal, which is what groups the participants without a team id.
  const auto my_team = team_of(*me);
  double team_kills = 0;
  for (const auto& p : *participants)
    if (team_of(p) == my_team) team_kills += static_cast<double>(integer_at(p, "kills"));

  const std::int64_t kills = integer_at(*me, "kills");
  const std::int64_t assists = integer_at(*me, "assists");

  // Before patch 11.20 the answer gave the game's length in milliseconds;
  // those answers are the ones without "gameEndTimestamp".
  std::int64_t duration = integer_at(*info, "gameDuration");
  // The division drops the remainder: 1,799,999 becomes 1799. Presence alone decides, so a null
  // "gameEndTimestamp" also leaves the value undivided.
  if (!member(*info, "gameEndTimestamp")) duration /= 1000;

  // Summed with wrap-around: only the low 32 bits are kept.
  const auto cs = static_cast<std::uint64_t>(integer_at(*me, "totalMinionsKilled")) +
                  static_cast<std::uint64_t>(integer_at(*me, "neutralMinionsKilled"));

  stats::MatchStats m;
  m.champion = text_at(*me, "championName");
  m.kills = low32(kills);
  m.deaths = int32_at(*me, "deaths");
  m.assists = low32(assists);
  m.win = flag_at(*me, "win");
  m.position = text_at(*me, "teamPosition");
  m.gameDuration = low32(duration);
  m.cs = low32(static_cast<std::int64_t>(cs));
  m.damageToChampions = integer_at(*me, "totalDamageDealtToChampions");
  // A fraction, not a percentage: 5 kills and 7 assists with 20 team kills give 0.6. A team
  // without kills gives 0.0 instead of a division by zero. The full 64-bit counts are used here,
  // converted before adding so that the sum cannot overflow.
  m.killParticipation = team_kills > 0 ? (static_cast<double>(kills) + static_cast<double>(assists)) / team_kills : 0.0;
  m.firstBlood = flag_at(*me, "firstBloodKill");
  m.pentaKills = int32_at(*me, "pentaKills");
  m.visionScore = int32_at(*me, "visionScore");
  m.goldEarned = integer_at(*me, "goldEarned");
  return m;
}

}  // namespace byok::riot
