// The real program finding and following a League client under Xvfb: a
// process named LeagueClientUx (a copy of the idle stand-in) names the
// install folder, the fake League client writes its lockfile there, and the
// page, driven by lcu_probe.cpp, sees the client come and go. The program
// trusts the tests' CA through VARNOLOL_ENDPOINTS. Run by ctest under
// Xvfb with a session bus of its own (tests/support/with-display).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "functional_support.hpp"
#include "support/fake_league_client.hpp"
#include "support/named_process.hpp"
#include "support/temp_home.hpp"
#include "support/test_certs.hpp"

namespace {

namespace fs = std::filesystem;
using functional::program;
using functional::read_file;
using functional::scratch_dirs;
using functional::signal_pipe;
using json = nlohmann::json;
using namespace std::chrono_literals;
using test_support::fake_league_client;

std::vector<std::string> names(const json& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e["name"]);
  return out;
}

TEST(lcu_functional, the_page_follows_a_client_found_in_the_process_list) {
  const auto home = test_support::make_temp_dir("varnolol-home-");
  const auto runtime_dir = test_support::make_temp_dir("varnolol-run-");
  fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
  const auto scratch = test_support::make_temp_dir("varnolol-lcu-");
  const auto install = scratch / "League of Legends";
  fs::create_directory(install);
  const scratch_dirs cleanup{{home, runtime_dir, scratch}};

  std::ofstream(scratch / "ca.pem") << test_support::test_certs().ca_pem;
  // The loopback anchor of the tests, and no catalogue download.
  std::ofstream(scratch / "endpoints.json")
      << json{{"loopbackCa", (scratch / "ca.pem").string()}, {"ddragon", "https://127.0.0.1:1"}}.dump();

  fake_league_client client;
  client.add_script({fake_league_client::frame::phase("ChampSelect")});
  const test_support::named_process league("LeagueClientUx",
                                           {"--app-port=0", "--install-directory=" + install.string()});

  signal_pipe probe;
  program varnolol({{"HOME", home},
                    {"XDG_RUNTIME_DIR", runtime_dir},
                    {"GTK_MODULES", LCU_PROBE_MODULE},
                    {"VARNOLOL_PROBE_OUT", scratch / "probe.json"},
                    {"VARNOLOL_PROBE_SIGNAL_FD", std::to_string(probe.writer())},
                    {"VARNOLOL_ENDPOINTS", scratch / "endpoints.json"}},
                   scratch / "stderr.txt");
  ASSERT_TRUE(varnolol.started());

  // The client starts once the page listens, as it would after the program.
  ASSERT_EQ(probe.next_line(), "listening") << varnolol.errors();
  client.write_lockfile(install / "lockfile");
  ASSERT_EQ(probe.next_line(), "connected") << varnolol.errors();
  client.stop();
  ASSERT_EQ(varnolol.wait(), 0) << varnolol.errors();

  const auto seen = json::parse(read_file(scratch / "probe.json"));
  const auto& connected = seen["connected"];
  EXPECT_EQ(names(connected["events"]),
            (std::vector<std::string>{"lcu-connected", "lcu-summoner-info", "lcu-champ-select"}));
  EXPECT_EQ(connected["events"][1]["payload"]["gameName"], "테스트");
  EXPECT_EQ(connected["status"], true);

  const auto& after = seen["after_disconnect"];
  EXPECT_EQ(names(after["events"]),
            (std::vector<std::string>{"lcu-connected", "lcu-summoner-info", "lcu-champ-select", "lcu-disconnected"}));
  EXPECT_EQ(after["status"], false);

  // The client saw the program's requests, each with its password.
  const auto requests = client.requests();
  ASSERT_GE(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_TRUE(r.authorized) << r.path;
  EXPECT_EQ(client.first_frames(), std::vector<std::string>{R"([5, "OnJsonApiEvent"])"});
}

struct bad_file_case {
  const char* name;
  std::optional<std::string> content;  // none: no file at all
  std::string problem;
};

void PrintTo(const bad_file_case& c, std::ostream* os) { *os << c.name; }

class lcu_functional_bad_endpoints : public ::testing::TestWithParam<bad_file_case> {};

TEST_P(lcu_functional_bad_endpoints, stop_the_program_with_101_and_one_line) {
  const auto scratch = test_support::make_temp_dir("varnolol-lcu-");
  const scratch_dirs cleanup{{scratch}};
  const auto file = scratch / "endpoints.json";
  if (GetParam().content) std::ofstream(file) << *GetParam().content;
  program varnolol({{"HOME", scratch}, {"VARNOLOL_ENDPOINTS", file}}, scratch / "stderr.txt");
  ASSERT_TRUE(varnolol.started());
  EXPECT_EQ(varnolol.wait(), 101);
  EXPECT_EQ(varnolol.errors(), "VARNOLOL_ENDPOINTS file " + file.string() + ": " + GetParam().problem + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    files, lcu_functional_bad_endpoints,
    ::testing::Values(
        bad_file_case{"missing", std::nullopt, "cannot read it: No such file or directory"},
        bad_file_case{"malformed", "{\"ddragon\":",
                      "not JSON: parse error at line 1, column 12: syntax error while parsing value - "
                      "unexpected end of input; expected '[', '{', or a literal"},
        bad_file_case{"unknown_member", R"({"lcuAddress":"https://127.0.0.1:1"})", R"(unknown member "lcuAddress")"},
        bad_file_case{"wrong_kind", R"({"lcuTimeoutMs":"10"})",
                      R"(member "lcuTimeoutMs" must be a whole number of milliseconds from 1 to 2147483647)"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
