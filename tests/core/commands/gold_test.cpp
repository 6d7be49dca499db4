/*
 * Checks how the gold of two teams is compared, first as a plain function over a parsed document
 * and then as the get_gold_diff command against a fake game server over TLS. The table tests hand
 * gold_diff_of a document and a price function and compare the compact JSON that results. The
 * command tests load an item catalogue from a fake, install it together with the server's address,
 * a time-out and a trust anchor, and call the command through the page. A test that changes one of
 * these has to install again before it calls. A failed fetch is expected as a successful answer of
 * null, not as a rejection.
 */
#include "commands/gold.hpp"

#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/client.hpp"
#include "item_data/item_data.hpp"
#include "live_client/live_client.hpp"
#include "page_calls.hpp"
#include "support/async.hpp"
#include "support/ddragon_fixtures.hpp"
#include "support/fake_http_server.hpp"
#include "support/live_client_captures.hpp"
#include "support/services.hpp"
#include "support/test_certs.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::fake_http_server;
using test_support::reply;

// ---- The comparison of one document -----------------------------------------

constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();

// Stands in for the catalogue's price lookup. An unknown id gives 0, and a player whose items sum
// to 0 is counted as 500, so rows with ids such as 3340 and 4242 still yield 500.
std::int64_t table_price(std::int64_t id) {
  // Id 9 costs the largest signed 64-bit value, so a count of 2 is enough to make a sum wrap.
  static const std::map<std::int64_t, std::int64_t> prices{{1001, 300}, {3157, 3250}, {9, huge}};
  auto it = prices.find(id);
  return it != prices.end() ? it->second : 0;
}

// One row of the table: a document as the game might send it and the exact text expected for it.
struct document_case {
  const char* name;
  const char* document;
  const char* answer;  // the compact GoldDiff, or "null"
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const document_case& c, std::ostream* os) { *os << c.name; }

class GoldDocument : public testing::TestWithParam<document_case> {};

// The user's side is the team of the player whose name matches activePlayer, or ORDER when nobody
// matches. Players whose team equals that side add to myGold; the others, including elements that
// are no objects, add to enemyGold.
TEST_P(GoldDocument, Compares) {
  const auto& c = GetParam();
  auto diff = commands::gold_diff_of(json::parse(c.document), table_price);
  // Comparing text fixes the key order and the digits of myPct as well: 300 against 3250 is 300 /
  // 3550 * 100, written as 8.450704225352112. A result without a value becomes the word null, as
  // the page would see it.
  EXPECT_EQ(diff ? json_value::write_compact(*diff) : "null", c.answer);
}

// Some rows need tracing. A count of 2.0, "2" or 18446744073709551615, or none at all, is taken as
// 1, so three such items at 300 make 900. A matched player whose team is the number 1 puts the
// user on ORDER, yet his own 300 goes to the enemy because his team is not that text. Twice the
// largest 64-bit value wraps to -2, and -2 / 298 gives the negative percentage.
INSTANTIATE_TEST_SUITE_P(
    Table, GoldDocument,
    testing::Values(document_case{"user_found_by_summoner_name",
                                  R"({"activePlayer":{"summonerName":"나"},"allPlayers":[
                          {"summonerName":"적","team":"ORDER","items":[{"itemID":3157,"count":1}]},
                          {"summonerName":"나","team":"CHAOS","items":[{"itemID":1001,"count":1}]}]})",
                                  R"({"myGold":300,"enemyGold":3250,"myPct":8.450704225352112,"isBlueSide":false})"},
                    document_case{"user_found_by_riot_id_game_name",
                                  R"({"activePlayer":{"riotIdGameName":"Faker","riotId":"Faker#KR1"},"allPlayers":[
                          {"summonerName":"Other#KR1","riotIdGameName":"Other","team":"ORDER","items":[{"itemID":1001}]},
                          {"summonerName":"Faker#KR1","riotIdGameName":"Faker","team":"CHAOS","items":[{"itemID":3157}]}]})",
                                  R"({"myGold":3250,"enemyGold":300,"myPct":91.54929577464789,"isBlueSide":false})"},
                    document_case{"summoner_name_that_is_no_text_does_not_lead_to_riot_id",
                                  R"({"activePlayer":{"summonerName":5,"riotIdGameName":"나"},"allPlayers":[
                          {"summonerName":"나","riotIdGameName":"나","team":"CHAOS"},
                          {"summonerName":"","riotIdGameName":"너","team":"ORDER"}]})",
                                  R"({"myGold":500,"enemyGold":500,"myPct":50.0,"isBlueSide":true})"},
                    document_case{"null_summoner_name_matches_the_first_nameless_player",
                                  R"({"activePlayer":{"summonerName":null,"riotIdGameName":"나"},"allPlayers":[
                          {"summonerName":"나","riotIdGameName":"나","team":"ORDER"},
                          {"summonerName":"가","riotIdGameName":"가","team":"CHAOS"},
                          {"team":"CHAOS"}]})",
                                  R"({"myGold":1000,"enemyGold":500,"myPct":66.66666666666666,"isBlueSide":false})"},
                    document_case{"no_match_means_order",
                                  R"({"allPlayers":[{"summonerName":"a","riotIdGameName":"a","team":"CHAOS"},
                                        {"summonerName":"b","riotIdGameName":"b","team":"CHAOS"}]})",
                                  R"({"myGold":0,"enemyGold":1000,"myPct":0.0,"isBlueSide":true})"},
                    document_case{"ten_empty_players_on_the_red_side",
                                  R"({"activePlayer":{"summonerName":"p7"},"allPlayers":[
                          {"summonerName":"p1","team":"ORDER","items":[]},{"summonerName":"p2","team":"ORDER","items":[]},
                          {"summonerName":"p3","team":"ORDER","items":[]},{"summonerName":"p4","team":"ORDER","items":[]},
                          {"summonerName":"p5","team":"ORDER","items":[]},{"summonerName":"p6","team":"CHAOS","items":[]},
                          {"summonerName":"p7","team":"CHAOS","items":[]},{"summonerName":"p8","team":"CHAOS","items":[]},
                          {"summonerName":"p9","team":"CHAOS","items":[]},{"summonerName":"p10","team":"CHAOS","items":[]}]})",
                                  R"({"myGold":2500,"enemyGold":2500,"myPct":50.0,"isBlueSide":false})"},
                    document_case{"price_times_count_and_a_float_count_as_one",
                                  R"({"activePlayer":{"summonerName":"나"},"allPlayers":[
                          {"summonerName":"나","team":"ORDER","items":[{"itemID":3157,"count":3}]},
                          {"summonerName":"적","team":"CHAOS","items":[{"itemID":1001,"count":2.0},{"itemID":1001},
                                                                     {"itemID":1001,"count":"2"}]}]})",
                                  R"({"myGold":9750,"enemyGold":900,"myPct":91.54929577464789,"isBlueSide":true})"},
                    document_case{"item_ids_that_are_no_integers_add_nothing",
                                  R"({"activePlayer":{"summonerName":"나"},"allPlayers":[
                          {"summonerName":"나","team":"ORDER","items":[{"itemID":3157.0},{"itemID":"3157"},
                              {"itemID":3157.5},{"itemID":18446744073709551615},{"count":3},"3157",null]},
                          {"summonerName":"적","team":"CHAOS","items":[{"itemID":1001,"count":18446744073709551615}]}]})",
                                  R"({"myGold":500,"enemyGold":300,"myPct":62.5,"isBlueSide":true})"},
                    document_case{"players_worth_nothing_count_500",
                                  R"({"activePlayer":{"summonerName":"나"},"allPlayers":[
                          {"summonerName":"나","team":"CHAOS","items":[]},
                          {"team":"ORDER"},
                          {"team":"ORDER","items":{"itemID":3157}},
                          {"team":"ORDER","items":[{"itemID":3340,"count":1},{"itemID":4242,"count":2}]}]})",
                                  R"({"myGold":500,"enemyGold":1500,"myPct":25.0,"isBlueSide":false})"},
                    document_case{"players_without_a_team_and_odd_elements_count_for_the_enemy",
                                  R"({"activePlayer":{"summonerName":"나"},"allPlayers":[
                          {"summonerName":"나","team":"ORDER","items":[{"itemID":3157}]},
                          {"summonerName":"무소속","items":[{"itemID":1001}]},
                          5]})",
                                  R"({"myGold":3250,"enemyGold":800,"myPct":80.24691358024691,"isBlueSide":true})"},
                    document_case{"matched_team_that_is_no_text_is_order",
                                  R"({"activePlayer":{"summonerName":"나"},"allPlayers":[
                          {"summonerName":"나","team":1,"items":[{"itemID":1001}]},
                          {"summonerName":"아군","team":"ORDER","items":[{"itemID":3157}]}]})",
                                  R"({"myGold":3250,"enemyGold":300,"myPct":91.54929577464789,"isBlueSide":true})"},
                    document_case{"sums_wrap_like_64_bit_integers",
                                  R"({"activePlayer":{"summonerName":"나"},"allPlayers":[
                          {"summonerName":"나","team":"ORDER","items":[{"itemID":9,"count":2}]},
                          {"summonerName":"적","team":"CHAOS","items":[{"itemID":1001}]}]})",
                                  R"({"myGold":-2,"enemyGold":300,"myPct":-0.6711409395973155,"isBlueSide":true})"},
                    document_case{"no_players_is_nothing_to_compare",
                                  R"({"activePlayer":{"summonerName":"나"},"allPlayers":[]})", "null"},
                    document_case{"players_missing", R"({"activePlayer":{"summonerName":"나"},"events":{}})", "null"},
                    document_case{"players_not_a_list", R"({"allPlayers":{"0":{"team":"ORDER"}}})", "null"},
                    document_case{"document_not_an_object", R"([{"allPlayers":[{"team":"ORDER"}]}])", "null"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The command against a Live Client stand-in -----------------------------

std::shared_ptr<const http::trust> test_anchor() {
  // The anchor is the authority that signs the fake server's default certificate, so the TLS
  // handshake succeeds only in fixtures that keep that mode.
  return std::make_shared<const http::trust>(http::trust::anchor(test_support::test_certs().ca_pem));
}

// The game's endpoint and the loaded catalogue of the item fixture, installed
// with the test authority as the loopback anchor.
class GoldCommand : public testing::Test {
 protected:
  // The mode is a constructor argument because the server is a member and needs its certificate
  // before SetUp runs; a derived fixture picks another authority here.
  explicit GoldCommand(fake_http_server::tls mode = fake_http_server::tls::test_ca) : game_(mode) {}

  // The catalogue has to be loaded before the command runs, since the command itself does not load
  // it.
  void SetUp() override {
    items_ = item_data::catalogue::create(catalogue_.endpoints(), test_support::ddragon_fake::client(io_.executor()));
    test_support::run_async(items_->load());
    // Stops the test early if the fixture did not load. Without prices each player would count 500
    // and the later mismatches would be hard to read.
    ASSERT_EQ(items_->price(3157), 3250);
    install(game_.base_url());
  }

  // Builds a fresh set of services from the current items_ and puts it in place of the earlier
  // one. Tests call it again to change the address, the time-out, the trust or the catalogue.
  void install(std::string live_client, std::chrono::milliseconds timeout = 3s,
               std::shared_ptr<const http::trust> trust = test_anchor()) {
    wiring::services s;
    s.endpoints.live_client = std::move(live_client);
    s.endpoints.gold_diff_timeout = timeout;
    s.loopback_trust = std::move(trust);
    s.items = items_;
    // emplace destroys the earlier installation before it constructs the new one, so two are never
    // alive at once.
    installed_.emplace(std::move(s));
  }

  // Calls the command as the page does and returns the answer's text. A failure shows up as the
  // text null with ok still true, which is why ok is checked here for every test.
  std::string gold() {
    auto a = page_.call("get_gold_diff");
    EXPECT_TRUE(a.ok) << "get_gold_diff never rejects";
    return a.value;
  }

  // Members are destroyed in reverse order, so the page and the installed services go first and
  // this thread goes last, after the catalogue whose client runs on it.
  test_support::io_thread io_;  // the home of the catalogue's client
  test_support::ddragon_fake catalogue_;
  std::shared_ptr<item_data::catalogue> items_;
  fake_http_server game_;
  // Empty until SetUp installs the first services, because the catalogue must be loaded by then.
  std::optional<test_support::installed_services> installed_;
  test_support::page_calls page_;
};

// Covers a captured document that names the user by Riot id, with prices from the loaded
// catalogue: 6425 / (6425 + 4875) * 100 is the expected percentage.
TEST_F(GoldCommand, ReadsTheRiotIdDocumentOfAGame) {
  game_.route(std::string(live_client::all_game_data_path),
              reply::json(test_support::capture_text(test_support::riot_id_2025)));
  // "Aphroditeishot#NA1" plays on the red side; the priced items of the
  // fixture are long swords, pickaxes, the armguard, the large rod and
  // berserker's greaves, and four players own none of them.
  EXPECT_EQ(gold(), R"({"myGold":6425,"enemyGold":4875,"myPct":56.85840707964602,"isBlueSide":false})");

  auto reqs = game_.requests();
  // One call makes one request; a retry or a second endpoint would show up here.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/liveclientdata/allgamedata");
  EXPECT_FALSE(reqs[0].header("Authorization"));
  // The result travels in the answer alone, and no event is sent beside it.
  EXPECT_TRUE(page_.page->events().empty());
}

// The same path with a capture that names the user by summoner name: 16800 of 27650 in total is
// about 60.76 percent.
TEST_F(GoldCommand, ReadsTheSummonerNameDocumentOfARankedGame) {
  game_.route(std::string(live_client::all_game_data_path),
              reply::json(test_support::capture_text(test_support::ranked_2021)));
  EXPECT_EQ(gold(), R"({"myGold":16800,"enemyGold":10850,"myPct":60.75949367088608,"isBlueSide":true})");
}

// With no prices each player's items come to 0, so five players a side give 5 * 500 = 2500 each.
TEST_F(GoldCommand, AnUnloadedCatalogueCountsEveryPlayer500) {
  items_ = item_data::catalogue::create(catalogue_.endpoints(), test_support::ddragon_fake::client(io_.executor()));
  // Assigning items_ alone changes nothing for the command; the installed services still hold the
  // loaded catalogue until this call.
  install(game_.base_url());
  game_.route(std::string(live_client::all_game_data_path),
              reply::json(test_support::capture_text(test_support::riot_id_2025)));
  EXPECT_EQ(gold(), R"({"myGold":2500,"enemyGold":2500,"myPct":50.0,"isBlueSide":false})");
  // The single request is the one SetUp caused by loading the first catalogue.
  EXPECT_EQ(catalogue_.item_requests(), 1u) << "the command never loads the catalogue";
}

// A 503 with a usable body is still compared: 3250 against 500 is 3250 / 3750 * 100. There is no
// activePlayer, and the user's side comes out as ORDER.
TEST_F(GoldCommand, StatusIsNotLookedAt) {
  game_.route(std::string(live_client::all_game_data_path),
              reply::json(R"({"allPlayers":[{"team":"ORDER","items":[{"itemID":3157}]},{"team":"CHAOS"}]})", 503));
  EXPECT_EQ(gold(), R"({"myGold":3250,"enemyGold":500,"myPct":86.66666666666667,"isBlueSide":true})");
}

// A way for the game to answer that leaves nothing to compare.
struct failure_case {
  const char* name;
  reply answer;
};
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from testing::Test, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class GoldFailure : public GoldCommand, public testing::WithParamInterface<failure_case> {};

TEST_P(GoldFailure, AnswersNull) {
  // The short time-out keeps the silent, late and stalled rows quick, and it lies well below the 2
  // s delay of the late row.
  install(game_.base_url(), 300ms);
  game_.route(std::string(live_client::all_game_data_path), GetParam().answer);
  EXPECT_EQ(gold(), "null");
}

// The document itself is valid and would compare as 500 against 500, so a null can only come from
// the body that never completes.
reply stalled_body() {
  reply r = reply::json(R"({"allPlayers":[{"team":"ORDER"},{"team":"CHAOS"}]})");
  r.how = reply::kind::stall_mid_body;
  return r;
}
// Sends a valid document after the delay, so a null shows that the time-out ended the wait and not
// that the content was bad.
reply late(std::chrono::milliseconds delay) {
  reply r = reply::json(R"({"allPlayers":[{"team":"ORDER"},{"team":"CHAOS"}]})");
  r.delay = delay;
  return r;
}

// The 404 row gives null because its body has no allPlayers, not because of its status; the 503
// test above shows that a status alone does not matter.
INSTANTIATE_TEST_SUITE_P(
    Table, GoldFailure,
    testing::Values(failure_case{"not_json", reply::text("<html>loading</html>")},
                    failure_case{"empty_body", reply::text("")},
                    failure_case{"not_found_without_players",
                                 reply::json(R"({"errorCode":"RESOURCE_NOT_FOUND"})", 404)},
                    failure_case{"players_missing", reply::json(R"({"activePlayer":{"summonerName":"나"}})")},
                    failure_case{"no_players", reply::json(R"({"allPlayers":[]})")},
                    failure_case{"no_answer_within_the_time_out", reply::stay_silent()},
                    failure_case{"answer_after_the_time_out", late(2s)}, failure_case{"body_stalls", stalled_body()}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(GoldCommand, NoGameRunningIsNull) {
  std::optional<fake_http_server> gone(std::in_place);
  // The address is copied out while the server still exists, because the next step destroys it.
  const auto address = gone->base_url();
  gone.reset();  // its port now refuses connections
  install(address);
  EXPECT_EQ(gold(), "null");
}

// The routed document would give a result if it were fetched, so null together with zero requests
// shows that the command stops before it sends anything.
TEST_F(GoldCommand, WithoutALoopbackAnchorNothingIsAsked) {
  game_.route(std::string(live_client::all_game_data_path), reply::json(R"({"allPlayers":[{"team":"ORDER"}]})"));
  install(game_.base_url(), 3s, nullptr);
  EXPECT_EQ(gold(), "null");
  EXPECT_EQ(game_.requests().size(), 0u);
}

// The server accepts the request but stays silent, so only the time-out can end the call.
TEST_F(GoldCommand, GivesUpAfterItsTimeOut) {
  install(game_.base_url(), 200ms);
  game_.route(std::string(live_client::all_game_data_path), reply::stay_silent());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(gold(), "null");
  // The bound lies between the installed 200 ms and the default 3 s, so a command that ignored the
  // installed value would fail here, while a slow machine still has room.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(config::endpoints::defaults().gold_diff_timeout, 3s);
}

// A server whose certificate comes from another authority.
class GoldUntrustedGame : public GoldCommand {
 protected:
  // Only the server's certificate changes; SetUp still installs the test authority as the anchor,
  // so the two do not match.
  GoldUntrustedGame() : GoldCommand(fake_http_server::tls::other_ca) {}
};

// The route holds a document that compares well in another test, which leaves the certificate as
// the only reason for null.
TEST_F(GoldUntrustedGame, IsNull) {
  game_.route(std::string(live_client::all_game_data_path),
              reply::json(test_support::capture_text(test_support::riot_id_2025)));
  EXPECT_EQ(gold(), "null");
  EXPECT_EQ(game_.requests().size(), 0u) << "nothing is sent before the certificate verifies";
}

}  // namespace
