/*
 * Table tests for the text helpers: lower casing, trimming, UTF-8 validation and counting, and
 * comparison without ASCII case. Lower casing and trimming share a row type, and their results are
 * compared byte for byte, so a differently composed but equal-looking text would fail.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

namespace {

struct case_row {
  const char* name;
  std::string input;
  std::string expected;
};

// Stands in the row type's namespace, where GoogleTest looks it up by argument type.
void PrintTo(const case_row& row, std::ostream* os) { *os << row.name; }

class UnicodeLower : public testing::TestWithParam<case_row> {};

TEST_P(UnicodeLower, MapsLikeTheRootLocale) { EXPECT_EQ(text::to_lower(GetParam().input), GetParam().expected); }

// The lambda turns the row's name into the test's suffix, so names must be unique within a table
// and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Texts, UnicodeLower,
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

// A fixture type of its own, although the rows look alike: tables are bound to a fixture, and
// sharing one would run the trimming rows through the lower-casing test too.
class UnicodeTrim : public testing::TestWithParam<case_row> {};

TEST_P(UnicodeTrim, RemovesWhiteSpaceAtBothEnds) { EXPECT_EQ(text::trim(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Texts, UnicodeTrim,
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

namespace {

struct count_row {
  const char* name;
  std::string input;
  bool valid;
  std::size_t code_points;
  // Counted in 16-bit units: a character beyond U+FFFF takes two, so U+1F600 followed by "a" is 2
  // code points but 3 units.
  std::size_t utf16;
};

void PrintTo(const count_row& row, std::ostream* os) { *os << row.name; }

class Utf8Counts : public testing::TestWithParam<count_row> {};

TEST_P(Utf8Counts, CountIllFormedSequencesAsOne) {
  const auto& row = GetParam();
  EXPECT_EQ(text::is_valid_utf8(row.input), row.valid);
  EXPECT_EQ(text::code_points(row.input), row.code_points);
  EXPECT_EQ(text::utf16_length(row.input), row.utf16);
}

// How ill-formed bytes count: EB B0 is the valid start of a three-byte sequence and counts once as
// a whole. ED A0 80 would encode a surrogate; A0 may not follow ED, so no two of the bytes belong
// together and each counts by itself.
INSTANTIATE_TEST_SUITE_P(Texts, Utf8Counts,
                         testing::Values(count_row{"Empty", "", true, 0, 0}, count_row{"Ascii", "abc", true, 3, 3},
                                         count_row{"Hangul", "바노롤", true, 3, 3},
                                         count_row{"OutsideTheBmp", "\U0001F600a", true, 2, 3},
                                         count_row{"LoneContinuation", "a\x80z", false, 3, 3},
                                         count_row{"CutSequence", "\xEB\xB0", false, 1, 1},
                                         count_row{"EncodedSurrogate", "\xED\xA0\x80", false, 3, 3}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextAscii, ComparesAsciiLettersWithoutCase) {
  EXPECT_TRUE(text::iequals("HTTPS", "https"));
  EXPECT_TRUE(text::iequals("", ""));
  EXPECT_FALSE(text::iequals("https", "http"));
  // Only ASCII letters fold: the rest must match byte for byte.
  EXPECT_FALSE(text::iequals("\u00C9", "\u00E9"));
  // Blank goes by Unicode white space, the ideographic space included, unlike the ASCII-only
  // comparison above.
  EXPECT_TRUE(text::is_blank(" \u3000\t"));
  EXPECT_FALSE(text::is_blank(" a "));
}

}  // namespace
