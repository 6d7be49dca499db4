#pragma once

// Conversions from double to a signed 64-bit integer and integer arithmetic
// that stop at the ends of the range instead of overflowing (a plain cast of
// a huge double is undefined behaviour). Not-a-number converts to 0.

#include <cmath>
#include <cstdint>
#include <limits>

namespace util {

// `x` with its fraction cut off.
constexpr std::int64_t saturating_trunc(double x) {
  constexpr double two_pow_63 = 9223372036854775808.0;
  if (x != x) return 0;  // NaN
  if (x >= two_pow_63) return std::numeric_limits<std::int64_t>::max();
  if (x < -two_pow_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

// `x` rounded to the nearest whole number, halves away from zero.
inline std::int64_t saturating_round(double x) { return saturating_trunc(std::round(x)); }

constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

constexpr std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace util
