/*
 * Interprets the client's messages without doing any networking. A message goes through phase_of,
 * and the phase it yields goes to advance, which compares it with the caller's last phase and
 * answers with an action. The only state is that caller-owned string, so one string must be
 * carried through the whole event stream. Session bodies are handled separately for their game id.
 */
#include "lcu/gameflow.hpp"

#include <cstdint>
#include <limits>
#include <utility>

#include "json_value/record.hpp"

namespace lcu::gameflow {

namespace {

using json = nlohmann::json;

constexpr std::string_view phase_uri = "/lol-gameflow/v1/gameflow-phase";

// The member `key` of `v` when `v` is an object holding it, else null.
const json* member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  const auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

}  // namespace

json parse_json(std::string_view text) { return json_value::parse_or_discarded(text); }

std::optional<std::string> phase_of(std::string_view message) {
  const json doc = parse_json(message);
  // A discarded parse result is not an array and leaves here too. The size check must precede
  // doc[1] and doc[2], as indexing a const array past its end is undefined.
  if (!doc.is_array() || doc.size() < 3) return std::nullopt;
  if (!doc[1].is_string() || doc[1].get_ref<const std::string&>() != "OnJsonApiEvent") return std::nullopt;
  const json* uri = member(doc[2], "uri");
  if (!uri || !uri->is_string() || uri->get_ref<const std::string&>() != phase_uri) return std::nullopt;
  const json* data = member(doc[2], "data");
  // An empty text is still a phase, unlike nullopt: passed to advance it replaces the last phase,
  // so a following "InProgress" counts as a new game start.
  return data && data->is_string() ? data->get<std::string>() : std::string();
}

// Going from "ChampSelect" straight to "InProgress" gives game_start, while "GameStart" then
// "InProgress" gives it once. Each change among the three end phases gives game_end again, so one
// game can report it several times.
action advance(std::string& last_phase, std::string phase) {
  if (phase == last_phase) return action::none;
  const std::string previous = std::exchange(last_phase, std::move(phase));
  const std::string& now = last_phase;
  if (now == "ChampSelect") return action::champ_select;
  if (now == "GameStart") return action::game_start;
  if (now == "InProgress")
    return previous == "GameStart" || previous == "InProgress" ? action::none : action::game_start;
  if (now == "WaitingForStats" || now == "PreEndOfGame" || now == "EndOfGame") return action::game_end;
  return action::none;
}

std::optional<std::string> game_id_from_session(std::string_view body) {
  const json doc = parse_json(body);
  const json* data = member(doc, "gameData");
  const json* id = data ? member(*data, "gameId") : nullptr;
  if (!id) return std::nullopt;
  std::int64_t value = 0;
  // Must be tested first, because is_number_integer is also true for unsigned values.
  // 9223372036854775808 is refused here rather than wrapping to a negative id.
  if (id->is_number_unsigned()) {
    const auto u = id->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    value = static_cast<std::int64_t>(u);
  } else if (id->is_number_integer()) {
    value = id->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return std::to_string(value);
}

}  // namespace lcu::gameflow
