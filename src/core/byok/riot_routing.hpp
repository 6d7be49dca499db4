#pragma once

// Where a Riot Games Web API request goes: the routing value of a region
// setting, and the percent-encoding of every value placed in a request path.

#include <string>
#include <string_view>

namespace byok::riot {

// Region setting -> platform host ("kr", "jp1", "na1", "euw1", "eun1"): league
// and mastery data. Exact, case-sensitive match on the whole value; any other
// value gives "kr" and writes a warning line to stderr, on every call.
std::string platform_for_region(std::string_view region);

// Region setting -> regional cluster ("asia", "americas", "europe"): accounts
// and matches. Any other value gives "asia", with a warning line on every call.
std::string cluster_for_region(std::string_view region);

// RFC 3986 unreserved bytes (A-Z a-z 0-9 - . _ ~) stay; every other byte of
// the UTF-8 text becomes %XX in upper-case hex: "가" -> "%EA%B0%80".
std::string encode_path_segment(std::string_view segment);

}  // namespace byok::riot
