/*
 * Checks how the League client's lockfile becomes credentials and how the password becomes an
 * Authorization header. parse_lockfile_text splits the text at its colons and gives password,
 * protocol and port, or nothing when a part is unusable. parse_lockfile adds the reading of the
 * file and must neither block nor fail loudly on a path that is not a regular file of modest size.
 * The first two parts are tables of cases without files; the last works in a temporary directory.
 */
#include "lcu/lockfile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using lcu::LcuCredentials;

struct lockfile_case {
  const char* name;
  std::string text;
  // No value means that the whole text is refused; there is no partial result.
  std::optional<LcuCredentials> expected;
};

void PrintTo(const lockfile_case& c, std::ostream* os) { *os << c.name; }

// The order differs from the text, where the port comes before the password: "L:1:80:pw:https" is
// creds("pw", "https", 80).
LcuCredentials creds(std::string password, std::string protocol, std::uint16_t port) {
  return {std::move(password), std::move(protocol), port};
}

class lockfile_text : public ::testing::TestWithParam<lockfile_case> {};

TEST_P(lockfile_text, parses_to_the_expected_credentials) {
  const auto& c = GetParam();
  EXPECT_EQ(lcu::parse_lockfile_text(c.text), c.expected);
}

// Port, password and protocol are the third, fourth and fifth fields; fewer than five fields give
// nothing and later ones are ignored. Blanks are trimmed around the whole text and around the
// protocol, but kept in the password and refused in the port. The port is ASCII digits after at
// most one plus sign, judged by value and not by length: 24 digits that amount to 80 pass, 65536
// does not. The text with a NUL is built with its length, 16, because a plain literal would end at
// the NUL.
INSTANTIATE_TEST_SUITE_P(
    table, lockfile_text,
    ::testing::Values(
        lockfile_case{"plain", "LeagueClient:1234:54321:s3cr3t:https", creds("s3cr3t", "https", 54321)},
        lockfile_case{"line_break_at_the_end", "LeagueClient:1234:54321:pw:https\r\n", creds("pw", "https", 54321)},
        lockfile_case{"unicode_blanks_around_the_whole", "\u3000 LeagueClient:1:80:pw:https \u00a0\n",
                      creds("pw", "https", 80)},
        lockfile_case{"protocol_blanks_trimmed", "L:1:80:pw:  http \t:more", creds("pw", "http", 80)},
        lockfile_case{"password_blanks_kept", "L:1:80: p w :https", creds(" p w ", "https", 80)},
        lockfile_case{"empty_password", "L:1:80::https", creds("", "https", 80)},
        lockfile_case{"empty_protocol", "L:1:80:pw:", creds("pw", "", 80)},
        lockfile_case{"sixth_field_ignored", "L:1:80:pw:https:extra:more", creds("pw", "https", 80)},
        lockfile_case{"colon_in_password_cuts_it", "L:1:80:pa:ss:https", creds("pa", "ss", 80)},
        lockfile_case{"plus_sign", "L:1:+8080:pw:https", creds("pw", "https", 8080)},
        lockfile_case{"leading_zeros", "L:1:065535:pw:https", creds("pw", "https", 65535)},
        lockfile_case{"many_leading_zeros", "L:1:000000000000000000000080:pw:https", creds("pw", "https", 80)},
        lockfile_case{"port_zero", "L:1:0:pw:https", creds("pw", "https", 0)},
        lockfile_case{"port_65536", "L:1:65536:pw:https", std::nullopt},
        lockfile_case{"port_huge", "L:1:99999999999999999999999:pw:https", std::nullopt},
        lockfile_case{"port_negative", "L:1:-1:pw:https", std::nullopt},
        lockfile_case{"port_leading_space", "L:1: 80:pw:https", std::nullopt},
        lockfile_case{"port_trailing_space", "L:1:80 :pw:https", std::nullopt},
        lockfile_case{"port_empty", "L:1::pw:https", std::nullopt},
        lockfile_case{"port_plus_only", "L:1:+:pw:https", std::nullopt},
        lockfile_case{"port_two_plus", "L:1:++80:pw:https", std::nullopt},
        lockfile_case{"port_hex", "L:1:0x50:pw:https", std::nullopt},
        lockfile_case{"port_full_width_digits", "L:1:\uff18\uff10:pw:https", std::nullopt},
        lockfile_case{"four_fields", "L:1:80:pw", std::nullopt}, lockfile_case{"empty", "", std::nullopt},
        lockfile_case{"blank", " \n\t", std::nullopt},
        lockfile_case{"invalid_utf8", "L:1:80:p\xff:https", std::nullopt},
        lockfile_case{"nul_in_password", std::string("L:1:80:p\0w:https", 16),
                      creds(std::string("p\0w", 3), "https", 80)}),
    [](const auto& row) { return std::string(row.param.name); });

struct auth_case {
  const char* name;
  std::string password;
  const char* header;
};

void PrintTo(const auth_case& c, std::ostream* os) { *os << c.name; }

class basic_auth : public ::testing::TestWithParam<auth_case> {};

TEST_P(basic_auth, encodes_riot_and_the_password_in_standard_base64) {
  EXPECT_EQ(lcu::basic_auth(GetParam().password), GetParam().header);
}

// The encoded text is "riot:" and the password, so the padding follows from five bytes plus the
// password's: "pw" makes 7 bytes and two "=", "abc" makes 8 and one. The Korean password counts as
// its 6 UTF-8 bytes. Fifty letters make 55 bytes and 76 characters, long enough to show an encoder
// that breaks lines at 64.
INSTANTIATE_TEST_SUITE_P(
    table, basic_auth,
    ::testing::Values(auth_case{"empty", "", "Basic cmlvdDo="}, auth_case{"two_padding", "pw", "Basic cmlvdDpwdw=="},
                      auth_case{"one_padding", "abc", "Basic cmlvdDphYmM="},
                      auth_case{"colon", "a:b", "Basic cmlvdDphOmI="},
                      auth_case{"korean", "비밀", "Basic cmlvdDrruYTrsIA="},
                      auth_case{"long_without_line_breaks", std::string(50, 'x'),
                                "Basic cmlvdDp4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"
                                "eHh4eHh4eHh4eA=="}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The file itself --------------------------------------------------------

class lockfile_file : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  // The name is the same for each call, so a second write in one test replaces the first file. The
  // stream is closed before the path is returned.
  fs::path write(const std::string& text) {
    const auto p = dir_ / "lockfile";
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_ = test_support::make_temp_dir("lcu-lockfile-");
};

TEST_F(lockfile_file, reads_a_regular_file) {
  EXPECT_EQ(lcu::parse_lockfile(write("LeagueClient:1:2999:pw:https\n")), creds("pw", "https", 2999));
}

TEST_F(lockfile_file, gives_nothing_for_what_is_not_a_readable_regular_file) {
  EXPECT_EQ(lcu::parse_lockfile(dir_ / "missing"), std::nullopt);

  fs::create_directory(dir_ / "folder");
  EXPECT_EQ(lcu::parse_lockfile(dir_ / "folder"), std::nullopt);

  // A link may be made before its target exists. The two point at each other, so opening either
  // ends in an error instead of a file.
  fs::create_symlink(dir_ / "loop_b", dir_ / "loop_a");
  fs::create_symlink(dir_ / "loop_a", dir_ / "loop_b");
  EXPECT_EQ(lcu::parse_lockfile(dir_ / "loop_a"), std::nullopt);

  // A pipe without a writer would block a plain open for ever.
  ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  // Returning at all is part of this check. The pipe is readable by its owner, so permissions are
  // not what refuses it.
  EXPECT_EQ(lcu::parse_lockfile(dir_ / "pipe"), std::nullopt);

  // The text has five good fields, with a first one of 71680 bytes, so it is the size of the file
  // that gets it refused.
  EXPECT_EQ(lcu::parse_lockfile(write(std::string(70 * 1024, 'x') + ":1:80:pw:https")), std::nullopt);
}

TEST_F(lockfile_file, follows_a_link_to_the_file) {
  const auto target = write("L:1:80:pw:https");
  // What counts is the kind of the target: a link to a regular file is read like the file.
  fs::create_symlink(target, dir_ / "link");
  EXPECT_EQ(lcu::parse_lockfile(dir_ / "link"), creds("pw", "https", 80));
}

}  // namespace
