/*
 * Checks the base64 decoder against a table and the encoder against fixed texts and round trips.
 * Each row pairs a text with its bytes or with nullopt, so one comparison covers both results and
 * refusals.
 */
#include "text/base64.hpp"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct base64_row {
  const char* name;
  // A std::string, not a C string, so that a row can carry a NUL byte with an explicit length.
  std::string encoded;
  std::optional<std::string> decoded;  // none: refused
};
void PrintTo(const base64_row& row, std::ostream* os) { *os << row.name; }

class Base64Decode : public testing::TestWithParam<base64_row> {};

TEST_P(Base64Decode, AcceptsOnlyCanonicalPaddedText) {
  // An empty string and nullopt compare unequal, so the empty text must decode to no bytes rather
  // than be refused.
  EXPECT_EQ(text::base64_decode(GetParam().encoded), GetParam().decoded);
}

// The rows with unused bits: "f" leaves four spare bits in its second character, zero in "g"
// (100000) but not in "h" (100001). "fo" leaves two, zero in "8" (111100) but not in "9" (111101).
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64Decode,
    testing::Values(
        // RFC 4648's test vectors.
        base64_row{"Empty", "", ""}, base64_row{"OneByte", "Zg==", "f"}, base64_row{"TwoBytes", "Zm8=", "fo"},
        base64_row{"ThreeBytes", "Zm9v", "foo"}, base64_row{"FourBytes", "Zm9vYg==", "foob"},
        base64_row{"FiveBytes", "Zm9vYmE=", "fooba"}, base64_row{"SixBytes", "Zm9vYmFy", "foobar"},
        base64_row{"PlusAndSlash", "+/+/", std::string("\xfb\xff\xbf", 3)},
        base64_row{"AllBitsOfABinaryByte", "AP8=", std::string("\x00\xff", 2)},
        base64_row{"MissingPadding", "Zg", std::nullopt}, base64_row{"ShortPadding", "Zg=", std::nullopt},
        base64_row{"ThreePaddingCharacters", "Z===", std::nullopt}, base64_row{"OnlyPadding", "====", std::nullopt},
        base64_row{"PaddingInTheMiddle", "Zg==Zg==", std::nullopt},
        base64_row{"PaddingInsideAGroup", "Z=g=", std::nullopt},
        base64_row{"UnusedBitsSetAfterOneByte", "Zh==", std::nullopt},
        base64_row{"UnusedBitsSetAfterTwoBytes", "Zm9=", std::nullopt},
        base64_row{"BlankInside", "Zm9v YmFy", std::nullopt}, base64_row{"LineBreakAtEnd", "Zm9v\n", std::nullopt},
        base64_row{"LineBreakInside", "Zm9v\r\nYmFy", std::nullopt},
        base64_row{"UrlSafeAlphabet", "-_-_", std::nullopt},
        base64_row{"NulByte", std::string("Zm9\0", 4), std::nullopt},
        base64_row{"NonAscii", "Zm9v가A", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Base64Encode, WritesPaddedStandardBase64ThatDecodesBack) {
  EXPECT_EQ(text::base64_encode(""), "");
  EXPECT_EQ(text::base64_encode("f"), "Zg==");
  EXPECT_EQ(text::base64_encode("fo"), "Zm8=");
  EXPECT_EQ(text::base64_encode("foobar"), "Zm9vYmFy");
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The lengths 0, 37, 74 and so on to 222 leave remainders 0, 1 and 2 by three in turn, so every
  // padding form occurs.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const std::string bytes = all.substr(0, n);
    EXPECT_EQ(text::base64_decode(text::base64_encode(bytes)), bytes) << n;
  }
}

}  // namespace
