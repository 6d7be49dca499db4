/*
 * Runs two tables of cases through the region lookups and the path-segment encoder. The first
 * table checks the platform and cluster found for a region, and also the exact text written to
 * stderr while looking them up. The second compares the encoder's output byte for byte. Each row
 * type carries the name its test is registered under and a PrintTo that googletest uses to show
 * the row when it fails.
 */
#include "byok/riot_routing.hpp"

#include <algorithm>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "text/text.hpp"

namespace {

using byok::riot::cluster_for_region;
using byok::riot::encode_path_segment;
using byok::riot::platform_for_region;

struct route_case {
  const char* name;
  std::string region;
  std::string platform;
  std::string cluster;
  bool known;
};

// The quotes make blanks visible, so " kr" and "na1 " can be told apart from the accepted
// spellings.
void PrintTo(const route_case& c, std::ostream* os) { *os << '"' << c.region << '"'; }

class RegionRouting : public testing::TestWithParam<route_case> {};

TEST_P(RegionRouting, MapsToPlatformAndClusterWarningOnEveryUnknownLookup) {
  const auto& c = GetParam();
  // The region stands in the message exactly as passed in, and the line break is part of the
  // comparison.
  const std::string platform_line = "[바노롤] 미인식 region \"" + c.region + "\" — platform 폴백(kr) 사용\n";
  const std::string cluster_line = "[바노롤] 미인식 region \"" + c.region + "\" — cluster 폴백(asia) 사용\n";

  testing::internal::CaptureStderr();
  EXPECT_EQ(platform_for_region(c.region), c.platform);
  EXPECT_EQ(cluster_for_region(c.region), c.cluster);
  // The platform is looked up a second time to show that a warning is repeated, not given once per
  // region. An unknown region must therefore write three lines in call order: platform, cluster,
  // platform.
  EXPECT_EQ(platform_for_region(c.region), c.platform);
  const std::string written = testing::internal::GetCapturedStderr();

  EXPECT_EQ(written, c.known ? "" : platform_line + cluster_line + platform_line);
}

// Matching is exact, without case folding or trimming. The accepted spellings are not simply the
// platform codes: "jp1", "na1" and "euw1" are known, yet "eun1" falls back to kr/asia although
// "eune" maps to it.
INSTANTIATE_TEST_SUITE_P(
    Table, RegionRouting,
    testing::Values(
        route_case{"kr", "kr", "kr", "asia", true}, route_case{"jp", "jp", "jp1", "asia", true},
        route_case{"jp1", "jp1", "jp1", "asia", true}, route_case{"na", "na", "na1", "americas", true},
        route_case{"na1", "na1", "na1", "americas", true}, route_case{"euw", "euw", "euw1", "europe", true},
        route_case{"euw1", "euw1", "euw1", "europe", true}, route_case{"eune", "eune", "eun1", "europe", true},
        route_case{"upper_case", "KR", "kr", "asia", false}, route_case{"upper_case_na1", "NA1", "kr", "asia", false},
        route_case{"leading_blank", " kr", "kr", "asia", false},
        route_case{"trailing_blank", "na1 ", "kr", "asia", false}, route_case{"empty", "", "kr", "asia", false},
        route_case{"platform_code_not_a_setting", "eun1", "kr", "asia", false},
        route_case{"unknown", "br1", "kr", "asia", false}),
    [](const testing::TestParamInfo<route_case>& i) { return std::string(i.param.name); });

struct encode_case {
  const char* name;
  std::string in;
  std::string out;
};

// Control bytes and bytes outside UTF-8 as \xHH, so the test name stays readable.
void PrintTo(const encode_case& c, std::ostream* os) {
  // Where char is signed, bytes from 0x80 up are negative, so without the ch >= 0 test Hangul
  // would count as control bytes.
  const bool plain =
      text::is_valid_utf8(c.in) && std::none_of(c.in.begin(), c.in.end(), [](char ch) { return ch >= 0 && ch < 0x20; });
  *os << '"';
  for (const char ch : c.in) {
    // The choice holds for the whole string: one control byte turns "a\0b" into \x61\x00\x62.
    if (plain) {
      *os << ch;
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      // Made unsigned before the shift, because a negative char would index outside the hex table.
      const auto b = static_cast<unsigned char>(ch);
      *os << "\\x" << hex[b >> 4] << hex[b & 0xF];
    }
  }
  *os << "\" -> \"" << c.out << '"';
}

class PathSegment : public testing::TestWithParam<encode_case> {};

TEST_P(PathSegment, KeepsUnreservedBytesAndEncodesTheRest) {
  EXPECT_EQ(encode_path_segment(GetParam().in), GetParam().out);
}

// Inputs with odd bytes pass their length explicitly, since a plain literal would end at the NUL
// and "a\0b" would become "a". Encoding goes by UTF-8 byte: "가" is EA B0 80 and gives three
// escapes. Dots are unreserved, so ".." comes out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, PathSegment,
    testing::Values(encode_case{"empty", "", ""}, encode_case{"letters_and_digits", "KR1", "KR1"},
                    encode_case{"unreserved_marks", "a-b.c_d~e", "a-b.c_d~e"},
                    encode_case{"space", "Hide on", "Hide%20on"}, encode_case{"hangul_syllable", "가", "%EA%B0%80"},
                    encode_case{"hangul_name", "페이커", "%ED%8E%98%EC%9D%B4%EC%BB%A4"},
                    encode_case{"path_and_query_breakers", "a/b?c#d%e", "a%2Fb%3Fc%23d%25e"},
                    encode_case{"dot_segment", "..", ".."},
                    encode_case{"plus_and_ampersand", "a+b&c=d", "a%2Bb%26c%3Dd"},
                    encode_case{"upper_case_hex_for_high_bytes", std::string("\xff\x7f\x01", 3), "%FF%7F%01"},
                    encode_case{"nul_byte", std::string("a\0b", 3), "a%00b"}),
    [](const testing::TestParamInfo<encode_case>& i) { return std::string(i.param.name); });

}  // namespace
