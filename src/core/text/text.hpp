#pragma once

// Text helpers shared by every module: UTF-8 checks and counts, Unicode white
// space, locale-independent lower-casing (ICU, root locale) and ASCII
// case-insensitive comparison. Everything here is pure and never fails;
// ill-formed UTF-8 is handled as each function says.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// ---- ASCII ---------------------------------------------------------------

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal when only the case of ASCII letters differs.
constexpr bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// ---- UTF-8 ---------------------------------------------------------------

bool is_valid_utf8(std::string_view utf8);

// `utf8` with each ill-formed sequence replaced by U+FFFD.
std::string make_valid_utf8(std::string_view utf8);

// The number of code points; each ill-formed sequence counts as one.
std::size_t code_points(std::string_view utf8);

// The length in UTF-16 code units; each ill-formed sequence counts as one.
std::size_t utf16_length(std::string_view utf8);

// ---- Unicode -------------------------------------------------------------

// The Unicode White_Space property: ASCII tab, line breaks and space, U+0085,
// U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// `utf8` without leading and trailing White_Space characters.
std::string_view trim(std::string_view utf8);

// True when `utf8` holds nothing but White_Space characters (or nothing).
bool is_blank(std::string_view utf8);

// Full Unicode lower-case mapping (one character may become several), root
// locale. Ill-formed text comes back unchanged.
std::string to_lower(std::string_view utf8);

// The parts with `separator` between each two.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace text
