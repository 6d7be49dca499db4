/*
 * Checks, counts, trims, lower-cases and joins text. The UTF-8 checks, counts and trim share one
 * walker, for_each_code_point, which hands each character's byte range and code point to a lambda;
 * when it returns false nothing was visited, and the caller picks its own fallback. to_lower uses
 * ICU's case mapping instead and checks the size limit itself.
 */
#include "text/text.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace text {

namespace {

// Calls `f(start, end, code_point)` for each character of `utf8`, with a
// negative code point for each ill-formed byte sequence. Texts of 2 GiB and
// more are beyond ICU's index type and are not walked.
template <class F>
bool for_each_code_point(std::string_view utf8, F&& f) {
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(utf8.size());
  for (std::int32_t i = 0; i < length;) {
    // U8_NEXT moves i past the character, so its start is kept first.
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    f(start, i, c);
  }
  return true;
}

}  // namespace

bool is_valid_utf8(std::string_view utf8) {
  bool valid = true;
  if (!for_each_code_point(utf8, [&](std::int32_t, std::int32_t, UChar32 c) { valid = valid && c >= 0; })) return false;
  return valid;
}

std::string make_valid_utf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const bool walked = for_each_code_point(utf8, [&](std::int32_t start, std::int32_t next, UChar32 c) {
    if (c >= 0)
      out.append(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(next - start)));
    else
      out += "\xEF\xBF\xBD";
  });
  // Text too long to walk is returned as it is, unchecked.
  if (!walked) return std::string(utf8);
  return out;
}

std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  // The fallback is the byte count, which the number of code points cannot exceed.
  if (!for_each_code_point(utf8, [&](std::int32_t, std::int32_t, UChar32) { ++n; })) return utf8.size();
  return n;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  // U+1F600 lies above 0xffff and takes a surrogate pair, so it adds 2; the negative value of an
  // ill-formed sequence adds 1.
  if (!for_each_code_point(utf8, [&](std::int32_t, std::int32_t, UChar32 c) { units += c > 0xffff ? 2 : 1; }))
    return utf8.size();
  return units;
}

// The range check comes first so that a value beyond Unicode never reaches the signed cast.
bool is_white_space(char32_t c) { return c <= 0x10ffff && u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim(std::string_view utf8) {
  // One pass: where the first character outside White_Space starts and
  // where the last one ends.
  std::int32_t begin = -1;
  // One past the last kept character: " a b " gives begin 1 and end 4, hence "a b".
  std::int32_t end = 0;
  const bool walked = for_each_code_point(utf8, [&](std::int32_t start, std::int32_t next, UChar32 c) {
    // An ill-formed sequence counts as content and is kept.
    if (c < 0 || !u_isUWhiteSpace(c)) {
      if (begin < 0) begin = start;
      end = next;
    }
  });
  if (!walked) return utf8;
  if (begin < 0) return utf8.substr(0, 0);
  return utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool is_blank(std::string_view utf8) { return trim(utf8).empty(); }

std::string to_lower(std::string_view utf8) {
  std::string out;
  // Pure ASCII needs no ICU and keeps its length, so it is changed in place.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.assign(utf8);
    for (char& c : out) c = ascii_lower(c);
    return out;
  }
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX)) return std::string(utf8);
  out.reserve(utf8.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no language-specific rules (no Turkish dotless i).
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr,
                            status);
  // After a failure out may hold a partial result, so the original text is returned.
  if (U_FAILURE(status)) return std::string(utf8);
  return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // An empty part still gets its separator: "a", "" and "b" joined with "," give "a,,b".
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace text
