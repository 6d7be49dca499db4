/*
 * Exercises the champion catalogue, which fetches a version list and then a champion file from a
 * fake server and keeps a table from id to Korean name. The awaited lookup loads the table when
 * needed, while try_korean_name and normalize_key use only what is already there. A lookup that
 * finds nothing gives its argument back, so a failed load shows up as an echoed id and not as an
 * error. Request counts on the fake tell a cached answer from a new fetch.
 */
#include "champion_data/champion_data.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/this_coro.hpp>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"
#include "support/ddragon_fixtures.hpp"
#include "support/services.hpp"

namespace {

using namespace std::chrono_literals;
using champion_data::catalogue;
using runtime::awaitable;
using test_support::ddragon_fake;
using test_support::reply;
using test_support::run_async;

class ChampionCatalogue : public testing::Test {
 protected:
  // Each call gives a new catalogue with an empty table, so tests do not share loaded data.
  std::shared_ptr<catalogue> make(std::chrono::milliseconds timeout = 5s) {
    return catalogue::create(fake.endpoints(timeout), ddragon_fake::client(io.executor()));
  }
  test_support::io_thread io;  // the home of the catalogues' clients
  ddragon_fake fake;
};

TEST_F(ChampionCatalogue, AnswersKoreanNamesAndTheIdForEverythingElse) {
  auto c = make();
  EXPECT_EQ(run_async(c->korean_name("TwistedFate")), "트위스티드 페이트");
  EXPECT_EQ(run_async(c->korean_name("Teemo")), "Teemo");
  EXPECT_EQ(run_async(c->korean_name("twistedfate")), "twistedfate") << "lookups are case-sensitive";
  EXPECT_EQ(run_async(c->korean_name("")), "");
  // The synchronous reader finds the name only because the awaited lookups above have filled the
  // table.
  EXPECT_EQ(c->try_korean_name("LeeSin"), "리 신");
  EXPECT_EQ(c->try_korean_name(""), "");
  // Entries without a text "name" are skipped.
  EXPECT_EQ(c->try_korean_name("Nameless"), "Nameless");
  EXPECT_EQ(c->try_korean_name("NumberName"), "NumberName");
}

TEST_F(ChampionCatalogue, AFilledTableIsNeverFetchedAgain) {
  auto c = make();
  for (int i = 0; i < 3; ++i) run_async(c->load());
  run_async(c->korean_name("LeeSin"));
  EXPECT_EQ(fake.version_requests(), 1u);
  EXPECT_EQ(fake.champion_requests(), 1u);
}

// Callers that arrive during a load must share it; if each started its own, the counts would
// exceed one.
TEST_F(ChampionCatalogue, TenConcurrentLoadsMakeOnePairOfRequests) {
  auto c = make();
  auto ten = [&]() -> awaitable<void> {
    std::vector<awaitable<int>> loads;
    for (int i = 0; i < 10; ++i)
      loads.push_back([](std::shared_ptr<catalogue> cat) -> awaitable<int> {
        // The catalogue comes in as a parameter and so lives in the coroutine frame. A capture
        // would be destroyed with the temporary lambda at the end of the push_back statement,
        // before the coroutine is awaited.
        co_await cat->load();
        co_return 0;
      }(c));
    co_await runtime::await_all(std::move(loads));
  };
  run_async(ten(), 4);
  EXPECT_EQ(fake.version_requests(), 1u);
  EXPECT_EQ(fake.champion_requests(), 1u);
  EXPECT_EQ(c->try_korean_name("TwistedFate"), "트위스티드 페이트");
}

TEST_F(ChampionCatalogue, NormalizeKeyFindsTheStoredIdIgnoringCase) {
  auto c = make();
  // normalize_key does not start a load, so on an empty table it returns the key as given.
  EXPECT_EQ(c->normalize_key("twistedfate"), "twistedfate") << "nothing loaded yet";
  run_async(c->load());
  for (const char* key : {"twistedfate", "TWISTEDFATE", "TwistedFate", "tWiStEdFaTe"})
    EXPECT_EQ(c->normalize_key(key), "TwistedFate") << key;
  EXPECT_EQ(c->normalize_key("monkeyking"), "MonkeyKing");
  // The stored id is "MonkeyKing"; the champion's English name matches no id and is echoed.
  EXPECT_EQ(c->normalize_key("Wukong"), "Wukong");
  EXPECT_EQ(c->normalize_key("오공"), "오공") << "names are not compared";
  EXPECT_EQ(c->normalize_key(""), "");
}

TEST_F(ChampionCatalogue, TryReadersFallBackWhileALoadStallsAndSucceedAfterIt) {
  reply slow = reply::json(R"(["15.20.1"])");
  // The delay keeps the load open long enough for the readers to run in the middle of it.
  slow.delay = 400ms;
  fake.serve_versions(slow);
  auto c = make();
  auto scenario = [&]() -> awaitable<void> {
    auto loading = runtime::spawn(co_await asio::this_coro::executor, c->load());
    while (fake.version_requests() == 0) co_await runtime::sleep_for(2ms);
    EXPECT_EQ(c->try_korean_name("LeeSin"), "LeeSin");
    EXPECT_EQ(c->normalize_key("leesin"), "leesin");
    // Checked after both readers, to prove that they returned while the load was still running and
    // did not wait for it.
    EXPECT_FALSE(loading.finished());
    EXPECT_TRUE(co_await loading.join());
    EXPECT_EQ(c->try_korean_name("LeeSin"), "리 신");
    EXPECT_EQ(c->normalize_key("leesin"), "LeeSin");
  };
  run_async(scenario(), 2);
}

TEST_F(ChampionCatalogue, AStalledRequestTimesOutAndTheNextLoadRetries) {
  fake.serve_versions(reply::stay_silent());
  auto c = make(300ms);
  const auto start = std::chrono::steady_clock::now();
  run_async(c->load());
  // The limit lies far above the 300 ms timeout but below make()'s default of 5 s, so it fails if
  // the given timeout is ignored.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(c->try_korean_name("LeeSin"), "LeeSin");

  fake.serve_versions(reply::json(R"(["15.20.1"])"));
  // No explicit load here: the lookup itself starts the second attempt, which brings the version
  // requests to two.
  EXPECT_EQ(run_async(c->korean_name("LeeSin")), "리 신");
  EXPECT_EQ(fake.version_requests(), 2u);
}

TEST_F(ChampionCatalogue, RedirectsAreNotFollowed) {
  reply moved = reply::text("", 302);
  moved.reason = "Found";
  moved.headers.emplace_back("Location", fake.server().base_url() + "/elsewhere");
  fake.serve_versions(moved);
  // The target would serve a valid version list, so following the redirect would fill the table
  // and be noticed twice: in the count and in the name.
  fake.server().route("/elsewhere", reply::json(R"(["15.20.1"])"));
  auto c = make();
  run_async(c->load());
  EXPECT_EQ(fake.server().count("/elsewhere"), 0u);
  EXPECT_EQ(c->try_korean_name("LeeSin"), "LeeSin");
}

// A failed or empty attempt leaves the table empty; the next load starts over.
struct failure_row {
  const char* name;
  reply versions;
  reply champions;
  std::size_t champion_requests;  // made by the first load
};

void PrintTo(const failure_row& row, std::ostream* os) { *os << row.name; }

// Adds the parameter through WithParamInterface, because ChampionCatalogue already brings in
// testing::Test.
class ChampionLoadFailure : public ChampionCatalogue, public testing::WithParamInterface<failure_row> {};

TEST_P(ChampionLoadFailure, LeavesTheTableEmptyAndTheNextLoadTriesAgain) {
  fake.serve_versions(GetParam().versions);
  fake.serve_champions(GetParam().champions);
  auto c = make();
  run_async(c->load());
  EXPECT_EQ(fake.version_requests(), 1u);
  // Shows how far the load got: 0 means the version list was refused before the champion file was
  // requested, 1 that the file was fetched and gave no entries.
  EXPECT_EQ(fake.champion_requests(), GetParam().champion_requests);
  EXPECT_EQ(c->try_korean_name("TwistedFate"), "TwistedFate");
  EXPECT_EQ(c->normalize_key("twistedfate"), "twistedfate");

  // The fake still serves the same bad data, so only the request count can show that the failure
  // was not remembered.
  run_async(c->load());
  EXPECT_EQ(fake.version_requests(), 2u);
}

// Valid champion data for the rows with a bad version list, so that nothing but the version can
// make them fail.
const reply good_champions = reply::json(test_support::ddragon_champion_json());

// A version has to be text made of dotted groups: "latest", "15..1" and one with a path are
// refused. In [15, "15.20.1"] the bad first entry is not skipped in favour of the good second one.
// The last row is well-formed JSON, but neither entry has a text name, so the table stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChampionLoadFailure,
    testing::Values(
        failure_row{"EmptyVersionList", reply::json("[]"), good_champions, 0},
        failure_row{"VersionsNotJson", reply::text("<html>busy</html>", 503), good_champions, 0},
        failure_row{"VersionsNotTexts", reply::json("[15, \"15.20.1\"]"), good_champions, 0},
        failure_row{"VersionsAnObject", reply::json(R"({"latest":"15.20.1"})"), good_champions, 0},
        failure_row{"VersionNotDotted", reply::json(R"(["latest"])"), good_champions, 0},
        failure_row{"VersionWithPath", reply::json(R"(["15.20.1/../../evil"])"), good_champions, 0},
        failure_row{"VersionWithEmptyGroup", reply::json(R"(["15..1"])"), good_champions, 0},
        failure_row{"ChampionFileNotJson", reply::json(R"(["15.20.1"])"), reply::text("<html>404</html>", 404), 1},
        failure_row{"ChampionFileWithoutData", reply::json(R"(["15.20.1"])"), reply::json(R"({"type":"champion"})"), 1},
        failure_row{"ChampionDataNotAnObject", reply::json(R"(["15.20.1"])"), reply::json(R"({"data":[1,2]})"), 1},
        failure_row{"ChampionEntriesWithoutNames", reply::json(R"(["15.20.1"])"),
                    reply::json(R"({"data":{"Ahri":{"id":"Ahri"},"Annie":{"name":null}}})"), 1}),
    [](const auto& row) { return std::string(row.param.name); });

// The process-wide catalogue behind the free functions.
TEST_F(ChampionCatalogue, FreeFunctionsUseTheInstalledCatalogue) {
  wiring::services s;
  s.champions = make();
  test_support::installed_services installed(std::move(s));
  // Still the bare id, as installing the catalogue does not load it; the awaited call on the next
  // line does.
  EXPECT_EQ(champion_data::try_korean_name("LeeSin"), "LeeSin");
  EXPECT_EQ(run_async(champion_data::korean_name("LeeSin")), "리 신");
  EXPECT_EQ(champion_data::try_korean_name("LeeSin"), "리 신");
  EXPECT_EQ(champion_data::normalize_key("leesin"), "LeeSin");
  auto names = [&]() -> awaitable<std::size_t> {
    auto reader = co_await champion_data::read();
    co_return reader.value().size();
  };
  // The three are TwistedFate, LeeSin and MonkeyKing; fixture entries without a text name are not
  // stored.
  EXPECT_EQ(run_async(names()), 3u);
}

}  // namespace
