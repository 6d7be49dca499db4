/*
 * Lower-cases and trims UTF-8 text with ICU, working on whole characters, not bytes.
 */
#include "champion_data/unicode.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace unicode {

std::string to_lower(std::string_view utf8) {
  std::string out;
  // Pure ASCII needs no ICU call and gives the same result.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.assign(utf8);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  out.reserve(utf8.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific rules (no Turkish dotless i).
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                            status);
  // If ICU reports an error, the text comes back unchanged, not half converted.
  if (U_FAILURE(status)) return std::string(utf8);
  return out;
}

std::string_view trim(std::string_view utf8) {
  // U8_NEXT is used with 32-bit offsets here, so a longer text is returned untrimmed.
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) return utf8;
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  // One pass: where the first character outside White_Space starts and
  // where the last one ends.
  std::int32_t begin = -1;
  std::int32_t end = 0;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // An ill-formed sequence gives a negative c and counts as visible, so it is kept.
    if (c < 0 || !u_isUWhiteSpace(c)) {
      if (begin < 0) begin = start;
      end = i;
    }
  }
  if (begin < 0) return utf8.substr(0, 0);
  // For "  가 " begin is 2 and end is 5, which leaves the three bytes of "가". The view points into
  // the caller's text.
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace unicode
