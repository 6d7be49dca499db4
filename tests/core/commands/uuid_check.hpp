/*
 * Compares text with the fixed layout of a random UUID, one character at a time and without
 * decoding it.
 */
#pragma once

#include <cstddef>
#include <string_view>

namespace test_support {

// 36 characters: lower-case hex in groups of 8-4-4-4-12, version 4, RFC variant.
inline bool is_uuid_v4(std::string_view s) {
  // Size goes first, so reading s[14] and s[19] stays in range.
  if (s.size() != 36 || s[14] != '4' || std::string_view("89ab").find(s[19]) == std::string_view::npos) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (s[i] == '-')) return false;
    if (!dash && std::string_view("0123456789abcdef").find(s[i]) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace test_support
