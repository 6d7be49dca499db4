/*
 * Lenient look-ups on a parsed JSON document. Each look-up passes a null pointer through as
 * "nothing", so calls can be nested along a path and only the end needs a check. Results are
 * pointers or views into the argument, not copies, and last only as long as it does.
 */
#include "live_client/document.hpp"

#include <limits>

namespace live_client {

const json* member(const json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  const auto& members = object->get_ref<const json::object_t&>();
  auto it = members.find(key);
  return it != members.end() ? &it->second : nullptr;
}

std::optional<std::int64_t> whole_number(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
  // The library's is_number_integer() is true for unsigned values too, hence the exclusion above;
  // a value over INT64_MAX gives nothing instead of wrapping negative.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> non_negative_integer(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // Parsed non-negative numbers are unsigned, but a value built in code from an int is signed and
  // may still qualify.
  if (v->is_number_integer()) {
    auto i = v->get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<double> number(const json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::string_view normalize_position(std::string_view position) {
  if (position == "SUPPORT") return "UTILITY";
  if (position == "MIDDLE") return "MID";
  return position;
}

std::pair<std::string_view, std::string_view> split_at_hash(std::string_view s) {
  auto hash = s.find('#');
  if (hash == std::string_view::npos) return {s, {}};
  // "a#b#c" gives ("a", "b#c").
  return {s.substr(0, hash), s.substr(hash + 1)};
}

riot_id_members riot_id_of(const json& player) {
  riot_id_members m;
  m.game_name = member(player, "riotIdGameName");
  if (!m.game_name) m.game_name = member(player, "gameName");
  for (std::string_view key : {"riotIdTagLine", "riotIdTagline", "tagLine"})
    if ((m.tag = member(player, key))) break;
  return m;
}

}  // namespace live_client
