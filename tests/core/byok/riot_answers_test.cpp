#include "byok/riot_answers.hpp"

#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json_value/json_value.hpp"

namespace stats {
void PrintTo(const MatchStats& m, std::ostream* os) { *os << json_value::write_compact(m); }
void PrintTo(const PlayerStats& p, std::ostream* os) { *os << json_value::write_compact(p); }
}  // namespace stats

namespace {

using byok::riot::mastery_champion_ids;
using byok::riot::parse_match_participant;
using byok::riot::read_integer;
using byok::riot::read_league_entries;
using byok::riot::read_top_mastery;
using nlohmann::json;
using stats::MatchStats;
using stats::PlayerStats;

json read_capture(const std::string& name) {
  std::ifstream in(std::string(VARNOLOL_BYOK_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// ---- numbers ----

struct integer_case {
  const char* name;
  std::string json_text;
  std::optional<std::int64_t> value;
};

void PrintTo(const integer_case& c, std::ostream* os) { *os << c.json_text; }

class IntegerReading : public testing::TestWithParam<integer_case> {};

TEST_P(IntegerReading, AcceptsOnlyWholeNumbersWithinSigned64Bits) {
  EXPECT_EQ(read_integer(json::parse(GetParam().json_text)), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IntegerReading,
    testing::Values(integer_case{"positive", "42", 42}, integer_case{"negative", "-7", -7},
                    integer_case{"zero", "0", 0},
                    integer_case{"int64_max", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                    integer_case{"int64_min", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                    integer_case{"above_int64", "9223372036854775808", std::nullopt},
                    integer_case{"above_uint64", "18446744073709551616", std::nullopt},
                    integer_case{"fraction_zero", "5.0", std::nullopt}, integer_case{"exponent", "1e2", std::nullopt},
                    integer_case{"text", "\"5\"", std::nullopt}, integer_case{"boolean", "true", std::nullopt},
                    integer_case{"null", "null", std::nullopt}),
    [](const testing::TestParamInfo<integer_case>& i) { return std::string(i.param.name); });

// ---- one match ----

MatchStats kindred() {
  MatchStats m;
  m.champion = "Kindred";
  m.kills = 3;
  m.deaths = 4;
  m.assists = 8;
  m.win = false;
  m.position = "JUNGLE";
  m.gameDuration = 1284;  // 1,284,897 ms
  m.cs = 150;             // 20 minions + 130 monsters
  m.damageToChampions = 8592;
  m.killParticipation = 11.0 / 13.0;
  m.firstBlood = false;
  m.pentaKills = 0;
  m.visionScore = 27;
  m.goldEarned = 8942;
  return m;
}

TEST(RiotMatch, ReadsAParticipantOfARealRankedMatchFromBeforeTheDurationChange) {
  const json match = read_capture("match-v5_ranked_2021.json");
  const auto m =
      parse_match_participant(match, "QMqsMJXr-h8J1xU1TgsQFUsRhMws6eeMk8yuARsN9MG58QrayI2j0xpFTp3F3A_Enoxgdu_1mNFegQ");
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, kindred());

  // The other team: its own kill total (19), first blood on the losing side.
  const auto yasuo =
      parse_match_participant(match, "l7FVvSu_vFIBUzYovjgg2o5p5HtnO2qZ479O6-J1sykVhZVNF_kajLfiVFD2HlqiHg-5iO8IZ9MoXg");
  ASSERT_TRUE(yasuo);
  EXPECT_TRUE(yasuo->win);
  EXPECT_EQ(yasuo->position, "MIDDLE");
  EXPECT_DOUBLE_EQ(yasuo->killParticipation, 12.0 / 19.0);
  const auto kaisa =
      parse_match_participant(match, "AewEj52WCwvDswTX1boDPLaauCd9y2Co93fKZV1IjC3u7aakfT2MkSKOml0SFL_YmIg1OiXheEw4jA");
  ASSERT_TRUE(kaisa);
  EXPECT_TRUE(kaisa->firstBlood);
}

// A match in today's shape: seconds, with "gameEndTimestamp".
json current_match(json participants) {
  return {{"metadata", {{"matchId", "KR_7000000001"}}},
          {"info",
           {{"gameDuration", 1830},
            {"gameEndTimestamp", 1718000000000},
            {"queueId", 420},
            {"participants", std::move(participants)}}}};
}

json participant(std::string puuid, int team, int kills, int assists) {
  return {{"puuid", std::move(puuid)},
          {"riotIdGameName", "이름"},
          {"riotIdTagline", "KR1"},
          {"teamId", team},
          {"kills", kills},
          {"deaths", 2},
          {"assists", assists},
          {"championName", "Ahri"},
          {"teamPosition", "MIDDLE"},
          {"win", true},
          {"totalMinionsKilled", 201},
          {"neutralMinionsKilled", 12},
          {"totalDamageDealtToChampions", 25431},
          {"firstBloodKill", true},
          {"pentaKills", 1},
          {"visionScore", 31},
          {"goldEarned", 14520}};
}

TEST(RiotMatch, ReadsEveryFieldOfTheCurrentShape) {
  const json match = current_match({participant("other", 100, 4, 1), participant("me", 100, 10, 5),
                                    participant("enemy", 200, 40, 0), participant("mate", 100, 16, 3)});
  MatchStats expected;
  expected.champion = "Ahri";
  expected.kills = 10;
  expected.deaths = 2;
  expected.assists = 5;
  expected.win = true;
  expected.position = "MIDDLE";
  expected.gameDuration = 1830;
  expected.cs = 213;
  expected.damageToChampions = 25431;
  expected.killParticipation = 0.5;  // (10 + 5) / (4 + 10 + 16)
  expected.firstBlood = true;
  expected.pentaKills = 1;
  expected.visionScore = 31;
  expected.goldEarned = 14520;
  EXPECT_EQ(parse_match_participant(match, "me"), expected);
}

// Each case edits the participant "me" (team 100, 10 kills, 5 assists; a
// mate with 20 kills; an enemy with 40) or the match, then checks one thing.
struct match_case {
  const char* name;
  std::function<void(json& match, json& me)> edit;
  std::function<void(const std::optional<MatchStats>&)> check;
};

void PrintTo(const match_case& c, std::ostream* os) { *os << c.name; }

class RiotMatchEdges : public testing::TestWithParam<match_case> {};

TEST_P(RiotMatchEdges, ReadsAsTheRulesSay) {
  json match =
      current_match({participant("mate", 100, 20, 0), participant("me", 100, 10, 5), participant("enemy", 200, 40, 0)});
  json& me = match["info"]["participants"][1];
  GetParam().edit(match, me);
  GetParam().check(parse_match_participant(match, "me"));
}

auto absent = [](const std::optional<MatchStats>& m) { EXPECT_FALSE(m); };

INSTANTIATE_TEST_SUITE_P(
    Table, RiotMatchEdges,
    testing::Values(match_case{"no_info", [](json& m, json&) { m.erase("info"); }, absent},
                    match_case{"no_participants", [](json& m, json&) { m["info"].erase("participants"); }, absent},
                    match_case{"participants_not_an_array",
                               [](json& m, json&) { m["info"]["participants"] = json::object(); }, absent},
                    match_case{"puuid_not_among_them", [](json&, json& me) { me["puuid"] = "someone else"; }, absent},
                    match_case{"puuid_not_a_string", [](json&, json& me) { me["puuid"] = 7; }, absent},
                    match_case{"first_of_two_with_the_puuid_wins",
                               [](json& m, json&) {
                                 json twin = participant("me", 100, 1, 1);
                                 twin["championName"] = "Zed";
                                 m["info"]["participants"].push_back(twin);
                               },
                               [](const auto& r) { EXPECT_EQ(r->champion, "Ahri"); }},
                    match_case{"no_neutral_minions", [](json&, json& me) { me.erase("neutralMinionsKilled"); },
                               [](const auto& r) { EXPECT_EQ(r->cs, 201); }},
                    match_case{"kill_participation_over_own_team", [](json&, json&) {},
                               [](const auto& r) { EXPECT_DOUBLE_EQ(r->killParticipation, 0.5); }},
                    match_case{"team_without_kills",
                               [](json& m, json& me) {
                                 me["kills"] = 0;
                                 me["assists"] = 0;
                                 m["info"]["participants"][0]["kills"] = 0;
                               },
                               [](const auto& r) { EXPECT_EQ(r->killParticipation, 0.0); }},
                    match_case{"kills_with_a_fraction_read_as_zero_and_add_nothing",
                               [](json& m, json&) { m["info"]["participants"][0]["kills"] = 20.0; },
                               [](const auto& r) { EXPECT_DOUBLE_EQ(r->killParticipation, 1.5); }},
                    match_case{"no_team_id_sums_the_players_without_one",
                               [](json& m, json& me) {
                                 me.erase("teamId");
                                 m["info"]["participants"][2]["teamId"] = "200";  // not an integer either
                               },
                               [](const auto& r) { EXPECT_DOUBLE_EQ(r->killParticipation, 15.0 / 50.0); }},
                    match_case{"numbers_beyond_64_bits_read_as_zero",
                               [](json&, json& me) {
                                 me["goldEarned"] = json::parse("18446744073709551616");
                                 me["deaths"] = json::parse("9223372036854775808");
                               },
                               [](const auto& r) {
                                 EXPECT_EQ(r->goldEarned, 0);
                                 EXPECT_EQ(r->deaths, 0);
                               }},
                    match_case{"wide_numbers_keep_64_or_the_low_32_bits",
                               [](json&, json& me) {
                                 me["goldEarned"] = std::int64_t{1} << 40;
                                 me["visionScore"] = (std::int64_t{1} << 32) + 7;
                                 me["pentaKills"] = std::int64_t{0xFFFFFFFF};
                               },
                               [](const auto& r) {
                                 EXPECT_EQ(r->goldEarned, std::int64_t{1} << 40);
                                 EXPECT_EQ(r->visionScore, 7);
                                 EXPECT_EQ(r->pentaKills, -1);
                               }},
                    match_case{"texts_and_flags_of_the_wrong_kind",
                               [](json&, json& me) {
                                 me["championName"] = 103;
                                 me["teamPosition"] = nullptr;
                                 me["win"] = "true";
                                 me["firstBloodKill"] = 1;
                               },
                               [](const auto& r) {
                                 EXPECT_EQ(r->champion, "");
                                 EXPECT_EQ(r->position, "");
                                 EXPECT_FALSE(r->win);
                                 EXPECT_FALSE(r->firstBlood);
                               }},
                    match_case{"milliseconds_without_end_timestamp",
                               [](json& m, json&) {
                                 m["info"].erase("gameEndTimestamp");
                                 m["info"]["gameDuration"] = 1830500;
                               },
                               [](const auto& r) { EXPECT_EQ(r->gameDuration, 1830); }}),
    [](const testing::TestParamInfo<match_case>& i) { return std::string(i.param.name); });

// ---- league entries and mastery ----

struct league_case {
  const char* name;
  std::string answer;
  std::string tier;
  std::string rank;
  std::int32_t lp, wins, losses;
};

void PrintTo(const league_case& c, std::ostream* os) { *os << c.answer; }

class RiotLeague : public testing::TestWithParam<league_case> {};

TEST_P(RiotLeague, TakesTheFirstSoloQueueEntry) {
  PlayerStats p;
  p.tier = "UNRANKED";
  read_league_entries(json::parse(GetParam().answer), p);
  EXPECT_EQ(p.tier, GetParam().tier);
  EXPECT_EQ(p.rank, GetParam().rank);
  EXPECT_EQ(p.lp, GetParam().lp);
  EXPECT_EQ(p.wins, GetParam().wins);
  EXPECT_EQ(p.losses, GetParam().losses);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RiotLeague,
    testing::Values(
        league_case{
            "solo",
            R"([{"queueType":"RANKED_SOLO_5x5","tier":"GOLD","rank":"II","leaguePoints":45,"wins":30,"losses":25}])",
            "GOLD", "II", 45, 30, 25},
        league_case{"empty", "[]", "UNRANKED", "", 0, 0, 0},
        league_case{"flex_only", R"([{"queueType":"RANKED_FLEX_SR","tier":"GOLD","rank":"I","leaguePoints":1}])",
                    "UNRANKED", "", 0, 0, 0},
        league_case{
            "flex_then_solo",
            R"([{"queueType":"RANKED_FLEX_SR","tier":"IRON","rank":"IV"},)"
            R"({"queueType":"RANKED_SOLO_5x5","tier":"MASTER","rank":"I","leaguePoints":120,"wins":1,"losses":2}])",
            "MASTER", "I", 120, 1, 2},
        league_case{"two_solo_first_wins",
                    R"([{"queueType":"RANKED_SOLO_5x5","tier":"SILVER","rank":"III"},)"
                    R"({"queueType":"RANKED_SOLO_5x5","tier":"DIAMOND","rank":"I"}])",
                    "SILVER", "III", 0, 0, 0},
        league_case{"solo_without_tier",
                    R"([{"queueType":"RANKED_SOLO_5x5","rank":"IV","leaguePoints":12,"wins":3,"losses":4}])",
                    "UNRANKED", "IV", 12, 3, 4},
        league_case{"queue_type_case_differs", R"([{"queueType":"ranked_solo_5x5","tier":"GOLD"}])", "UNRANKED", "", 0,
                    0, 0},
        league_case{
            "numbers_with_fractions",
            R"([{"queueType":"RANKED_SOLO_5x5","tier":"GOLD","rank":"I","leaguePoints":50.0,"wins":"3","losses":2}])",
            "GOLD", "I", 0, 0, 2},
        league_case{"entries_of_wrong_kinds", R"([1,"RANKED_SOLO_5x5",null,{"queueType":5,"tier":"GOLD"}])", "UNRANKED",
                    "", 0, 0, 0},
        league_case{"not_an_array", R"({"queueType":"RANKED_SOLO_5x5","tier":"GOLD"})", "UNRANKED", "", 0, 0, 0}),
    [](const testing::TestParamInfo<league_case>& i) { return std::string(i.param.name); });

TEST(RiotMastery, TakesLevelAndPointsOfTheFirstAndEveryChampionId) {
  PlayerStats p;
  read_top_mastery(json::parse(R"([{"championId":266,"championLevel":7,"championPoints":1234567890123},
                                   {"championId":103,"championLevel":5,"championPoints":9},
                                   {"championId":5.0},{"championLevel":3},{"championId":-1}])"),
                   p);
  EXPECT_EQ(p.masteryLevel, 7);
  EXPECT_EQ(p.masteryPoints, 1234567890123);
  EXPECT_EQ(p.topMasteryChampions, (std::vector<std::string>{"266", "103", "-1"}));
}

TEST(RiotMastery, AnEmptyAnswerOrOneOfAnotherKindLeavesTheDefaults) {
  for (const char* answer : {"[]", R"({"championId":266,"championLevel":7})", "null"}) {
    PlayerStats p;
    read_top_mastery(json::parse(answer), p);
    EXPECT_EQ(p, PlayerStats{}) << answer;
  }
  EXPECT_TRUE(mastery_champion_ids(json::parse("[{}, 1, \"266\"]")).empty());
}

}  // namespace
