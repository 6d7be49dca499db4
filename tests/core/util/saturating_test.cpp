/*
 * Checks the conversions from double to 64-bit integers and the sums and differences that stop at
 * the type's ends instead of overflowing.
 */
#include "util/saturating.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr auto max = std::numeric_limits<std::int64_t>::max();
constexpr auto min = std::numeric_limits<std::int64_t>::min();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(SaturatingTrunc, CutsTheFractionAndStopsAtTheEnds) {
  EXPECT_EQ(util::saturating_trunc(612.4 * 1000), 612400);
  EXPECT_EQ(util::saturating_trunc(-2.9), -2);
  EXPECT_EQ(util::saturating_trunc(std::nan("")), 0);
  EXPECT_EQ(util::saturating_trunc(inf), max);
  EXPECT_EQ(util::saturating_trunc(-inf), min);
  // max is 2^63 - 1, which no double can hold; converted to double it becomes 2^63, so a plain
  // "greater than max" test would let this value through. The next double below is 1024 less.
  EXPECT_EQ(util::saturating_trunc(9223372036854775808.0), max);                  // 2^63
  EXPECT_EQ(util::saturating_trunc(9223372036854774784.0), 9223372036854774784);  // the last double below
  EXPECT_EQ(util::saturating_trunc(-9223372036854775808.0), min);                 // -2^63 fits
  EXPECT_EQ(util::saturating_trunc(-1e300), min);
}

TEST(SaturatingRound, HalvesAwayFromZero) {
  EXPECT_EQ(util::saturating_round(59.5), 60);
  EXPECT_EQ(util::saturating_round(59.4), 59);
  // Rounding halves to even would give 0 here.
  EXPECT_EQ(util::saturating_round(-0.5), -1);
  EXPECT_EQ(util::saturating_round(1e300), max);
  EXPECT_EQ(util::saturating_round(std::nan("")), 0);
}

TEST(SaturatingArithmetic, StopsAtTheEnds) {
  EXPECT_EQ(util::saturating_add(max, 1), max);
  EXPECT_EQ(util::saturating_add(min, -1), min);
  EXPECT_EQ(util::saturating_add(max, min), -1);
  EXPECT_EQ(util::saturating_sub(min, 1), min);
  EXPECT_EQ(util::saturating_sub(max, -1), max);
  // The true result is 2^63, one above max; negating min first would itself overflow.
  EXPECT_EQ(util::saturating_sub(0, min), max);
  EXPECT_EQ(util::saturating_sub(5, 7), -2);
}

}  // namespace
