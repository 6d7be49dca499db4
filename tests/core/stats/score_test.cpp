/*
 * Checks the scoring chain from bottom to top: a player's score as a sum of terms, the best and
 * worst of a team, the role tags built from those, and the win-rate estimate from the team means.
 * Small builders make players whose score is known beforehand, neutral() for one term at a time,
 * scored() for rankings and at() for means. They lean on the terms checked in the ScoreTerms
 * table, so a change to the score formula can break the later tables as well. Tier labels and
 * placeholders for players without records come last.
 */
#include "stats/score.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace stats {

// Both printers sit in namespace stats because GoogleTest finds PrintTo through the namespace of
// the printed type; in the unnamed namespace below they would not be found.
void PrintTo(const carry_slump& c, std::ostream* os) { *os << "{best " << c.best << ", worst " << c.worst << "}"; }
void PrintTo(const WinRate& w, std::ostream* os) { *os << w.serialize(); }

}  // namespace stats

namespace {

using stats::MatchStats;
using stats::PlayerStats;

// Matches from a pattern such as "WWL" (newest first), each 3/1/0 with kill
// participation 0.55: KDA 3.0 and the participation term 0.
std::vector<MatchStats> matches(std::string_view pattern) {
  std::vector<MatchStats> out;
  // Any letter other than 'W' counts as a loss. KDA is (3 + 0) / 1 = 3.0, which is the zero point
  // when no position is set; other positions may have another, as MID does with 3.2.
  for (char c : pattern) out.push_back(MatchStats{.kills = 3, .deaths = 1, .win = c == 'W', .killParticipation = 0.55});
  return out;
}

// Builds long patterns: repeat("WL", 10) gives 20 matches that start with a win.
std::string repeat(std::string_view unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

// Platinum (tier term 0), no position, no season games: every term is 0
// unless the case sets it.
PlayerStats neutral() { return PlayerStats{.summonerName = "p", .tier = "PLATINUM"}; }

// Totals are 10 kills, 11 deaths and 15 assists. Two wins in three matches, newest first, make a
// streak of two, and the three games give 6.667, 7.2 and 7.5 CS per minute.
PlayerStats worked_example() {
  PlayerStats p{.summonerName = "ex", .tier = "GOLD", .wins = 60, .losses = 40, .position = "MID", .masteryLevel = 6};
  p.recentMatches = {
      {.kills = 5, .deaths = 2, .assists = 7, .win = true, .gameDuration = 1800, .cs = 200, .killParticipation = 0.6},
      {.kills = 3, .deaths = 4, .assists = 5, .win = true, .gameDuration = 1500, .cs = 180, .killParticipation = 0.5},
      {.kills = 2, .deaths = 5, .assists = 3, .win = false, .gameDuration = 1200, .cs = 150, .killParticipation = 0.4},
  };
  return p;
}

// How the terms arise: three matches weigh 3/20, so the rate is 0.15 * 2/3 + 0.85 * 0.6 = 0.61,
// and twice its distance from 0.5 is 0.22. KDA is (25/11 - 3.2) / 1.5 = -0.6182. CS is averaged
// per game, not over total minutes: (7.1222 - 6.5) / 1.5 = 0.4148. The streak is sqrt(2) / 2 =
// 0.7071.
TEST(PlayerScore, WorkedExample) {
  // tier -1, win rate 0.22, KDA -0.6182, KP -0.3, CS 0.4148, streak 0.7071, mastery 0.5
  EXPECT_NEAR(stats::player_score(worked_example()), -0.0763, 5e-5);
}

struct score_case {
  std::string name;
  PlayerStats player;
  double expected;
  friend void PrintTo(const score_case& c, std::ostream* os) { *os << c.name; }
};

class ScoreTerms : public testing::TestWithParam<score_case> {};

// The tolerance of 1e-4 absorbs rounding and still tells all the terms in the table apart from
// zero.
TEST_P(ScoreTerms, Scores) { EXPECT_NEAR(stats::player_score(GetParam().player), GetParam().expected, 1e-4); }

// Takes a generic lambda so that a case can be written in place. The change works on a fresh
// neutral player, so cases cannot affect one another.
template <class F>
PlayerStats with(F change) {
  PlayerStats p = neutral();
  change(p);
  return p;
}

// Only the position varies, because the placeholder cases differ in nothing else that is scored.
stats::LivePlayer live_at(std::string position) {
  return stats::LivePlayer{.summonerName = "x", .team = "ORDER", .position = std::move(position)};
}

// Tier scores seen here run from -4 for Iron over 0 for Platinum to 2 for Diamond, then 3 for
// Master and 5 for Challenger plus lp/600. With 1500 LP the bonus would be 2.5 and is held at 2,
// hence 7. Without season games the season rate counts as 0.5: "WWWWL" gives 0.25 * 0.8 + 0.75 *
// 0.5 = 0.575, a term of 0.15. A streak of n adds sqrt(n) / 2 up to 2, negative for losses. A
// jungler's vision counts as (35 - 20) / 15 = 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ScoreTerms,
    testing::Values(
        // Tier: apex bonus lp/600 capped at +2, unbounded below; unknown texts -1.
        score_case{"ChallengerLp1500Capped", with([](auto& p) {
                     p.tier = "CHALLENGER";
                     p.lp = 1500;
                   }),
                   7.0},
        score_case{"ChallengerNegativeLp", with([](auto& p) {
                     p.tier = "CHALLENGER";
                     p.lp = -600;
                   }),
                   4.0},
        score_case{"MasterLp300", with([](auto& p) {
                     p.tier = "MASTER";
                     p.lp = 300;
                   }),
                   3.5},
        score_case{"DiamondIgnoresLp", with([](auto& p) {
                     p.tier = "DIAMOND";
                     p.lp = 1500;
                   }),
                   2.0},
        score_case{"LowerCaseTierIsUnknown", with([](auto& p) { p.tier = "gold"; }), -1.0},
        score_case{"EmptyTier", with([](auto& p) { p.tier = ""; }), -1.0},
        score_case{"Iron", with([](auto& p) { p.tier = "IRON"; }), -4.0},
        // Season rate alone without matches; a sum that overflows 32 bits still counts.
        score_case{"SeasonOnly", with([](auto& p) {
                     p.wins = 75;
                     p.losses = 25;
                   }),
                   0.5},
        score_case{"SeasonSumBeyond32Bits", with([](auto& p) {
                     p.wins = std::numeric_limits<std::int32_t>::max();
                     p.losses = 1;
                   }),
                   1.0},
        score_case{"NegativeSeasonTotalIsEven", with([](auto& p) {
                     p.wins = -5;
                     p.losses = 2;
                   }),
                   0.0},
        // 20 matches use the recent rate alone: 10 of 20 won -> 0; streak +0.5.
        score_case{"TwentyMatchesRecentOnly", with([](auto& p) {
                     p.wins = 100;
                     p.recentMatches = matches(repeat("WL", 10));
                   }),
                   0.5},
        // 19 matches: 0.05 * 1.0 + 0.95 * 10/19 = 0.55 -> 0.1; streak +0.5.
        score_case{"NineteenMatchesBlend", with([](auto& p) {
                     p.wins = 100;
                     p.recentMatches = matches(repeat("WL", 9) + "W");
                   }),
                   0.6},
        // Streaks (win-rate term added): one game 0.5, four 1.0, sixteen or more 2.0.
        score_case{"FourWinStreak", with([](auto& p) { p.recentMatches = matches("WWWWL"); }), 0.15 + 1.0},
        score_case{"BrokenStreakCountsLeadingRunOnly", with([](auto& p) { p.recentMatches = matches("WLWW"); }),
                   0.1 + 0.5},
        score_case{"LosingRunOf25Capped", with([](auto& p) { p.recentMatches = matches(repeat("L", 25)); }),
                   -1.0 - 2.0},
        score_case{"SixteenWinsCapped", with([](auto& p) { p.recentMatches = matches(repeat("W", 16)); }), 0.8 + 2.0},
        // KDA over totals, zero deaths divide by one: (6 - 3.0) / 1.5 = 2; plus 0.05 + 0.5.
        score_case{"ZeroDeaths",
                   with([](auto& p) { p.recentMatches = {{.kills = 6, .win = true, .killParticipation = 0.55}}; }),
                   2.0 + 0.05 + 0.5},
        // CS per minute with a game under a minute counted as one: (10 - 6.5) / 1.5;
        // KDA (3 - 3.2) / 1.5 at MID.
        score_case{"ShortGameCountsOneMinute", with([](auto& p) {
                     p.position = "MID";
                     p.recentMatches = matches("W");
                     p.recentMatches[0].cs = 10;
                     p.recentMatches[0].gameDuration = 30;
                   }),
                   0.05 - 0.2 / 1.5 + 3.5 / 1.5 + 0.5},
        score_case{"JunglerVision", with([](auto& p) {
                     p.position = "JUNGLE";
                     p.recentMatches = matches("W");
                     p.recentMatches[0].visionScore = 35;
                   }),
                   0.05 + 1.0 + 0.5},
        // Mastery bands.
        score_case{"Mastery0", with([](auto& p) { p.masteryLevel = 0; }), 0.0},
        score_case{"Mastery1", with([](auto& p) { p.masteryLevel = 1; }), -0.2},
        score_case{"Mastery2", with([](auto& p) { p.masteryLevel = 2; }), -0.2},
        score_case{"Mastery3", with([](auto& p) { p.masteryLevel = 3; }), 0.0},
        score_case{"Mastery5", with([](auto& p) { p.masteryLevel = 5; }), 0.0},
        score_case{"Mastery6", with([](auto& p) { p.masteryLevel = 6; }), 0.5},
        score_case{"Mastery7", with([](auto& p) { p.masteryLevel = 7; }), 0.5},
        score_case{"MasteryNegative", with([](auto& p) { p.masteryLevel = -1; }), 0.0},
        // A placeholder scores -1 for its tier plus the no-match term of its position.
        score_case{"PlaceholderTop", stats::placeholder_from_live(live_at("TOP")), -1.0 - 6.5 / 1.5},
        score_case{"PlaceholderMid", stats::placeholder_from_live(live_at("MID")), -1.0 - 6.5 / 1.5},
        score_case{"PlaceholderBottom", stats::placeholder_from_live(live_at("BOTTOM")), -1.0 - 6.5 / 1.5},
        score_case{"PlaceholderJungle", stats::placeholder_from_live(live_at("JUNGLE")), -1.0 - 20.0 / 15.0},
        score_case{"PlaceholderUtility", stats::placeholder_from_live(live_at("UTILITY")), -1.0 - 35.0 / 15.0},
        score_case{"PlaceholderNoPosition", stats::placeholder_from_live(live_at("")), -1.0}),
    [](const auto& tp) { return tp.param.name; });

// One match alone already has kills plus assists beyond 32 bits. Over both the total is about
// 8.6e9, divided by 2 deaths and then by 1.5, so roughly 2.9e9. A wrapped 32-bit sum would stay
// far below the limit of 1e9.
TEST(PlayerScore, KillSumsDoNotOverflow) {
  PlayerStats p = neutral();
  p.recentMatches = matches("WW");
  for (auto& m : p.recentMatches) m.kills = m.assists = std::numeric_limits<std::int32_t>::max();
  EXPECT_GT(stats::player_score(p), 1e9);
}

// ---- carry and slump -------------------------------------------------------

// A scorable player whose score is `score` + 0.5: Master with lp = 600 *
// (score - 3), and two matches whose only non-zero term is the streak.
PlayerStats scored(std::string name, double score, std::string team = "ORDER") {
  // For example, 4 gives 600 LP, a tier term of 3 + 1 and a result of 4.5. The LP bonus stops at
  // +2, so this holds for scores up to 5; larger arguments all end at 5.5 and serve just to rank
  // high.
  PlayerStats p{.summonerName = std::move(name),
                .tier = "MASTER",
                .lp = static_cast<std::int32_t>((score - 3) * 600),
                .team = std::move(team)};
  // One win in two matches makes the rate even, KDA and participation sit at their zero points,
  // and the leading win adds the 0.5. Matches are also needed for a player to be ranked at all.
  p.recentMatches = matches("WL");
  return p;
}

// A NaN participation in one match spreads through the average and the sum, so the whole score is
// NaN although the tier and the other match are ordinary.
PlayerStats nan_scored(std::string name, std::string team = "ORDER") {
  PlayerStats p = scored(std::move(name), 4, std::move(team));
  p.recentMatches[0].killParticipation = std::numeric_limits<double>::quiet_NaN();
  return p;
}

// The result points into the given vector, which must outlive it and must not be resized
// meanwhile.
stats::player_refs refs(const std::vector<PlayerStats>& players) {
  stats::player_refs out;
  for (const auto& p : players) out.push_back(&p);
  return out;
}

struct pick_case {
  std::string name;
  std::vector<PlayerStats> team;
  // Empty when the team yields no pair, which differs from a pair with empty names.
  std::optional<stats::carry_slump> expected;
  friend void PrintTo(const pick_case& c, std::ostream* os) { *os << c.name; }
};

class BestAndWorst : public testing::TestWithParam<pick_case> {};

TEST_P(BestAndWorst, Picks) { EXPECT_EQ(stats::best_and_worst(refs(GetParam().team)), GetParam().expected); }

// The high score is deliberate: if a player without matches were ranked after all, this one would
// come out on top and change the result.
PlayerStats without_matches(std::string name) {
  PlayerStats p = scored(std::move(name), 10);
  p.recentMatches.clear();
  return p;
}

// Ranking needs a name and at least one match; with fewer than two such players there is no pair.
// The results match a stable sort from high to low, with the first as best and the last as worst,
// so of two equal players the earlier is best and the later worst. NaN goes behind every number
// and thus becomes worst. If both ends carry the same name the answer is nullopt, since one name
// cannot hold both roles.
INSTANTIATE_TEST_SUITE_P(
    Table, BestAndWorst,
    testing::Values(
        pick_case{"HighestAndLowest", {scored("a", 4), scored("b", 5), scored("c", 3)}, stats::carry_slump{"b", "c"}},
        pick_case{"TiesKeepListOrder", {scored("a", 4), scored("b", 4)}, stats::carry_slump{"a", "b"}},
        pick_case{
            "TieForBestKeepsEarlier", {scored("a", 3), scored("b", 5), scored("c", 5)}, stats::carry_slump{"b", "a"}},
        pick_case{"OneScorable", {scored("a", 4), without_matches("b"), scored("", 9)}, std::nullopt},
        pick_case{"Empty", {}, std::nullopt},
        pick_case{"SameNameAtBothEnds", {scored("a", 5), scored("b", 4), scored("a", 3)}, std::nullopt},
        pick_case{"NanRanksLast", {nan_scored("n"), scored("a", 3), scored("b", 5)}, stats::carry_slump{"b", "n"}},
        pick_case{"TwoNansKeepListOrder", {nan_scored("n"), nan_scored("m")}, stats::carry_slump{"n", "m"}}),
    [](const auto& tp) { return tp.param.name; });

// ORDER gives dup as carry and o2 as slump, CHAOS gives c1 as carry and dup as slump. Tags are
// keyed by name alone, so the second entry for dup replaces the first, and three tags remain out
// of four. The order in which teams are handled is therefore part of the result.
TEST(RoleTags, OnePairPerTeamAndLaterTeamOverwrites) {
  std::vector<PlayerStats> players = {
      scored("dup", 5, "ORDER"), scored("c1", 6, "CHAOS"),
      scored("o2", 3, "ORDER"),  scored("dup", 2, "CHAOS"),  // slump of CHAOS, after being ORDER's carry
      scored("solo", 9, ""),                                 // a team of one: no tag
      without_matches("o3"),                                 // not scorable
  };
  const std::map<std::string, std::string> expected = {{"dup", "slump"}, {"c1", "carry"}, {"o2", "slump"}};
  EXPECT_EQ(stats::role_tags(players), expected);
}

// An empty list must give an empty map and not fail.
TEST(RoleTags, NoPlayersNoTags) { EXPECT_TRUE(stats::role_tags({}).empty()); }

// ---- win-rate estimate -----------------------------------------------------

// A named player whose score is exactly `score`: an apex tier plus its LP
// bonus, no matches, no position.
PlayerStats at(double score, std::string team, std::string name = "p") {
  // Two bases are needed because the LP bonus is capped at +2: Master reaches 5 at most, and
  // Challenger takes over above 4 and reaches 7. There is no cap downwards, so -3 is Master with
  // -3600 LP.
  const bool challenger = score > 4;
  const double base = challenger ? 5 : 3;
  return PlayerStats{.summonerName = std::move(name),
                     .tier = challenger ? "CHALLENGER" : "MASTER",
                     .lp = static_cast<std::int32_t>(std::lround((score - base) * 600)),
                     .team = std::move(team)};
}

// Iron scores -4, so if a nameless player slipped into a mean, the estimate would visibly drop.
PlayerStats nameless(std::string team) { return PlayerStats{.tier = "IRON", .team = std::move(team)}; }

struct estimate_case {
  std::string name;
  std::vector<PlayerStats> players;
  stats::WinRate expected;
  friend void PrintTo(const estimate_case& c, std::ostream* os) { *os << c.name; }
};

class EstimateWinRate : public testing::TestWithParam<estimate_case> {};

// "ORDER" is my side in every case. The first two numbers of the expected WinRate are my share and
// the enemy's, and the last is the `uncertain` flag.
TEST_P(EstimateWinRate, Estimates) {
  EXPECT_EQ(stats::estimate_win_rate(GetParam().players, "ORDER"), GetParam().expected);
}

// One player per position on each side, all with names, so they take part in the means. Both teams
// have the same positions and hence the same mean, which must come out as 50 to 50 and certain.
std::vector<PlayerStats> ten_placeholders() {
  std::vector<PlayerStats> out;
  for (const char* pos : {"TOP", "JUNGLE", "MID", "BOTTOM", "UTILITY"}) {
    for (const char* team : {"ORDER", "CHAOS"}) {
      out.push_back(stats::placeholder_from_live(
          stats::LivePlayer{.summonerName = std::string(team) + pos, .team = team, .position = pos}));
    }
  }
  return out;
}

// The results fit 50 + 4 * (my mean - enemy mean), held between 20 and 80: a lead of 2.5 gives 60,
// a lead of 10 would give 90 and stops at 80. A lead of 0.125 gives 50.5, rounded to 51, and the
// enemy gets the rest to 100. A side without named players has a mean of 0, so 3 against two
// nameless enemies gives 62. One nameless player on each side leaves the estimate certain, two on
// the same side do not.
INSTANTIATE_TEST_SUITE_P(
    Table, EstimateWinRate,
    testing::Values(
        estimate_case{"Even", {at(3, "ORDER"), at(3, "CHAOS")}, {50, 50, false}},
        estimate_case{"PlusTwoAndAHalf", {at(5.5, "ORDER"), at(3, "CHAOS")}, {60, 40, false}},
        estimate_case{"ClampHigh", {at(7, "ORDER"), at(-3, "CHAOS")}, {80, 20, false}},
        estimate_case{"ClampLow", {at(-3, "ORDER"), at(7, "CHAOS")}, {20, 80, false}},
        // 50.5 and 49.5 round away from zero; the mean of 3 and 3.25 is 3.125.
        estimate_case{"HalfUpRoundsAway", {at(3, "ORDER"), at(3.25, "ORDER"), at(3, "CHAOS")}, {51, 49, false}},
        estimate_case{"HalfDownRoundsAway", {at(3, "ORDER"), at(3.125, "CHAOS")}, {50, 50, false}},
        // Nameless players are left out of the mean but counted for `uncertain`.
        estimate_case{"OneNamelessEachSide",
                      {at(3.5, "ORDER"), nameless("ORDER"), at(3, "CHAOS"), nameless("CHAOS")},
                      {52, 48, false}},
        estimate_case{
            "TwoNamelessMine", {at(3, "ORDER"), nameless("ORDER"), nameless("ORDER"), at(3, "CHAOS")}, {50, 50, true}},
        estimate_case{"TwoNamelessEnemy", {at(3, "ORDER"), nameless("CHAOS"), nameless("CHAOS")}, {62, 38, true}},
        // Any team text other than mine is the enemy.
        estimate_case{"OtherTeamTextIsEnemy", {at(3, "ORDER"), at(5.5, "BLUE")}, {40, 60, false}},
        estimate_case{"TenPlaceholders", ten_placeholders(), {50, 50, false}},
        estimate_case{"NoPlayers", {}, {50, 50, false}}),
    [](const auto& tp) { return tp.param.name; });

// The limits of 20 and 80 do not catch NaN, since comparisons with it are false. My share comes
// out as 0 and the enemy's as 100, the one case here outside those limits.
TEST(EstimateWinRate, NanMeanGivesZero) {
  std::vector<PlayerStats> players = {nan_scored("n", "ORDER"), at(3, "CHAOS")};
  EXPECT_EQ(stats::estimate_win_rate(players, "ORDER"), (stats::WinRate{0, 100, false}));
}

// Infinity does compare, so unlike NaN it is held at the upper limit of 80. The player has to have
// matches for the participation to count, hence scored() and not at().
TEST(EstimateWinRate, InfiniteMeanIsClamped) {
  std::vector<PlayerStats> players = {scored("i", 4, "ORDER"), at(3, "CHAOS")};
  players[0].recentMatches[0].killParticipation = std::numeric_limits<double>::infinity();
  EXPECT_EQ(stats::estimate_win_rate(players, "ORDER"), (stats::WinRate{80, 20, false}));
}

// ---- tier label and placeholder --------------------------------------------

struct label_case {
  std::string name, tier, rank;
  std::int32_t lp;
  std::string expected;
  friend void PrintTo(const label_case& c, std::ostream* os) { *os << c.name; }
};

class TierLabel : public testing::TestWithParam<label_case> {};

// The label depends on tier, rank and LP alone, so the other fields stay at their defaults.
TEST_P(TierLabel, Formats) {
  const auto& c = GetParam();
  EXPECT_EQ(stats::tier_label(PlayerStats{.tier = c.tier, .rank = c.rank, .lp = c.lp}), c.expected);
}

// An empty tier and the exact text "UNRANKED" give the unranked label, whatever rank and LP say.
// Any other text is printed as it is, including "unranked" in lower case. The parts are joined
// with fixed blanks, so an empty rank leaves two in a row.
INSTANTIATE_TEST_SUITE_P(Table, TierLabel,
                         testing::Values(label_case{"Ranked", "GOLD", "II", 45, "GOLD II 45LP"},
                                         label_case{"ApexEmptyRankTwoSpaces", "MASTER", "", 250, "MASTER  250LP"},
                                         label_case{"NegativeLp", "SILVER", "I", -5, "SILVER I -5LP"},
                                         label_case{"Empty", "", "II", 45, "언랭크"},
                                         label_case{"Unranked", "UNRANKED", "", 0, "언랭크"},
                                         label_case{"LowerCaseUnranked", "unranked", "", 0, "unranked  0LP"}),
                         [](const auto& tp) { return tp.param.name; });

TEST(PlaceholderFromLive, CopiesTheGameFieldsAndIsUnranked) {
  const stats::LivePlayer live{.summonerName = "훈이",
                               .tagLine = "KR1",
                               .champion = "Ahri",
                               .team = "CHAOS",
                               .position = "MID",
                               .spell1Name = "점멸",
                               .spell2Name = "점화",
                               .keystoneId = 8112,
                               .keystoneName = "감전",
                               .isLocalPlayer = true};
  // Fields not named here must keep their defaults for the comparison to hold: no puuid, no rank,
  // 0 LP, no matches and no mastery. The tier is the exception, as "UNRANKED" has to be set
  // explicitly; a default player has an empty one.
  const PlayerStats expected{.summonerName = "훈이",
                             .tagLine = "KR1",
                             .tier = "UNRANKED",
                             .champion = "Ahri",
                             .team = "CHAOS",
                             .position = "MID",
                             .isLocalPlayer = true,
                             .spell1Name = "점멸",
                             .spell2Name = "점화",
                             .keystoneId = 8112,
                             .keystoneName = "감전"};
  const PlayerStats p = stats::placeholder_from_live(live);
  EXPECT_EQ(p, expected);
  // Ties the two functions together: the tier text a placeholder receives must be one that
  // tier_label recognises as unranked.
  EXPECT_EQ(stats::tier_label(p), "언랭크");
}

}  // namespace
