/*
 * Checks lower-casing and trimming of UTF-8 text with one table of inputs and expected results for
 * each. The cases go beyond ASCII, where a byte-wise or locale-dependent version would give
 * different results.
 */
#include "champion_data/unicode.hpp"

#include <gtest/gtest.h>

namespace {

// Shared by both suites; name also becomes the test's name, so it has to be unique within its
// table.
struct case_row {
  const char* name;
  std::string input;
  std::string expected;
};

void PrintTo(const case_row& row, std::ostream* os) { *os << row.name; }

class UnicodeLower : public testing::TestWithParam<case_row> {};

TEST_P(UnicodeLower, MapsLikeTheRootLocale) { EXPECT_EQ(unicode::to_lower(GetParam().input), GetParam().expected); }

// Hangul has no case and must pass through untouched, while full-width and Greek capitals do
// change: U+FF21 becomes U+FF41.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnicodeLower,
    testing::Values(case_row{"Ascii", "TwistedFate B. F.", "twistedfate b. f."},
                    case_row{"HangulUnchanged", "존야의 모래시계", "존야의 모래시계"},
                    case_row{"MixedHangulAndLatin", "Rabadon의 죽음모자", "rabadon의 죽음모자"},
                    // Full mapping: one character becomes two (i + combining dot).
                    case_row{"DottedCapitalI", "\u0130", "i\u0307"},
                    // Root locale: no Turkish dotless i for a plain I.
                    case_row{"PlainCapitalI", "I", "i"},
                    case_row{"FullWidthLatin", "\uFF21\uFF22", "\uFF41\uFF42"},
                    case_row{"Greek", "\u039B\u0395\u0395", "\u03BB\u03B5\u03B5"}),
    [](const auto& row) { return std::string(row.param.name); });

// A class of its own, so that the trim table does not also run through the lower-case test.
class UnicodeTrim : public testing::TestWithParam<case_row> {};

TEST_P(UnicodeTrim, RemovesWhiteSpaceAtBothEnds) { EXPECT_EQ(unicode::trim(GetParam().input), GetParam().expected); }

// U+00A0 takes two bytes in UTF-8 and U+3000 three, so trimming has to remove whole characters.
INSTANTIATE_TEST_SUITE_P(
    Texts, UnicodeTrim,
    testing::Values(case_row{"Nothing", "검", "검"}, case_row{"Empty", "", ""},
                    case_row{"SpacesOnly", "   ", ""},
                    case_row{"TabsAndLineBreaks", "\t\r\n 존야 \n", "존야"},
                    case_row{"NoBreakSpace", "\u00A0존야\u00A0", "존야"},
                    case_row{"IdeographicSpace", "\u3000존야\u3000", "존야"},
                    case_row{"InnerSpaceKept", " 존야의  모래 ", "존야의  모래"},
                    // U+200B is not White_Space.
                    case_row{"ZeroWidthSpaceKept", "\u200B존야", "\u200B존야"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
