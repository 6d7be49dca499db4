/*
 * Runs `fetch_players` against the fake Riot server and compares both the returned records and the
 * requests received. For a player the client asks for the account, league entries, match ids,
 * matches and mastery; the account's puuid goes into later paths, and without one the player keeps
 * the placeholder made from the live data. `live` builds the input, `match` the served JSON and
 * `expected_match` the record it should become, so the last two must change together. The fake's
 * request log grows over a whole test, so totals include earlier fetches.
 */
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "byok/riot_client.hpp"
#include "json_value/json_value.hpp"
#include "riot_fixture.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "stats/score.hpp"
#include "support/async.hpp"

namespace stats {
// These stand in namespace `stats` because GoogleTest looks them up through the argument's type; a
// failed comparison then shows the record as JSON.
void PrintTo(const PlayerStats& p, std::ostream* os) { *os << json_value::write_compact(p); }
void PrintTo(const MatchStats& m, std::ostream* os) { *os << json_value::write_compact(m); }
}  // namespace stats

namespace {

using namespace std::chrono_literals;
using byok::riot::RiotLimiter;
using nlohmann::json;
using runtime::awaitable;
using stats::LivePlayer;
using stats::MatchStats;
using stats::PlayerStats;
using test_support::reply;
using test_support::run_async;

// Accounts and matches are asked on the cluster "asia", league entries and mastery on the platform
// "kr"; the fake sees either as the first path segment.
const std::string account_prefix = "/asia/riot/account/v1/accounts/by-riot-id/";

LivePlayer live(std::string name, std::string tag, std::string champion, std::string team = "ORDER") {
  LivePlayer p;
  p.summonerName = std::move(name);
  p.tagLine = std::move(tag);
  p.champion = std::move(champion);
  p.team = std::move(team);
  // From here on the values are the same for every player; tests vary only name, tag, champion and
  // team.
  p.position = "JUNGLE";
  p.spell1Name = "강타";
  p.spell2Name = "점멸";
  p.keystoneId = 8010;
  p.keystoneName = "정복자";
  return p;
}

// A match in today's shape: "me" in team 100 with one mate, and one enemy.
json match(const std::string& puuid, const std::string& champion, int kills, int assists, int mate_kills, bool win) {
  // Builds the common ground of the three participants. The mate and the enemy keep these values,
  // while "me" has some of them replaced below.
  auto player = [](std::string id, int team, int k, int a) {
    return json{{"puuid", std::move(id)},
                {"teamId", team},
                {"kills", k},
                {"deaths", 3},
                {"assists", a},
                {"championName", "Other"},
                {"teamPosition", "TOP"},
                {"win", false},
                {"totalMinionsKilled", 10},
                {"neutralMinionsKilled", 0}};
  };
  json me = player(puuid, 100, kills, assists);
  // `update` replaces keys already present and adds the others, so damage, vision and gold exist
  // only for this participant.
  me.update(json{{"championName", champion},
                 {"teamPosition", "JUNGLE"},
                 {"win", win},
                 {"totalMinionsKilled", 40},
                 {"neutralMinionsKilled", 150},
                 {"totalDamageDealtToChampions", 18000},
                 {"firstBloodKill", kills > 5},
                 {"pentaKills", 0},
                 {"visionScore", 44},
                 {"goldEarned", 12000},
                 {"riotIdGameName", "whoever"}});
  // "me" stands second in the list, so a reader that took the first participant would pick the
  // mate. The enemy's 30 kills would distort the kill participation if the teams were not told
  // apart.
  return {{"metadata", {{"matchId", "KR_1"}}},
          {"info",
           {{"gameDuration", 1700},
            {"gameEndTimestamp", 1718000000000},
            {"participants", {player("mate", 100, mate_kills, 0), me, player("enemy", 200, 30, 0)}}}}};
}

MatchStats expected_match(const std::string& champion, int kills, int assists, int mate_kills, bool win) {
  MatchStats m;
  m.champion = champion;
  m.kills = kills;
  m.deaths = 3;
  m.assists = assists;
  m.win = win;
  m.position = "JUNGLE";
  m.gameDuration = 1700;
  // The sum of the two minion counts that `match` serves for "me": 40 + 150.
  m.cs = 190;
  m.damageToChampions = 18000;
  // Share in the team's kills, with the enemy's left out: 8 kills, 6 assists and 12 mate kills
  // give 14 / 20 = 0.7. Without a team kill this would be 0 / 0, a NaN that equals nothing, so
  // callers that compare the record need at least one.
  m.killParticipation = static_cast<double>(kills + assists) / (kills + mate_kills);
  m.firstBlood = kills > 5;
  m.visionScore = 44;
  m.goldEarned = 12000;
  return m;
}

class RiotPlayers : public test_support::riot_fixture {
 protected:
  // The collection's logic, not the limiter, is under test here.
  std::shared_ptr<RiotLimiter> fast = std::make_shared<RiotLimiter>(RiotLimiter::limits{.permits = 10, .spacing = 1ms});

  // Makes a new client per call, but the limiter `fast` and the fake's request log are shared
  // between calls. The 20 is the match count that reappears as `count=20` in the request for match
  // ids.
  std::vector<PlayerStats> fetch(std::vector<LivePlayer> players, std::string region = "kr") {
    const auto client = make_client(fast, std::move(region), 20);
    return run_async(client.fetch_players(std::move(players)));
  }

  // Account found as `puuid`, no solo entry, the given matches, no mastery.
  void serve_found(const std::string& account_path, const std::string& puuid, const std::vector<std::string>& ids,
                   std::chrono::milliseconds delay = {}) {
    // Puts the same delay on each reply for this player, so a slow player falls further behind
    // with each step.
    auto with_delay = [delay](reply r) {
      r.delay = delay;
      return r;
    };
    riot.answer(account_path, with_delay(reply::json(json{{"puuid", puuid}, {"gameName", "x"}}.dump())));
    riot.answer("/kr/lol/league/v4/entries/by-puuid/" + puuid, with_delay(reply::json("[]")));
    // Answers are registered by path alone; the client's request adds a query such as
    // `?queue=420&count=20`, which the recorded target keeps.
    riot.answer("/asia/lol/match/v5/matches/by-puuid/" + puuid + "/ids", with_delay(reply::json(json(ids).dump())));
    for (const auto& id : ids)
      riot.answer("/asia/lol/match/v5/matches/" + id,
                  with_delay(reply::json(match(puuid, "Lillia", 1, 1, 1, true).dump())));
    riot.answer("/kr/lol/champion-mastery/v4/champion-masteries/by-puuid/" + puuid + "/top",
                with_delay(reply::json("[]")));
  }

  // Searches the recorded targets, query included, and keeps the order of the log, so a caller can
  // check the sequence of steps and not just their presence.
  std::vector<std::string> targets_containing(std::string_view part) const {
    std::vector<std::string> out;
    for (const auto& r : riot.requests())
      if (r.target.find(part) != std::string::npos) out.push_back(r.target);
    return out;
  }
};

TEST_F(RiotPlayers, TenPlayersComeBackInInputOrderWithOneFullyRead) {
  std::vector<LivePlayer> players;
  // Ten plain players, three of which are replaced below: one served in full, one whose name and
  // tag need escaping, and one without an account.
  for (int i = 0; i < 10; ++i)
    players.push_back(live("Player" + std::to_string(i), "KR" + std::to_string(i), "Champ" + std::to_string(i),
                           i < 5 ? "ORDER" : "CHAOS"));
  players[2] = live("가나다", "KR1", "Lillia");
  players[5] = live("a/b?c#d%e", "T 1", "Zed", "CHAOS");
  players[7] = live("Nobody", "NA1", "Ashe", "CHAOS");  // no such account: 404

  // Player 2 in full.
  const std::string p2_account = account_prefix + "%EA%B0%80%EB%82%98%EB%8B%A4/KR1";
  // The path holds the name's UTF-8 bytes as percent escapes, three bytes a syllable, so %EA%B0%80
  // is the first one. The puuid in this answer is what the paths below are built from.
  riot.answer(p2_account, reply::json(R"({"puuid":"puuid-2","gameName":"가나다","tagLine":"KR1"})"));
  // The flex entry comes first, so a client that took the first entry would report IRON instead of
  // the solo queue's PLATINUM.
  riot.answer("/kr/lol/league/v4/entries/by-puuid/puuid-2",
              reply::json(R"([{"queueType":"RANKED_FLEX_SR","tier":"IRON","rank":"IV","leaguePoints":1},
                              {"queueType":"RANKED_SOLO_5x5","tier":"PLATINUM","rank":"III","leaguePoints":67,
                               "wins":40,"losses":35}])"));
  // KR_3 before KR_2 is also the order expected in `recentMatches`.
  riot.answer("/asia/lol/match/v5/matches/by-puuid/puuid-2/ids", reply::json(R"(["KR_3","KR_2"])"));
  riot.answer("/asia/lol/match/v5/matches/KR_3", reply::json(match("puuid-2", "Lillia", 8, 6, 12, true).dump()));
  riot.answer("/asia/lol/match/v5/matches/KR_2", reply::json(match("puuid-2", "Viego", 2, 3, 8, false).dump()));
  // The first entry supplies the mastery level and points, and the numeric champion ids become
  // text in the order served.
  riot.answer("/kr/lol/champion-mastery/v4/champion-masteries/by-puuid/puuid-2/top",
              reply::json(R"([{"championId":876,"championLevel":7,"championPoints":512345},
                              {"championId":234,"championLevel":6,"championPoints":99000},
                              {"championId":11,"championLevel":5,"championPoints":50000}])"));
  // The others: one match each; player 0 answers slowly and finishes last.
  for (int i : {0, 1, 3, 4, 6, 8, 9})
    serve_found(account_prefix + "Player" + std::to_string(i) + "/KR" + std::to_string(i), "puuid-" + std::to_string(i),
                {"KR_" + std::to_string(i) + "00"}, i == 0 ? 40ms : 0ms);
  serve_found(account_prefix + "a%2Fb%3Fc%23d%25e/T%201", "puuid-5", {"KR_500"});

  const auto got = fetch(players);

  ASSERT_EQ(got.size(), 10u);
  // Player 0 is served slowly, so records stored in order of completion would show up here in the
  // wrong places.
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].summonerName, players[i].summonerName) << i;
    EXPECT_EQ(got[i].champion, players[i].champion) << i;
    EXPECT_EQ(got[i].puuid, i == 7 ? "" : "puuid-" + std::to_string(i)) << i;
  }

  // Starting from the placeholder also checks that the fields not set below still carry the live
  // values.
  PlayerStats p2 = stats::placeholder_from_live(players[2]);
  p2.puuid = "puuid-2";
  p2.tier = "PLATINUM";
  p2.rank = "III";
  p2.lp = 67;
  p2.wins = 40;
  p2.losses = 35;
  p2.recentMatches = {expected_match("Lillia", 8, 6, 12, true), expected_match("Viego", 2, 3, 8, false)};
  p2.masteryLevel = 7;
  p2.masteryPoints = 512345;
  p2.topMasteryChampions = {"876", "234", "11"};
  EXPECT_EQ(got[2], p2);

  // Player 2's requests, one after another, each on its route.
  EXPECT_EQ(targets_containing("%EA%B0%80%EB%82%98%EB%8B%A4"), std::vector<std::string>{p2_account});
  // The account request goes by name and the match requests by match id, so neither contains the
  // puuid and both are checked apart. Comparing the whole list also fixes the order of the steps.
  EXPECT_EQ(targets_containing("puuid-2"),
            (std::vector<std::string>{
                "/kr/lol/league/v4/entries/by-puuid/puuid-2",
                "/asia/lol/match/v5/matches/by-puuid/puuid-2/ids?queue=420&count=20",
                "/kr/lol/champion-mastery/v4/champion-masteries/by-puuid/puuid-2/top?count=5",
            }));
  EXPECT_EQ(riot.count("/asia/lol/match/v5/matches/KR_3") + riot.count("/asia/lol/match/v5/matches/KR_2"), 2u);

  // The missing account: its placeholder, after one request.
  EXPECT_EQ(got[7], stats::placeholder_from_live(players[7]));
  EXPECT_EQ(riot.count(account_prefix + "Nobody/NA1"), 1u);
  // One request for the missing account, five for each of the eight players with one match
  // (account, league, ids, match, mastery) and six for player 2 with two matches: 1 + 40 + 6 = 47.
  EXPECT_EQ(riot.requests().size(), 1u + 8u * 5u + 6u);

  // Names with path characters stay inside their own segment.
  EXPECT_EQ(riot.count(account_prefix + "a%2Fb%3Fc%23d%25e/T%201"), 1u);
  EXPECT_EQ(got[5].recentMatches.size(), 1u);

  for (const auto& r : riot.requests()) {
    // The key must arrive as the request's token and must not show up in the path or query.
    EXPECT_EQ(r.token, riot.api_key()) << r.target;
    EXPECT_EQ(r.target.find(riot.api_key()), std::string::npos) << r.target;
  }
}

// Reduces the answer to whether there was one, so an empty JSON object counts as true. `client` is
// a reference and must outlive the task.
awaitable<bool> answered(const byok::riot::RiotClient& client, std::string url) {
  co_return (co_await client.get_json(std::move(url))).has_value();
}

TEST_F(RiotPlayers, AnAbortedCollectionGivesEveryPermitBack) {
  std::vector<LivePlayer> players;
  for (int i = 0; i < 12; ++i) {
    players.push_back(live("P" + std::to_string(i), "T", "C"));
    riot.answer(account_prefix + "P" + std::to_string(i) + "/T", reply::stay_silent());
  }
  riot.answer("/kr/quick", reply::json("{}"));
  // `fast` has ten permits, so of twelve players with silent accounts ten get a request out and
  // two wait.
  const auto client = make_client(fast);
  auto collection = runtime::spawn(io.executor(), client.fetch_players(players));
  ASSERT_TRUE(riot.wait_for_requests(10, 5s));
  collection.abort();
  // Joining makes sure the collection has ended before the next request competes for a permit.
  EXPECT_EQ(run_async(collection.join()).error(), runtime::task_error::aborted);

  // The timeout turns a lost permit into a failed comparison instead of a test that hangs.
  EXPECT_EQ(run_async(runtime::with_timeout(answered(client, url("/quick")), 5s)), true)
      << "the next request must not wait for permits of the aborted collection";
  EXPECT_EQ(riot.requests().size(), 11u) << "the two players still waiting never started";
}

TEST_F(RiotPlayers, AlwaysOneRecordPerPlayerEvenWhenEveryRequestFails) {
  std::vector<LivePlayer> players;
  // Nothing is scripted, so the fake answers 404, which the client does not retry; that is why one
  // request a player is expected below.
  for (int i = 0; i < 10; ++i) players.push_back(live("P" + std::to_string(i), "T", "C" + std::to_string(i)));
  const auto got = fetch(players);
  ASSERT_EQ(got.size(), players.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], stats::placeholder_from_live(players[i]));
  EXPECT_EQ(riot.requests().size(), 10u) << "one account request each";

  EXPECT_TRUE(fetch({}).empty());
  EXPECT_EQ(riot.requests().size(), 10u) << "no request for no players";
}

// ---- the account step ----

struct account_case {
  const char* name;
  std::string tag;
  std::optional<reply> answer;  // none: unscripted, 404
};

void PrintTo(const account_case& c, std::ostream* os) {
  *os << "tag \"" << c.tag << "\", " << (c.answer ? std::to_string(c.answer->status) + " " + c.answer->body : "404");
}

class RiotAccounts : public RiotPlayers, public testing::WithParamInterface<account_case> {};

TEST_P(RiotAccounts, WithoutAStringPuuidThePlaceholderComesBackAfterOneRequest) {
  const auto& c = GetParam();
  // With an empty tag the path ends in "Name/", and the request is still expected to go out.
  const std::string path = account_prefix + "Name/" + c.tag;
  if (c.answer) riot.answer(path, *c.answer);
  const LivePlayer p = live("Name", c.tag, "Ahri");
  const auto got = fetch({p});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], stats::placeholder_from_live(p));
  const auto reqs = riot.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].target, path);
}

// The rows fail at different depths: no account, a body that does not parse, a puuid of the wrong
// type or absent, and an array whose element does hold a puuid but must not be unwrapped.
INSTANTIATE_TEST_SUITE_P(
    Table, RiotAccounts,
    testing::Values(account_case{"not_found", "KR1", std::nullopt}, account_case{"empty_tag_line", "", std::nullopt},
                    account_case{"not_json", "KR1", reply::text("puuid=abc")},
                    account_case{"empty_body", "KR1", reply::json("")},
                    account_case{"puuid_a_number", "KR1", reply::json(R"({"puuid":12345})")},
                    account_case{"puuid_null", "KR1", reply::json(R"({"puuid":null})")},
                    account_case{"no_puuid", "KR1", reply::json(R"({"gameName":"Name","tagLine":"KR1"})")},
                    account_case{"an_array", "KR1", reply::json(R"([{"puuid":"abc"}])")}),
    [](const testing::TestParamInfo<account_case>& i) { return std::string(i.param.name); });

TEST_F(RiotPlayers, AnEmptyPuuidIsAcceptedAndUsedInTheLaterPaths) {
  riot.answer(account_prefix + "Name/KR1", reply::json(R"({"puuid":""})"));
  // The tier is what proves that the lookup went on, since an empty puuid looks the same as the
  // one in a placeholder.
  riot.answer("/kr/lol/league/v4/entries/by-puuid/",
              reply::json(R"([{"queueType":"RANKED_SOLO_5x5","tier":"GOLD","rank":"I","leaguePoints":3}])"));
  const auto got = fetch({live("Name", "KR1", "Ahri")});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].puuid, "");
  EXPECT_EQ(got[0].tier, "GOLD");
  // The empty puuid leaves two slashes in a row; the segment is not dropped.
  EXPECT_EQ(riot.count("/asia/lol/match/v5/matches/by-puuid//ids"), 1u);
  EXPECT_EQ(riot.count("/kr/lol/champion-mastery/v4/champion-masteries/by-puuid//top"), 1u);
}

// ---- later steps ----

TEST_F(RiotPlayers, MatchesThatGiveNothingAreLeftOutAndTheRestKeepTheirOrder) {
  riot.answer(account_prefix + "Name/KR1", reply::json(R"({"puuid":"me"})"));
  riot.answer("/asia/lol/match/v5/matches/by-puuid/me/ids",
              reply::json(R"(["KR_1", 42, "KR_2", null, "..", "KR_3", "KR_4", "a/b?c", "KR_5"])"));
  const std::string m = "/asia/lol/match/v5/matches/";
  riot.answer(m + "KR_1", reply::json(match("me", "First", 1, 0, 0, true).dump()));
  // A 404 is final for the client. A server error would be retried and so raise the request count
  // checked below.
  riot.answer(m + "KR_2", reply::text("upstream broke", 404));
  riot.answer(m + "KR_3", reply::json(match("me", "Third", 3, 0, 0, false).dump()));
  // A complete match, but none of its participants has the puuid "me", so it gives no record. KR_5
  // gives none because it has no participants.
  riot.answer(m + "KR_4", reply::json(match("someone else", "Fourth", 1, 0, 0, true).dump()));
  riot.answer(m + "KR_5", reply::json(R"({"metadata":{},"info":{"gameDuration":100}})"));

  const auto got = fetch({live("Name", "KR1", "Ahri")});
  ASSERT_EQ(got.size(), 1u);
  std::vector<std::string> champions;
  for (const auto& match : got[0].recentMatches) champions.push_back(match.champion);
  EXPECT_EQ(champions, (std::vector<std::string>{"First", "Third"}));
  // Nine ids are listed, and 42, null and ".." are skipped before a request, which leaves five KR_
  // ids and the escaped one. Of those six, only KR_1 and KR_3 yield a record.
  EXPECT_EQ(targets_containing(m + "KR_").size() + targets_containing(m + "a").size(), 6u);
  EXPECT_EQ(riot.count(m + "a%2Fb%3Fc"), 1u) << "an id can not leave its path segment";
  EXPECT_EQ(targets_containing("/matches/..").size() + targets_containing("/matches/42").size(), 0u)
      << "no request for a dot segment or an id that is no text";
}

TEST_F(RiotPlayers, EachStepGoesOnWhenTheOneBeforeGaveNothing) {
  riot.answer(account_prefix + "Name/KR1", reply::json(R"({"puuid":"me"})"));
  // Neither this reply nor the object served in place of an id array may stop the steps after it;
  // the mastery values in the result show that the last step was reached.
  riot.answer("/kr/lol/league/v4/entries/by-puuid/me", reply::text("not json"));
  riot.answer("/asia/lol/match/v5/matches/by-puuid/me/ids", reply::json(R"({"ids":["KR_1"]})"));
  riot.answer("/kr/lol/champion-mastery/v4/champion-masteries/by-puuid/me/top",
              reply::json(R"([{"championId":266,"championLevel":4,"championPoints":7000}])"));
  const LivePlayer p = live("Name", "KR1", "Ahri");
  const auto got = fetch({p});
  ASSERT_EQ(got.size(), 1u);
  // League and match fields are left as the placeholder has them, because those two steps gave
  // nothing usable.
  PlayerStats expected = stats::placeholder_from_live(p);
  expected.puuid = "me";
  expected.masteryLevel = 4;
  expected.masteryPoints = 7000;
  expected.topMasteryChampions = {"266"};
  EXPECT_EQ(got[0], expected);
  EXPECT_EQ(riot.requests().size(), 4u) << "a match list that is no array asks for no match";
}

TEST_F(RiotPlayers, AnUnknownRegionFallsBackToKoreaWarningOnEveryLookup) {
  // With an empty id list this player costs four requests: account, league, ids and mastery. The
  // missing player adds one, for the total of five at the end.
  serve_found(account_prefix + "Found/KR1", "puuid-f", {});
  const auto line = [](const char* kind) { return std::string("[바노롤] 미인식 region \"KR\" — ") + kind + "\n"; };
  // The capture has to start before the fetch, as the warnings are written during it. Upper-case
  // "KR" is not recognised although "kr" is, and the fallbacks lead to the same hosts, so the
  // scripted answers still apply.
  testing::internal::CaptureStderr();
  const auto got = fetch({live("Found", "KR1", "Ahri"), live("Missing", "KR1", "Zed")}, "KR");
  const std::string written = testing::internal::GetCapturedStderr();

  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].puuid, "puuid-f");
  EXPECT_EQ(got[1].puuid, "");
  // One cluster lookup per account request, then one platform and one
  // cluster lookup for the player found.
  const std::string cluster = line("cluster 폴백(asia) 사용"), platform = line("platform 폴백(kr) 사용");
  std::size_t clusters = 0, platforms = 0;
  // The search goes on behind the line just found, so one warning is not counted twice.
  for (std::size_t at = 0; (at = written.find(cluster, at)) != std::string::npos; at += cluster.size()) ++clusters;
  for (std::size_t at = 0; (at = written.find(platform, at)) != std::string::npos; at += platform.size()) ++platforms;
  EXPECT_EQ(clusters, 3u);
  EXPECT_EQ(platforms, 1u);
  // With the counts known, matching the total length shows that nothing else was written to
  // stderr.
  EXPECT_EQ(written.size(), 3 * cluster.size() + platform.size()) << written;
  EXPECT_EQ(riot.requests().size(), 4u + 1u);
}

}  // namespace
