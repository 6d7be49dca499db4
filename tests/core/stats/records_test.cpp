/*
 * Pins how player and match records are read from JSON and written back, down to the exact error
 * texts. Reading has two entries, one from text and one from an already parsed value, and a shared
 * table runs through both, since they should differ only on repeated keys. Writing goes through
 * to_value() or the list functions and then compact(), so the checks compare whole strings. The
 * round-trip tests join the halves: what is written must read back equal, with non-finite numbers
 * as the exception.
 */
#include "stats/records.hpp"

#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json_value/json_value.hpp"
#include "test_fixtures/dummy_game.hpp"

namespace {

using nlohmann::json;
using stats::MatchStats;
using stats::PlayerStats;

// Uses json_value::writer and not the JSON library's own dump(), because the number forms checked
// below, such as "1.0" and null for NaN, belong to that writer. take() hands over the finished
// text.
std::string compact(const json& v) {
  json_value::writer w;
  w.value(v);
  return w.take();
}

// ---- reading: one player, as an element of the list read from text and of
// the list read from a parsed value ------------------------------------------

struct read_case {
  // Doubles as the GoogleTest case name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  std::string name;
  std::string player;      // JSON text of one player
  std::string text_error;  // empty: the text read succeeds
  // Kept apart from text_error because a repeated key fails in text but is already resolved in a
  // parsed value. Empty again means success.
  std::string value_error;
  PlayerStats expected{};  // when it succeeds
  friend void PrintTo(const read_case& c, std::ostream* os) { *os << c.name; }
};

class ReadPlayer : public testing::TestWithParam<read_case> {};

// The player is wrapped in brackets to be read as a list element. ASSERT is used on the result and
// its size because r->front() is valid only for a successful, non-empty list.
TEST_P(ReadPlayer, FromText) {
  const auto& c = GetParam();
  auto r = PlayerStats::read_list("[" + c.player + "]");
  if (c.text_error.empty()) {
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front(), c.expected);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.text_error);
  }
}

TEST_P(ReadPlayer, FromValue) {
  const auto& c = GetParam();
  // json::parse runs before the reader and keeps the last of any repeated keys, so the reader
  // cannot see that there were two.
  auto r = PlayerStats::read_list_arg(json::parse("[" + c.player + "]"));
  if (c.value_error.empty()) {
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front(), c.expected);
  } else {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.value_error);
  }
}

// For cases where both entries must fail with the same text; expected stays at its default and is
// not looked at.
read_case fails(std::string name, std::string player, std::string error) {
  return {std::move(name), std::move(player), error, error};
}

// Two empty error texts mark success for both entries, which must then yield the same player.
read_case reads(std::string name, std::string player, PlayerStats expected) {
  return {std::move(name), std::move(player), "", "", std::move(expected)};
}

// A player with defaults everywhere except one match, so a match-level case can state just the
// field it is about.
PlayerStats with_match(MatchStats m) { return PlayerStats{.recentMatches = {std::move(m)}}; }

// The limits sit one step past what fits. A player has 21 fields, so the array of 22 fails on its
// last element; a match has 14, so 15 fails. For 32-bit fields 2147483648 is the first value too
// large, while masteryPoints accepts it and stops at 9223372036854775808. Numbers with a fraction
// or an exponent count as floating point even when whole, which is why 1e3 is reported as
// `1000.0`. RepeatedKey and RepeatedKeyInMatch are built directly because their two outcomes
// differ, which neither helper can express.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadPlayer,
    testing::Values(
        // Missing keys and elements keep the defaults (an empty tier, not "UNRANKED").
        reads("MissingKeysKeepDefaults", R"({"summonerName":"훈이"})", PlayerStats{.summonerName = "훈이"}),
        reads("EmptyObject", "{}", PlayerStats{}), reads("EmptyArray", "[]", PlayerStats{}),
        reads("ShortArrayFillsLeadingFields", R"(["a","KR1","pu"])",
              PlayerStats{.summonerName = "a", .tagLine = "KR1", .puuid = "pu"}),
        fails("ArrayOf22", R"(["","","","","",0,0,0,[],"","","",false,0,0,[],"","",0,"","",1])",
              "invalid length 22, expected fewer elements in array"),
        // Unknown keys are skipped whatever their value; keys are case-sensitive.
        reads("UnknownKeysSkipped", R"({"summoner_name":null,"SummonerName":5,"x":[1,{"a":null}],"lp":7})",
              PlayerStats{.lp = 7}),
        // Null is a wrong value, never a missing one.
        fails("NullText", R"({"summonerName":null})", "invalid type: null, expected a string"),
        fails("NullArrayElement", R"(["a",null])", "invalid type: null, expected a string"),
        fails("NullKillParticipation", R"({"recentMatches":[{"killParticipation":null}]})",
              "invalid type: null, expected f64"),
        // Kinds.
        fails("BoolFromInteger", R"({"isLocalPlayer":1})", "invalid type: integer `1`, expected a boolean"),
        fails("TextFromNumber", R"({"tier":5})", "invalid type: integer `5`, expected a string"),
        fails("ListFromObject", R"({"recentMatches":{}})", "invalid type: map, expected a sequence"),
        fails("MatchFromString", R"({"recentMatches":["x"]})",
              R"(invalid type: string "x", expected struct MatchStats)"),
        fails("PlayerFromNumber", "3", "invalid type: integer `3`, expected struct PlayerStats"),
        fails("MasteryListWithNumber", R"({"topMasteryChampions":["1",2]})",
              "invalid type: integer `2`, expected a string"),
        reads("MasteryList", R"({"topMasteryChampions":["266","103"]})",
              PlayerStats{.topMasteryChampions = {"266", "103"}}),
        // Integers: no fraction, no exponent, within the field's width.
        fails("KillsWithFraction", R"({"recentMatches":[{"kills":5.0}]})",
              "invalid type: floating point `5.0`, expected i32"),
        fails("LpWithExponent", R"({"lp":1e3})", "invalid type: floating point `1000.0`, expected i32"),
        fails("KillsAboveI32", R"({"recentMatches":[{"kills":2147483648}]})",
              "invalid value: integer `2147483648`, expected i32"),
        fails("WinsBelowI32", R"({"wins":-2147483649})", "invalid value: integer `-2147483649`, expected i32"),
        reads("MasteryPointsTakesI64", R"({"masteryPoints":2147483648})", PlayerStats{.masteryPoints = 2147483648}),
        fails("MasteryPointsAboveI64", R"({"masteryPoints":9223372036854775808})",
              "invalid value: integer `9223372036854775808`, expected i64"),
        reads("KeystoneIdI64Min", R"({"keystoneId":-9223372036854775808})",
              PlayerStats{.keystoneId = std::numeric_limits<std::int64_t>::min()}),
        // Kill participation takes any number.
        reads("KillParticipationFromInteger", R"({"recentMatches":[{"killParticipation":1}]})",
              with_match({.killParticipation = 1.0})),
        // A match in array form.
        reads("MatchAsArray", R"({"recentMatches":[["Ahri",1,2,3,true,"MID",1800]]})",
              with_match({.champion = "Ahri",
                          .kills = 1,
                          .deaths = 2,
                          .assists = 3,
                          .win = true,
                          .position = "MID",
                          .gameDuration = 1800})),
        fails("MatchArrayOf15", R"({"recentMatches":[["",0,0,0,false,"",0,0,0,0.5,false,0,0,0,0]]})",
              "invalid length 15, expected fewer elements in array"),
        // A repeated key fails in text; in a parsed value the last one wins.
        read_case{"RepeatedKey", R"({"lp":1,"lp":2})", "duplicate field `lp`", "", PlayerStats{.lp = 2}},
        read_case{"RepeatedKeyInMatch", R"({"recentMatches":[{"kills":1,"kills":2}]})", "duplicate field `kills`", "",
                  with_match({.kills = 2})}),
    [](const auto& tp) { return tp.param.name; });

// Blanks around the list are accepted, but a second value after it or a missing closing bracket
// fails. Null and an object are errors as well and are not taken for an empty list.
TEST(ReadPlayerList, WholeBodyRules) {
  EXPECT_TRUE(PlayerStats::read_list("[]") && PlayerStats::read_list("[]")->empty());
  EXPECT_TRUE(PlayerStats::read_list(" [ ] \n\t"));
  EXPECT_EQ(PlayerStats::read_list("null").error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(PlayerStats::read_list(R"({"players":[]})").error(), "invalid type: map, expected a sequence");
  EXPECT_FALSE(PlayerStats::read_list("[] []"));
  EXPECT_FALSE(PlayerStats::read_list("[{}"));
  // The parentheses matter: with braces, json{nullptr} may be taken as an array holding one null.
  EXPECT_EQ(PlayerStats::read_list_arg(json(nullptr)).error(), "invalid type: null, expected a sequence");
}

// The bad lp stands between two good players, so a reader that kept the good ones or stopped
// quietly at the bad one would be noticed. The error names the wrong value but not its position in
// the list.
TEST(ReadPlayerList, FirstBadElementFailsTheWholeList) {
  auto r = PlayerStats::read_list(R"([{"summonerName":"a"},{"lp":"x"},{"summonerName":"c"}])");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), R"(invalid type: string "x", expected i32)");
}

// A match follows the same rules on its own as inside a player: {"cs":1,"cs":2} is an error as
// text and gives cs 2 as a parsed value.
TEST(MatchStatsReaders, TextAndValue) {
  EXPECT_EQ(*MatchStats::read_text(R"({"win":true,"cs":180})"), (MatchStats{.win = true, .cs = 180}));
  EXPECT_EQ(MatchStats::read_text(R"({"cs":1,"cs":2})").error(), "duplicate field `cs`");
  EXPECT_EQ(*MatchStats::read_value(json::parse(R"({"cs":1,"cs":2})")), (MatchStats{.cs = 2}));
  EXPECT_EQ(MatchStats::read_list(R"([{"kills":3}])")->at(0).kills, 3);
  EXPECT_EQ(MatchStats::read_list_arg(json::parse("[1]")).error(),
            "invalid type: integer `1`, expected struct MatchStats");
  // Indexes count from zero in declaration order, the same order the array form uses.
  // killParticipation is the tenth match field and matchNote the last of 21 player fields; an
  // unknown key gives nullopt. Inserting or moving a field changes these numbers and the meaning
  // of array input.
  EXPECT_EQ(MatchStats::field_index("killParticipation"), 9u);
  EXPECT_EQ(PlayerStats::field_index("matchNote"), 20u);
  EXPECT_EQ(PlayerStats::field_index("summoner_name"), std::nullopt);
}

// ---- writing ----------------------------------------------------------------

PlayerStats sample_player() {
  // Sets every field, so one that is left out when writing or reading shows up as a difference.
  // The quotes in the name need escaping, and 3'000'000'000 mastery points do not fit in 32 bits.
  PlayerStats p{.summonerName = "훈이 \"H\"",
                .tagLine = "KR1",
                .puuid = "pu",
                .tier = "GOLD",
                .rank = "II",
                .lp = 45,
                .wins = 60,
                .losses = 40,
                .champion = "Ahri",
                .team = "ORDER",
                .position = "MID",
                .isLocalPlayer = true,
                .masteryLevel = 7,
                .masteryPoints = 3'000'000'000,
                .topMasteryChampions = {"103"},
                .spell1Name = "점멸",
                .spell2Name = "점화",
                .keystoneId = 8112,
                .keystoneName = "감전",
                .matchNote = ""};
  // Filled in afterwards for readability: recentMatches is declared between losses and champion,
  // and designated initializers have to follow declaration order.
  p.recentMatches = {MatchStats{.champion = "Ahri",
                                .kills = 5,
                                .deaths = 2,
                                .assists = 7,
                                .win = true,
                                .position = "MIDDLE",
                                .gameDuration = 1800,
                                .cs = 200,
                                .damageToChampions = 25000,
                                .killParticipation = 0.6,
                                .firstBlood = false,
                                .pentaKills = 0,
                                .visionScore = 20,
                                .goldEarned = 12000}};
  return p;
}

// Keys are sorted in the player and again inside each match, so declaration order has no effect on
// the text. Korean letters are written as they are, quotes are escaped, and an empty matchNote is
// still written.
TEST(WritePlayer, KeysInAscendingOrderExactText) {
  EXPECT_EQ(
      compact(sample_player().to_value()),
      R"({"champion":"Ahri","isLocalPlayer":true,"keystoneId":8112,"keystoneName":"감전","losses":40,"lp":45,)"
      R"("masteryLevel":7,"masteryPoints":3000000000,"matchNote":"","position":"MID","puuid":"pu","rank":"II",)"
      R"("recentMatches":[{"assists":7,"champion":"Ahri","cs":200,"damageToChampions":25000,"deaths":2,)"
      R"("firstBlood":false,"gameDuration":1800,"goldEarned":12000,"killParticipation":0.6,"kills":5,)"
      R"("pentaKills":0,"position":"MIDDLE","visionScore":20,"win":true}],"spell1Name":"점멸","spell2Name":"점화",)"
      R"("summonerName":"훈이 \"H\"","tagLine":"KR1","team":"ORDER","tier":"GOLD","topMasteryChampions":["103"],)"
      R"("wins":60})");
}

struct kp_case {
  std::string name;
  double value;
  // The exact characters expected; comparing parsed numbers would not tell "1.0" from "1".
  std::string text;
  friend void PrintTo(const kp_case& c, std::ostream* os) { *os << c.name; }
};

class WriteKillParticipation : public testing::TestWithParam<kp_case> {};

TEST_P(WriteKillParticipation, NumberForm) {
  // Picks the single value out of the written match, so the cases do not depend on the other
  // fields.
  EXPECT_EQ(compact(MatchStats{.killParticipation = GetParam().value}.to_value()["killParticipation"]),
            GetParam().text);
}

// Whole values keep a ".0", which marks them as floating point. Others take the fewest digits that
// read back to the same double: 0.1 + 0.2 needs 17 digits and cannot be shortened to 0.3. JSON has
// no NaN or infinity, so both become null.
INSTANTIATE_TEST_SUITE_P(Table, WriteKillParticipation,
                         testing::Values(kp_case{"Zero", 0.0, "0.0"}, kp_case{"One", 1.0, "1.0"},
                                         kp_case{"Shortest", 0.1 + 0.2, "0.30000000000000004"},
                                         kp_case{"Third", 1.0 / 3, "0.3333333333333333"},
                                         kp_case{"NaN", std::numeric_limits<double>::quiet_NaN(), "null"},
                                         kp_case{"Infinity", std::numeric_limits<double>::infinity(), "null"}),
                         [](const auto& tp) { return tp.param.name; });

// Infinity is written as null, and the reader refuses null for a number. The trip therefore ends
// in an error and does not silently turn the value into 0.
TEST(WritePlayer, NonFiniteKillParticipationDoesNotReadBack) {
  PlayerStats p = with_match({.killParticipation = std::numeric_limits<double>::infinity()});
  auto r = PlayerStats::read_list(compact(stats::players_to_json({p})));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid type: null, expected f64");
}

// Twenty generated games, each with the fully filled sample player added, must come back equal
// field by field. That works for killParticipation because doubles are written with enough digits.
// The fixed seed of 5 keeps the input the same from run to run.
TEST(WritePlayer, SampleGamesRoundTripThroughText) {
  test_fixtures::random_source rng(5);
  for (int i = 0; i < 20; ++i) {
    auto game = test_fixtures::make_dummy_game(rng);
    game.push_back(sample_player());
    auto back = PlayerStats::read_list(compact(stats::players_to_json(game)));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, game);
  }
  // No players still gives a list, never null, which read_list would refuse.
  EXPECT_EQ(compact(stats::players_to_json({})), "[]");
}

// A live player has its own smaller set of keys, without tier, matches or mastery. They are sorted
// too, and a keystoneId of -1 with an empty name is written out, not dropped.
TEST(WriteLivePlayer, EntryFormExactText) {
  const stats::LivePlayer live{.summonerName = "훈이",
                               .tagLine = "KR1",
                               .champion = "Ahri",
                               .team = "CHAOS",
                               .position = "UTILITY",
                               .spell1Name = "점멸",
                               .spell2Name = "탈진",
                               .keystoneId = -1,
                               .keystoneName = "",
                               .isLocalPlayer = false};
  EXPECT_EQ(compact(stats::live_players_to_json({live})),
            R"([{"champion":"Ahri","isLocalPlayer":false,"keystoneId":-1,"keystoneName":"","position":"UTILITY",)"
            R"("spell1Name":"점멸","spell2Name":"탈진","summonerName":"훈이","tagLine":"KR1","team":"CHAOS"}])");
}

// Unlike the records above, the keys follow declaration order: myPct, enemyPct, uncertain. Nothing
// is clamped here, as -5 and 105 show; limiting the range belongs to the estimate.
TEST(WriteWinRate, DeclarationOrderCompact) {
  EXPECT_EQ((stats::WinRate{60, 40, false}.serialize()), R"({"myPct":60,"enemyPct":40,"uncertain":false})");
  EXPECT_EQ((stats::WinRate{0, 100, true}.serialize()), R"({"myPct":0,"enemyPct":100,"uncertain":true})");
  EXPECT_EQ((stats::WinRate{-5, 105, false}.serialize()), R"({"myPct":-5,"enemyPct":105,"uncertain":false})");
}

}  // namespace
