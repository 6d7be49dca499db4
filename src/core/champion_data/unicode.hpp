#pragma once

// Locale-independent Unicode text helpers (ICU, root locale), for matching
// names typed by the user against names from Data Dragon.

#include <string>
#include <string_view>

namespace unicode {

// Full Unicode lower-case mapping of UTF-8 text (one character may become
// several). Ill-formed bytes pass through unchanged.
std::string to_lower(std::string_view utf8);

// `utf8` without leading and trailing characters of the Unicode White_Space
// property (tab, line breaks, no-break space, ideographic space, ...).
std::string_view trim(std::string_view utf8);

}  // namespace unicode
