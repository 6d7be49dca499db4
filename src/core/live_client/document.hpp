#pragma once

// Reading the game's "allgamedata" document without trusting its shape.
//
// Every accessor here takes whatever JSON value it is given (an object, an
// array, a number, null, ...) and answers "nothing" where the value is not
// what was asked for; none of them throws. The reader of this module and the
// alert rules both stand on them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace live_client {

using json = nlohmann::json;

// The member `key` of `object`; null when `object` is not an object or has
// no such member.
const json* member(const json* object, std::string_view key);
inline const json* member(const json& object, std::string_view key) { return member(&object, key); }

// The text of `v`; null when `v` is missing or not a JSON string.
inline const std::string* text(const json* v) {
  return v && v->is_string() ? v->get_ptr<const std::string*>() : nullptr;
}

// The text of `v`, or the empty text.
inline std::string_view text_or_empty(const json* v) {
  const std::string* t = text(v);
  return t ? std::string_view(*t) : std::string_view();
}

// A JSON integer within the signed 64-bit range (non-negative integers parse
// as unsigned and count up to INT64_MAX). Floating-point numbers, texts and
// everything else give nothing.
std::optional<std::int64_t> whole_number(const json* v);

// A JSON integer that is not negative (any unsigned 64-bit value).
std::optional<std::uint64_t> non_negative_integer(const json* v);

// Any JSON number as a double.
std::optional<double> number(const json* v);

// The array `v`; null when it is missing or not an array.
inline const json* array(const json* v) { return v && v->is_array() ? v : nullptr; }

// `position` with exactly "SUPPORT" as "UTILITY" and exactly "MIDDLE" as
// "MID"; every other text unchanged.
std::string_view normalize_position(std::string_view position);

// `s` split at its first '#': (before, after); without '#': (s, "").
std::pair<std::string_view, std::string_view> split_at_hash(std::string_view s);

// The Riot-ID members of a player object as the game has named them over
// the years: the game name is "riotIdGameName" when that key is present,
// else "gameName"; the tag is the first present key of "riotIdTagLine",
// "riotIdTagline", "tagLine". A present key decides even when its value is
// not a text. Members that are absent are null.
struct riot_id_members {
  const json* game_name = nullptr;
  const json* tag = nullptr;
};
riot_id_members riot_id_of(const json& player);

}  // namespace live_client
