// Ten players' ranked histories through the Riot client and its rate limiter,
// against the fake Riot API on 127.0.0.1 answering every request after 30 ms:
// gameCount 20 (240 requests) and gameCount 5 (90 requests).
//
// Prints the total time, the limiter's own lower bound for the same run (the
// starts of N requests are at least 67 ms apart, and the last one still takes
// its latency: (N - 1) x 67 ms + 30 ms), their ratio, the smallest gap
// between two request starts as the fake saw them, and the peak in flight.

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "byok/riot_client.hpp"
#include "byok/riot_limiter.hpp"
#include "config/endpoints.hpp"
#include "http/client.hpp"
#include "stats/records.hpp"
#include "support/async.hpp"
#include "support/fake_riot.hpp"
#include "support/test_certs.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test_support::reply;

constexpr auto latency = 30ms;
constexpr auto spacing = 67ms;
constexpr int players = 10;

// A match of ten participants in today's shape, `puuid` among them.
std::string match_body(const std::string& id, const std::string& puuid) {
  json participants = json::array();
  for (int i = 0; i < 10; ++i) {
    participants.push_back({{"puuid", i == 3 ? puuid : "other-" + std::to_string(i)},
                            {"riotIdGameName", "Player" + std::to_string(i)},
                            {"riotIdTagline", "KR1"},
                            {"teamId", i < 5 ? 100 : 200},
                            {"championName", "Ahri"},
                            {"teamPosition", "MIDDLE"},
                            {"kills", i},
                            {"deaths", 3},
                            {"assists", 7},
                            {"win", i < 5},
                            {"totalMinionsKilled", 180},
                            {"neutralMinionsKilled", 12},
                            {"totalDamageDealtToChampions", 21000},
                            {"firstBloodKill", false},
                            {"pentaKills", 0},
                            {"visionScore", 25},
                            {"goldEarned", 11500}});
  }
  return json{{"metadata", {{"matchId", id}}},
              {"info", {{"gameDuration", 1800}, {"gameEndTimestamp", 1718000000000}, {"participants", participants}}}}
      .dump();
}

void run(std::uint32_t game_count) {
  test_support::fake_riot riot;
  riot.set_latency(latency);
  std::vector<stats::LivePlayer> live;
  for (int p = 0; p < players; ++p) {
    const std::string name = "Player" + std::to_string(p), puuid = "puuid-" + std::to_string(p);
    stats::LivePlayer lp;
    lp.summonerName = name;
    lp.tagLine = "KR1";
    lp.team = p < 5 ? "ORDER" : "CHAOS";
    live.push_back(lp);

    riot.answer("/asia/riot/account/v1/accounts/by-riot-id/" + name + "/KR1",
                reply::json(json{{"puuid", puuid}, {"gameName", name}, {"tagLine", "KR1"}}.dump()));
    riot.answer("/kr/lol/league/v4/entries/by-puuid/" + puuid,
                reply::json(R"([{"queueType":"RANKED_SOLO_5x5","tier":"GOLD","rank":"II","leaguePoints":45,)"
                            R"("wins":30,"losses":25}])"));
    json ids = json::array();
    for (std::uint32_t g = 0; g < game_count; ++g) {
      const std::string id = "KR_" + std::to_string(p) + "_" + std::to_string(g);
      ids.push_back(id);
      riot.answer("/asia/lol/match/v5/matches/" + id, reply::json(match_body(id, puuid)));
    }
    riot.answer("/asia/lol/match/v5/matches/by-puuid/" + puuid + "/ids", reply::json(ids.dump()));
    riot.answer("/kr/lol/champion-mastery/v4/champion-masteries/by-puuid/" + puuid + "/top",
                reply::json(R"([{"championId":103,"championLevel":7,"championPoints":250000}])"));
  }

  test_support::io_thread io;
  auto http = *http::client::create(io.executor(), http::trust::anchor(test_support::test_certs().ca_pem));
  config::endpoints endpoints;
  endpoints.riot = riot.riot_base();
  const byok::riot::RiotClient client(riot.api_key(), "kr", game_count, std::make_shared<byok::riot::RiotLimiter>(),
                                      http, endpoints);

  const auto t0 = std::chrono::steady_clock::now();
  const auto got = test_support::run_async(client.fetch_players(live));
  const auto total = std::chrono::steady_clock::now() - t0;

  std::size_t matches = 0;
  for (const auto& p : got) matches += p.recentMatches.size();
  const std::size_t n = riot.requests().size();
  const auto bound = (static_cast<long>(n) - 1) * spacing + latency;
  const double total_s = std::chrono::duration<double>(total).count();
  const double bound_s = std::chrono::duration<double>(bound).count();
  // As the fake saw them: each start arrives a little after the limiter
  // allowed it, and that delay varies with the machine's load.
  const auto reqs = riot.requests();
  const double smallest_gap_ms = std::chrono::duration<double, std::milli>(riot.smallest_gap().value_or(0s)).count();
  const double mean_gap_ms =
      std::chrono::duration<double, std::milli>(reqs.back().started - reqs.front().started).count() /
      static_cast<double>(reqs.size() - 1);

  std::printf(
      "gameCount %2u: %3zu requests (%zu matches read)  total %7.3f s  bound %7.3f s  ratio %.4f  "
      "gap between starts: smallest %.2f ms, mean %.2f ms  peak in flight %zu\n",
      game_count, n, matches, total_s, bound_s, total_s / bound_s, smallest_gap_ms, mean_gap_ms, riot.peak_in_flight());
}

}  // namespace

int main() {
  run(20);
  run(5);
}
