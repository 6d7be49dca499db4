/*
 * Checks the small helpers around the client that need no network: the text and error for a status
 * code, the test for allowed header values, and the splitting of a URL. The first and third run as
 * tables, where a row gives a name, an input and the expected result.
 */
#include "http/status.hpp"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "http/client.hpp"

namespace {

// The code is a long, as the table also holds values that are no HTTP status, such as 1200 and -1.
// The name becomes part of the test's name and must be unique.
struct status_row {
  const char* name;
  long code;
  std::string text;
};
void PrintTo(const status_row& row, std::ostream* os) { *os << row.name; }

class StatusText : public testing::TestWithParam<status_row> {};

TEST_P(StatusText, IsTheCodeAndTheStandardReason) { EXPECT_EQ(http::status_text(GetParam().code), GetParam().text); }

// A code without a known reason keeps its number and gets a fixed placeholder. It does not borrow
// the text of its class: 299 is not shown as "OK", nor 529 as a server error.
INSTANTIATE_TEST_SUITE_P(Codes, StatusText,
                         testing::Values(status_row{"Ok", 200, "200 OK"}, status_row{"Found", 302, "302 Found"},
                                         status_row{"NotFound", 404, "404 Not Found"},
                                         status_row{"PaymentRequired", 402, "402 Payment Required"},
                                         status_row{"TooManyRequests", 429, "429 Too Many Requests"},
                                         status_row{"InternalServerError", 500, "500 Internal Server Error"},
                                         status_row{"ServiceUnavailable", 503, "503 Service Unavailable"},
                                         status_row{"Overloaded", 529, "529 <unknown status code>"},
                                         status_row{"UnusedSuccessCode", 299, "299 <unknown status code>"},
                                         status_row{"Zero", 0, "0 <unknown status code>"},
                                         status_row{"BeyondThreeDigits", 1200, "1200 <unknown status code>"},
                                         status_row{"Negative", -1, "-1 <unknown status code>"}),
                         [](const auto& row) { return std::string(row.param.name); });

// The message is a Korean prefix, meaning "server response", followed by the same text that
// status_text gives for the code.
TEST(StatusError, NamesTheStatusInTheProgramsWords) {
  auto e = http::status_error(401);
  EXPECT_EQ(e.kind, http::error_kind::status);
  EXPECT_EQ(e.message, "서버 응답 401 Unauthorized");
}

// The value is a std::string, not a character pointer, so that it can contain a zero byte.
struct header_row {
  const char* name;
  std::string value;
  bool valid;
};
void PrintTo(const header_row& row, std::ostream* os) { *os << row.name; }

class HeaderValue : public testing::TestWithParam<header_row> {};

// Bytes below 0x20 are refused except for the tab, and so is 0x7f. Bytes above that pass, which
// lets UTF-8 text through, and an empty value is allowed.
TEST_P(HeaderValue, RefusesControlCharactersOtherThanTab) {
  EXPECT_EQ(http::valid_header_value(GetParam().value), GetParam().valid);
}

// The zero byte row passes its length of 3 explicitly. Built from the literal alone, the string
// would end at the zero and be just "a", which is valid.
INSTANTIATE_TEST_SUITE_P(Values, HeaderValue,
                         testing::Values(header_row{"Token", "Bearer abc.DEF-123_~+/=", true},
                                         header_row{"Empty", "", true}, header_row{"Tab", "a\tb", true},
                                         header_row{"Utf8", "한국어", true}, header_row{"LineFeed", "a\nb", false},
                                         header_row{"CarriageReturn", "a\rb", false},
                                         header_row{"Nul", std::string("a\0b", 3), false},
                                         header_row{"Escape", "a\x1b[0m", false}, header_row{"Delete", "a\x7f", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// The scheme comes back in lower case, and the host without user, port or path.
TEST(SplitUrl, GivesSchemeAndHostAsTheClientReadsThem) {
  auto p = http::split_url("HTTP://user@127.0.0.1:8080/path?q=1");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scheme, "http");
  EXPECT_EQ(p->host, "127.0.0.1");
  // What stands before the @ is user information even when it looks like an address, so the host
  // is example.com and not 127.0.0.1.
  p = http::split_url("http://127.0.0.1@example.com/");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->host, "example.com");
  // The brackets stay part of an IPv6 host, which keeps the colons of the address apart from the
  // one before the port.
  p = http::split_url("https://[::1]:9/");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->host, "[::1]");
  EXPECT_FALSE(http::split_url("not a url"));
  EXPECT_FALSE(http::split_url(""));
}

}  // namespace
