#pragma once

// The exact texts of the JSON layer: numbers as written, and the reader's
// error messages. Everything here is pure and cannot fail.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json_value {

using json = nlohmann::json;

// Shortest decimal text that reads back as the same value, with a fraction
// part on whole values and an exponent only for very large or small ones:
// 1.0, 1.15, 0.001, 1e39, 1.5e-7. A 32-bit value is formatted in its own
// precision (1.15f gives "1.15", not "1.149999976158142"). Infinity and NaN
// give "null".
std::string format_f32(float v);
std::string format_f64(double v);

// How a found value is named in an error: null, boolean `true`,
// integer `5`, floating point `5.0`, string "abc", sequence, map.
std::string describe(const json& found);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const json& found, std::string_view expected);
// "invalid value: integer `{n}`, expected {expected}"
std::string invalid_integer(std::int64_t n, std::string_view expected);
std::string invalid_integer(std::uint64_t n, std::string_view expected);
// "invalid length {n}, expected fewer elements in array"
std::string invalid_length(std::size_t n);
// "duplicate field `{key}`"
std::string duplicate_field(std::string_view key);

}  // namespace json_value
