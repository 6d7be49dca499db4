/*
 * Feeds JSON texts and files through the override functions in config and compares the resulting
 * endpoints table, or the exact error text. Two parameterised tables drive apply_overrides with
 * accepted and refused text, and a walk over override_names() shows that members do not share an
 * entry. The fixture at the end covers the route through a file and the environment. The variable
 * it changes belongs to the whole process, so it is saved before each of those tests and put back
 * afterwards.
 */
#include "config/overrides.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using config::endpoints;

// A row states its result as changes to the defaults, so it names just the entries its JSON should
// alter.
struct accepted_case {
  const char* name;
  std::string json;
  std::function<void(endpoints&)> expect;  // turns the defaults into the expected table
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type;
// without it a failing row would be printed as raw bytes.
void PrintTo(const accepted_case& c, std::ostream* os) { *os << c.name; }

class accepted_override : public ::testing::TestWithParam<accepted_case> {};

TEST_P(accepted_override, replaces_its_entries_and_nothing_else) {
  endpoints expected = endpoints::defaults();
  GetParam().expect(expected);
  const auto got = config::apply_overrides(endpoints::defaults(), GetParam().json);
  // Stops the test on a refusal, since the next line dereferences the result.
  ASSERT_TRUE(got) << got.error();
  // Compares the whole table, so an override that also disturbed an unrelated entry would fail the
  // row.
  EXPECT_TRUE(*got == expected);
}

// The last argument turns row names into test names, so they must be unique within the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    table, accepted_override,
    ::testing::Values(
        accepted_case{"empty_object", "{}", [](endpoints&) {}},
        accepted_case{"plain_http_address", R"({"ddragon":"http://127.0.0.1:8080"})",
                      [](endpoints& e) { e.ddragon = "http://127.0.0.1:8080"; }},
        accepted_case{"address_with_a_path", R"({"backend":"https://127.0.0.1:9/api"})",
                      [](endpoints& e) { e.backend = "https://127.0.0.1:9/api"; }},
        accepted_case{"riot_with_its_slot", R"({"riot":"https://{route}.riot.test"})",
                      [](endpoints& e) { e.riot = "https://{route}.riot.test"; }},
        accepted_case{"riot_without_its_slot", R"({"riot":"http://127.0.0.1:7"})",
                      [](endpoints& e) { e.riot = "http://127.0.0.1:7"; }},
        accepted_case{"several",
                      R"({"liveClient":"https://127.0.0.1:1","speech":"http://[::1]:2","lcuTimeoutMs":250,)"
                      R"("goldDiffTimeoutMs":500})",
                      [](endpoints& e) {
                        e.live_client = "https://127.0.0.1:1";
                        e.speech = "http://[::1]:2";
                        e.lcu_timeout = 250ms;
                        e.gold_diff_timeout = 500ms;
                      }},
        accepted_case{"time_out_bounds", R"({"ddragonTimeoutMs":1,"ddragonConnectTimeoutMs":2147483647})",
                      [](endpoints& e) {
                        e.ddragon_timeout = 1ms;
                        // The largest accepted value. The refused table holds its neighbour
                        // 2147483648, just as it holds 0 next to the 1 above.
                        e.ddragon_connect_timeout = 2147483647ms;
                      }},
        accepted_case{"absolute_ca", R"({"loopbackCa":"/etc/test/ca.pem"})",
                      [](endpoints& e) { e.loopback_ca = "/etc/test/ca.pem"; }},
        accepted_case{"relative_ca_against_the_working_folder", R"({"loopbackCa":"certs/ca.pem"})",
                      [](endpoints& e) { e.loopback_ca = fs::current_path() / "certs/ca.pem"; }}),
    [](const auto& row) { return std::string(row.param.name); });

struct refused_case {
  const char* name;
  std::string json;
  std::string error;
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.name; }

class refused_override : public ::testing::TestWithParam<refused_case> {};

TEST_P(refused_override, names_the_problem) {
  const auto got = config::apply_overrides(endpoints::defaults(), GetParam().json);
  ASSERT_FALSE(got);
  // The full text must match. For the rows that are not JSON this includes the parser's own
  // wording and position, so a different parser version can break them.
  EXPECT_EQ(got.error(), GetParam().error);
}

// Ends in "not " because each row appends the refused value in its quotes; the file test at the
// end uses it too.
const std::string address_error = "must be an http or https address without a trailing slash, not ";
const std::string ms_error = "must be a whole number of milliseconds from 1 to 2147483647";

// In nested_too_deep the text before the brackets is 11 characters long, so column 267 is the
// 256th '[', which is level 257 with the object around it. The 300 brackets must stay above that
// limit for the row to reach it.
INSTANTIATE_TEST_SUITE_P(
    table, refused_override,
    ::testing::Values(
        refused_case{"not_json", "{",
                     "not JSON: parse error at line 1, column 2: syntax error while parsing object "
                     "key - unexpected end of input; expected string literal"},
        refused_case{"nested_too_deep", R"({"ddragon":)" + std::string(300, '[') + std::string(300, ']') + "}",
                     "not JSON: recursion limit exceeded at line 1 column 267"},
        refused_case{"not_an_object", R"(["ddragon"])", "not a JSON object"},
        refused_case{"unknown_member", R"({"ddragon":"http://a","lcu":"http://b"})", R"(unknown member "lcu")"},
        refused_case{"unknown_member_with_a_line_break", "{\"a\\nb\":1}", R"(unknown member "a\nb")"},
        refused_case{"address_not_text", R"({"ddragon":5})", R"(member "ddragon" must be a string)"},
        refused_case{"address_other_scheme", R"({"anthropic":"ftp://x"})",
                     R"(member "anthropic" )" + address_error + R"("ftp://x")"},
        refused_case{"address_trailing_slash", R"({"backend":"https://x/"})",
                     R"(member "backend" )" + address_error + R"("https://x/")"},
        refused_case{"address_without_host", R"({"speech":"https://"})",
                     R"(member "speech" )" + address_error + R"("https://")"},
        refused_case{"address_with_a_blank", R"({"liveClient":"https://a b"})",
                     R"(member "liveClient" )" + address_error + R"("https://a b")"},
        refused_case{"time_out_as_text", R"({"ddragonTimeoutMs":"5"})", R"(member "ddragonTimeoutMs" )" + ms_error},
        refused_case{"time_out_zero", R"({"lcuTimeoutMs":0})", R"(member "lcuTimeoutMs" )" + ms_error},
        refused_case{"time_out_negative", R"({"lcuConnectTimeoutMs":-5})",
                     R"(member "lcuConnectTimeoutMs" )" + ms_error},
        refused_case{"time_out_fraction", R"({"ddragonTimeoutMs":1.5})", R"(member "ddragonTimeoutMs" )" + ms_error},
        refused_case{"time_out_too_long", R"({"ddragonTimeoutMs":2147483648})",
                     R"(member "ddragonTimeoutMs" )" + ms_error},
        refused_case{"ca_empty", R"({"loopbackCa":""})", R"(member "loopbackCa" must be a file path)"},
        refused_case{"ca_not_text", R"({"loopbackCa":null})", R"(member "loopbackCa" must be a file path)"}),
    [](const auto& row) { return std::string(row.param.name); });

// Each member of the file reaches an entry of its own.
TEST(override_table, every_member_changes_its_own_entry) {
  // Holds the table each earlier member produced. Members of one kind get the same sample value,
  // so two that wrote to the same entry would give equal tables and fail the comparison in the
  // inner loop.
  std::vector<endpoints> changed;
  for (const auto name : config::override_names()) {
    // An address suits any member not picked out below. A member of a new kind needs its own
    // branch here, or its sample is refused.
    std::string value = R"("http://127.0.0.1:1")";
    if (name.ends_with("Ms")) value = "4321";
    if (name == "loopbackCa") value = R"("/x.pem")";
    const auto got = config::apply_overrides(endpoints::defaults(), "{\"" + std::string(name) + "\":" + value + "}");
    ASSERT_TRUE(got) << name << ": " << got.error();
    // The sample must differ from the default, or this fails even for a member that works.
    EXPECT_FALSE(*got == endpoints::defaults()) << name;
    for (const auto& other : changed) EXPECT_FALSE(*got == other) << name;
    changed.push_back(*got);
  }
}

class override_file : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so later tests see the environment as it was. A variable that
  // was not set is removed again, not left as empty text.
  ~override_file() override {
    if (old_)
      ::setenv(config::endpoints_variable, old_->c_str(), 1);
    else
      ::unsetenv(config::endpoints_variable);
    fs::remove_all(dir_);
  }
  // Filled while the fixture is constructed, before the test body changes the variable. The value
  // is copied into a string because the pointer from getenv may not survive a later setenv.
  std::optional<std::string> old_ = [] {
    const char* v = std::getenv(config::endpoints_variable);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
  fs::path dir_ = test_support::make_temp_dir("endpoints-");
};

TEST_F(override_file, is_read_only_when_the_variable_is_set) {
  ::unsetenv(config::endpoints_variable);
  // The variable was cleared just before, since the environment the tests are started from may
  // have it set.
  auto e = config::endpoints_from_environment();
  ASSERT_TRUE(e);
  EXPECT_TRUE(*e == endpoints::defaults());

  const auto file = dir_ / "endpoints.json";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything reads it.
  std::ofstream(file) << R"({"liveClient":"http://127.0.0.1:2999"})";
  ::setenv(config::endpoints_variable, file.c_str(), 1);
  e = config::endpoints_from_environment();
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->live_client, "http://127.0.0.1:2999");
}

TEST_F(override_file, its_problems_are_one_line_naming_the_file) {
  const auto file = dir_ / "endpoints.json";
  // Nothing has been written to this path yet, which makes it the missing file case.
  auto e = config::read_overrides(endpoints::defaults(), file);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "VARNOLOL_ENDPOINTS file " + file.string() + ": cannot read it: No such file or directory");

  e = config::read_overrides(endpoints::defaults(), dir_);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), "VARNOLOL_ENDPOINTS file " + dir_.string() + ": cannot read it: it is a folder");

  // The line break sits between the member name and its value, where JSON allows it. The text
  // therefore parses and the address "x" is what gets refused.
  std::ofstream(file) << "{\"ddragon\":\n\"x\"}";
  e = config::read_overrides(endpoints::defaults(), file);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(),
            "VARNOLOL_ENDPOINTS file " + file.string() + R"(: member "ddragon" )" + address_error + R"("x")");
  EXPECT_EQ(e.error().find('\n'), std::string::npos);
}

}  // namespace
