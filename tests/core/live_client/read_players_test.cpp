// One read of the Live Client Data over TLS from a fake game on 127.0.0.1.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/this_coro.hpp>

#include "http/client.hpp"
#include "live_client/live_client.hpp"
#include "support/async.hpp"
#include "support/fake_http_server.hpp"
#include "support/live_client_captures.hpp"
#include "support/proxy_env.hpp"
#include "support/services.hpp"
#include "support/test_certs.hpp"
#include "wiring/services.hpp"

namespace {

using runtime::awaitable;
using test_support::fake_http_server;
using test_support::reply;
using test_support::run_async;

// The game's answer of "allgamedata" while a game runs (the real 2025 one).
reply game_running() { return reply::json(test_support::capture_text(test_support::riot_id_2025)); }

// The hand-built clients and the installed services share this one anchor, made from the CA of the
// test certificates, so a server whose certificate comes from another CA fails against it.
std::shared_ptr<const http::trust> loopback_trust() {
  // Like the game's own certificate, the test certificate is checked against
  // the anchor, not against the address.
  return std::make_shared<http::trust>(http::trust::anchor(test_support::test_certs().ca_pem, false));
}

class ReadPlayers : public testing::Test {
 protected:
  // Replaces only the live_client address; the other endpoints keep their defaults.
  config::endpoints endpoints_of(const fake_http_server& s) const {
    config::endpoints ep;
    ep.live_client = s.base_url();
    return ep;
  }
  // Builds a new client for each call, so two reads in one test share no client state. A client
  // that cannot be built makes value() throw, which fails the test instead of looking like an
  // empty answer.
  std::vector<stats::LivePlayer> read_from(const fake_http_server& s) {
    auto client = http::client::create(io.executor(), *loopback_trust()).value();
    return run_async(live_client::read_players(client, endpoints_of(s)));
  }
  // Stops one step before read_from, at the parsed document. This tells "no document" (nullopt)
  // from "a document without players", which read_from both gives as an empty list.
  std::optional<nlohmann::json> fetch_from(const fake_http_server& s) {
    auto client = http::client::create(io.executor(), *loopback_trust()).value();
    return run_async(live_client::fetch_all_game_data(client, endpoints_of(s)));
  }

  // The clients are locals that run on this executor, so it has to outlive them; as a fixture
  // member it does.
  test_support::io_thread io;  // the home of the clients
  fake_http_server game;
};

TEST_F(ReadPlayers, ARunningGameGivesItsTenPlayersFromOneRequest) {
  game.route(std::string(live_client::all_game_data_path), game_running());
  auto players = read_from(game);
  ASSERT_EQ(players.size(), 10u);
  // Index 7 is the eighth entry of the captured document. Checking it by position covers both the
  // kept order and the mark of the local player.
  EXPECT_EQ(players[7].summonerName, "Aphroditeishot");
  EXPECT_TRUE(players[7].isLocalPlayer);
  auto requests = game.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/liveclientdata/allgamedata");
  // The read goes out without credentials.
  EXPECT_FALSE(requests[0].header("Authorization"));
}

// The name becomes part of the gtest test name, so it must be unique and made of letters, digits
// and underscores.
struct failure_case {
  const char* name;
  reply answer;
};
void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }

class ReadPlayersFailure : public ReadPlayers, public testing::WithParamInterface<failure_case> {};

// read_players has no error channel: whatever went wrong, the caller sees an empty list.
TEST_P(ReadPlayersFailure, GivesNoPlayers) {
  game.route(std::string(live_client::all_game_data_path), GetParam().answer);
  EXPECT_EQ(read_from(game), std::vector<stats::LivePlayer>{});
}

// The 404 row carries a usable player, so only a check of the status can make it empty. The cut
// body has one complete player object but no closing bracket for the list, so a parser that kept
// partial results would give one player.
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadPlayersFailure,
    testing::Values(failure_case{"ErrorStatusWithJsonBody",
                                 reply::json(R"({"allPlayers":[{"summonerName":"a"}]})", 404)},
                    failure_case{"ServerError", reply::json(R"({"allPlayers":[]})", 503)},
                    failure_case{"BodyNotJson", reply::text("<html>loading</html>")},
                    failure_case{"BodyCutShort", reply::text(R"({"allPlayers":[{"summonerName":"a"})")},
                    failure_case{"EmptyBody", reply::text("")},
                    failure_case{"JsonWithoutPlayers", reply::json(R"({"events":{"Events":[]}})")}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReadPlayers, NoGameRunningGivesNoPlayers) {
  config::endpoints ep;
  {
    // The server lives only in this block, while ep is declared outside it and keeps the address
    // after the port is closed.
    fake_http_server gone;
    ep = endpoints_of(gone);
  }  // nothing listens on its port any more
  auto client = http::client::create(io.executor(), *loopback_trust()).value();
  EXPECT_TRUE(run_async(live_client::read_players(client, ep)).empty());
}

TEST_F(ReadPlayers, AServerOutsideTheLoopbackAnchorGivesNoPlayers) {
  fake_http_server impostor(fake_http_server::tls::other_ca);
  impostor.route(std::string(live_client::all_game_data_path), game_running());
  EXPECT_TRUE(read_from(impostor).empty());
  // The empty list alone could also come from a bad answer; the zero count shows that the refusal
  // came before any HTTP request.
  EXPECT_EQ(impostor.count(live_client::all_game_data_path), 0u) << "no request after a failed handshake";
}

// The alert loop reads the document whatever the status.
TEST_F(ReadPlayers, FetchKeepsAJsonBodyWhateverTheStatus) {
  // The same kind of 404 gives read_players nothing, so the status rule belongs to that function
  // and not to the fetch. The second route below replaces this one for the same path.
  game.route(std::string(live_client::all_game_data_path), reply::json(R"({"errorCode":"RESOURCE_NOT_FOUND"})", 404));
  EXPECT_EQ(fetch_from(game), nlohmann::json::parse(R"({"errorCode":"RESOURCE_NOT_FOUND"})"));
  game.route(std::string(live_client::all_game_data_path), reply::text("not json"));
  EXPECT_EQ(fetch_from(game), std::nullopt);
}

// A body nested 100,000 levels deep is no document: refused before any value
// is built, like any other text that is not JSON.
TEST_F(ReadPlayers, ABodyNestedTooDeepIsNoDocument) {
  // The brackets balance, so the text is well-formed JSON and its depth is the only reason left to
  // refuse it.
  const std::string deep = R"({"allPlayers":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  game.route(std::string(live_client::all_game_data_path), reply::json(deep));
  EXPECT_EQ(fetch_from(game), std::nullopt);
  EXPECT_TRUE(read_from(game).empty());
}

// Without arguments: the installed endpoints and loopback trust, a client of
// its own made on the caller's executor.
TEST_F(ReadPlayers, InstalledServicesGiveTheEndpointAndTheTrust) {
  game.route(std::string(live_client::all_game_data_path), game_running());
  wiring::services s;
  s.endpoints = endpoints_of(game);
  s.loopback_trust = loopback_trust();
  test_support::installed_services installed(std::move(s));
  auto players = run_async(live_client::read_players());
  // This overload can fail before it reads, so it wraps the list: no value means that no client
  // was built, while an empty list would still be a value.
  ASSERT_TRUE(players.has_value());
  EXPECT_EQ(players->size(), 10u);
}

// The game's data is read straight from 127.0.0.1 whatever proxy the
// environment names.
TEST_F(ReadPlayers, AProxyInTheEnvironmentIsNeverUsed) {
  game.route(std::string(live_client::all_game_data_path), game_running());
  wiring::services s;
  s.endpoints = endpoints_of(game);
  s.loopback_trust = loopback_trust();
  test_support::installed_services installed(std::move(s));
  // Set before the call below, which makes its own client, so that client is built while the proxy
  // is already in the environment.
  test_support::proxy_in_environment proxy;
  auto players = run_async(live_client::read_players());
  ASSERT_TRUE(players.has_value());
  EXPECT_EQ(players->size(), 10u);
  // Ten players alone would not prove a direct read, since a proxy might pass the request on; the
  // connection count does.
  EXPECT_EQ(proxy.connections(), 0u);
}

TEST_F(ReadPlayers, WithoutALoopbackAnchorNoClientIsBuilt) {
  // A good answer is waiting, so the missing trust is the only thing that can stop this read.
  game.route(std::string(live_client::all_game_data_path), game_running());
  wiring::services s;
  s.endpoints = endpoints_of(game);
  test_support::installed_services installed(std::move(s));
  auto players = run_async(live_client::read_players());
  ASSERT_FALSE(players.has_value());
  EXPECT_EQ(players.error(), "no loopback trust anchor installed");
  EXPECT_EQ(game.count(live_client::all_game_data_path), 0u);
}

}  // namespace
