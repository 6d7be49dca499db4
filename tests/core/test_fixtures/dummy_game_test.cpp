/*
 * Property tests for the generator of made-up games. One seeded random source runs through up to a
 * thousand games; check_game holds each against the rules for layout, rosters and ranges, while
 * two maps gather lane and tier counts that are judged only after the loop. A parameterised test
 * then draws up to 500 players for each profile and compares them with that profile's row of
 * ranges.
 */
#include "test_fixtures/dummy_game.hpp"

#include <array>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using stats::PlayerStats;
using test_fixtures::profile;
using test_fixtures::random_source;

constexpr int games = 1000;
// The order matters: check_game expects players 2k and 2k+1 in lanes[k], so player 7 must be in
// lanes[3], BOTTOM.
const std::array<std::string, 5> lanes = {"TOP", "JUNGLE", "MID", "BOTTOM", "UTILITY"};

const std::set<std::string> tag_lines = {"KR1", "KR2", "KR3", "KR4", "KR5"};

// The part before the first dot: "Quenn.Fesk" gives "Quenn". A name without a dot comes back
// whole, since substr cuts npos down to the length.
std::string roster_tag(const std::string& name) { return name.substr(0, name.find('.')); }

// Both ends count as inside. Callers comparing a size() pass unsigned bounds (5u, 20u), which
// avoids mixing signed and unsigned.
bool between(auto v, auto lo, auto hi) { return lo <= v && v <= hi; }

// Checks every invariant of one game and tallies the user's lane.
void check_game(const std::vector<PlayerStats>& game, std::map<std::string, int>& local_lanes) {
  // Leaves check_game at once on a wrong size: an eleventh player would read past the five lanes
  // below.
  ASSERT_EQ(game.size(), 10u);
  int locals = 0;
  std::set<std::string> names;
  std::map<std::string, std::set<std::string>> rosters;  // team -> roster tags seen
  for (std::size_t i = 0; i < game.size(); ++i) {
    const PlayerStats& p = game[i];
    SCOPED_TRACE(testing::Message() << "player " << i << " " << p.summonerName);
    EXPECT_EQ(p.position, lanes[i / 2]);
    // Teams alternate within a lane: player 0 is ORDER and player 1 CHAOS, both TOP; player 2 is
    // ORDER again, in JUNGLE.
    EXPECT_EQ(p.team, i % 2 == 0 ? "ORDER" : "CHAOS");
    if (p.isLocalPlayer) {
      ++locals;
      EXPECT_EQ(p.team, "ORDER");
      ++local_lanes[p.position];
    }

    // An empty name marks a hidden player, who must have no tag line, matches or season record and
    // whose mastery level ends at 6, not 7.
    const bool hidden = p.summonerName.empty();
    if (hidden) {
      EXPECT_TRUE(p.tagLine.empty());
      EXPECT_TRUE(p.recentMatches.empty());
      EXPECT_EQ(p.wins, 0);
      EXPECT_EQ(p.losses, 0);
      EXPECT_TRUE(between(p.masteryLevel, 1, 6));
    } else {
      // second is false if the name is already in the set, so names must differ across both teams.
      // Hidden players stay out of it, or two of them would clash on the empty name.
      EXPECT_TRUE(names.insert(p.summonerName).second) << "name repeats";
      rosters[p.team].insert(roster_tag(p.summonerName));
      EXPECT_TRUE(tag_lines.contains(p.tagLine)) << p.tagLine;
      EXPECT_TRUE(between(p.recentMatches.size(), 5u, 20u));
      EXPECT_TRUE(between(p.masteryLevel, 1, 7));
      EXPECT_GT(p.wins + p.losses, 0);
    }
    const bool apex = p.tier == "MASTER" || p.tier == "GRANDMASTER" || p.tier == "CHALLENGER";
    // The three top tiers have no division, so only an empty rank passes there; every other tier
    // needs one of the four numerals.
    const std::set<std::string> ranks =
        apex ? std::set<std::string>{""} : std::set<std::string>{"IV", "III", "II", "I"};
    EXPECT_TRUE(ranks.contains(p.rank)) << p.tier << " " << p.rank;
    EXPECT_TRUE(between(p.lp, 0, 99));
    EXPECT_TRUE(between(p.masteryPoints, 10'000, 500'000));
    EXPECT_FALSE(p.champion.empty());
    EXPECT_TRUE(p.puuid.empty() && p.spell1Name.empty() && p.keystoneName.empty() && p.matchNote.empty());
    EXPECT_TRUE(p.topMasteryChampions.empty());

    for (const auto& m : p.recentMatches) {
      EXPECT_EQ(m.champion, p.champion);
      EXPECT_EQ(m.position, p.position);
      EXPECT_TRUE(between(m.killParticipation, 0.0, 1.0)) << m.killParticipation;
      EXPECT_TRUE(between(m.gameDuration, 1200, 2400));
      EXPECT_TRUE(between(m.damageToChampions, 8000, 45000));
      EXPECT_TRUE(between(m.goldEarned, 8000, 18000));
      EXPECT_TRUE(between(m.pentaKills, 0, 1));
    }
  }
  EXPECT_EQ(locals, 1);
  // A team whose players are all hidden has no entry here and is not checked.
  for (const auto& [team, tags] : rosters) EXPECT_EQ(tags.size(), 1u) << team << " mixes rosters";
}

TEST(DummyGame, SeededGamesKeepEveryInvariant) {
  random_source rng(20240613);
  std::map<std::string, int> local_lanes;
  std::map<std::string, int> tiers;
  for (int g = 0; g < games; ++g) {
    const auto game = test_fixtures::make_dummy_game(rng);
    check_game(game, local_lanes);
    for (const auto& p : game) ++tiers[p.tier];
    // An ASSERT in check_game leaves only that function, so the loop has to stop itself; otherwise
    // one broken rule could be reported for every remaining game.
    if (HasFailure()) break;
  }
  // Every lane is the user's about a fifth of the time; every tier appears.
  for (const auto& lane : lanes) EXPECT_TRUE(between(local_lanes[lane], 150, 250)) << lane << " " << local_lanes[lane];
  EXPECT_EQ(tiers.size(), 10u);
}

TEST(DummyGame, SameSeedSameGame) {
  // Two sources with the same seed: a single one would have moved on after the first game.
  random_source a(7), b(7);
  EXPECT_EQ(test_fixtures::make_dummy_game(a), test_fixtures::make_dummy_game(b));
}

TEST(DummyGame, ThreadGeneratorWorks) { EXPECT_EQ(test_fixtures::make_dummy_game().size(), 10u); }

// Per-profile ranges, win rules and season records over many seeded players.
struct profile_case {
  std::string name;
  profile kind;
  // Each pair is the lowest and highest value allowed, both included.
  std::array<int, 2> kills, deaths, assists, cs, vision;
  int total_lo, total_hi;
  double win_share, loss_share;
  int mastery_lo, mastery_hi;
  // GoogleTest finds this through the argument's type and prints the row's name instead of its
  // bytes.
  friend void PrintTo(const profile_case& c, std::ostream* os) { *os << c.name; }
};

class DummyPlayer : public testing::TestWithParam<profile_case> {};

TEST_P(DummyPlayer, FollowsItsProfile) {
  const auto& c = GetParam();
  // The seed comes from the profile, so a row draws the same numbers whichever other rows run.
  random_source rng(static_cast<unsigned>(c.kind) + 99);
  for (int n = 0; n < 500 && !HasFailure(); ++n) {
    const PlayerStats p =
        test_fixtures::make_dummy_player(rng, c.kind, "Quenn.Fesk", "KR2", "Ahri", "CHAOS", "MID", false);
    EXPECT_EQ(p.champion, "Ahri");
    EXPECT_EQ(p.team, "CHAOS");
    EXPECT_EQ(p.position, "MID");
    EXPECT_FALSE(p.isLocalPlayer);
    EXPECT_TRUE(between(p.masteryLevel, c.mastery_lo, c.mastery_hi));

    if (c.kind == profile::hidden) {
      EXPECT_EQ(p.summonerName, "");
      EXPECT_EQ(p.tagLine, "");
      EXPECT_TRUE(p.recentMatches.empty());
      EXPECT_EQ(p.wins + p.losses, 0);
      // The ranges and season shares below do not apply to a hidden player.
      continue;
    }
    EXPECT_EQ(p.summonerName, "Quenn.Fesk");
    EXPECT_EQ(p.tagLine, "KR2");

    // Some drawn total t gives exactly these truncated shares.
    bool season_fits = false;
    // The total itself is not stored, so each possible one is tried. For Strong, t = 80 gives 49.6
    // and 30.4, cut to 49 wins and 30 losses; their sum, 79, may thus fall one short of t.
    for (int t = c.total_lo; t <= c.total_hi && !season_fits; ++t) {
      season_fits = p.wins == static_cast<int>(c.win_share * t) && p.losses == static_cast<int>(c.loss_share * t);
    }
    EXPECT_TRUE(season_fits) << p.wins << "/" << p.losses;

    for (std::size_t i = 0; i < p.recentMatches.size(); ++i) {
      const auto& m = p.recentMatches[i];
      SCOPED_TRACE(testing::Message() << "match " << i);
      EXPECT_TRUE(between(m.kills, c.kills[0], c.kills[1]));
      EXPECT_TRUE(between(m.deaths, c.deaths[0], c.deaths[1]));
      EXPECT_TRUE(between(m.assists, c.assists[0], c.assists[1]));
      EXPECT_TRUE(between(m.cs, c.cs[0], c.cs[1]));
      EXPECT_TRUE(between(m.visionScore, c.vision[0], c.vision[1]));
      // With at least 5 other team kills the share is (k + a) / (k + L), L >= 5.
      EXPECT_LE(m.killParticipation, std::min(1.0, (m.kills + m.assists) / (m.kills + 5.0)));
      // Matches 0 to 2 must be wins and those from 7 on losses; 3 to 6 may go either way. The cold
      // streak below mirrors this, with only 3 and 4 left open.
      if (c.kind == profile::hot_streak && (i < 3 || i >= 7)) {
        EXPECT_EQ(m.win, i < 3);
      }
      if (c.kind == profile::cold_streak && (i < 3 || i >= 5)) {
        EXPECT_EQ(m.win, i >= 5);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, DummyPlayer,
    testing::Values(
        profile_case{
            "HotStreak", profile::hot_streak, {6, 14}, {0, 3}, {5, 12}, {200, 280}, {10, 50}, 60, 299, 0.6, 0.4, 5, 7},
        profile_case{
            "Strong", profile::strong, {4, 10}, {1, 4}, {4, 10}, {160, 240}, {10, 40}, 80, 499, 0.62, 0.38, 5, 7},
        profile_case{"Even", profile::even, {2, 7}, {2, 6}, {3, 8}, {120, 200}, {8, 30}, 50, 399, 0.5, 0.5, 1, 6},
        profile_case{
            "ColdStreak", profile::cold_streak, {1, 5}, {4, 8}, {2, 6}, {100, 180}, {6, 20}, 40, 299, 0.46, 0.54, 1, 6},
        profile_case{"Weak", profile::weak, {0, 3}, {7, 14}, {1, 5}, {60, 140}, {4, 15}, 30, 199, 0.35, 0.65, 1, 6},
        profile_case{"Hidden", profile::hidden, {}, {}, {}, {}, {}, 0, 0, 0, 0, 1, 6}),
    [](const auto& tp) { return tp.param.name; });

}  // namespace
