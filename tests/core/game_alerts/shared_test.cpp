// The functions every alert rule shares: finding players, choosing whom to
// watch, and the texts.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "alert_fixtures.hpp"
#include "game_alerts/shared.hpp"

namespace {

using namespace game_alerts_test;
using namespace game_alerts;

// ---- Texts ----------------------------------------------------------------------

struct time_case {
  // Becomes the last part of the test's name, so it must be unique within the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  double seconds;
  const char* text;
};
// GoogleTest finds this overload through the namespace of the type. Without it a failing case
// would be printed as raw bytes instead of its name.
void PrintTo(const time_case& c, std::ostream* os) { *os << c.name; }

class TimeUntilText : public testing::TestWithParam<time_case> {};
TEST_P(TimeUntilText, Reads) { EXPECT_EQ(time_until_text(GetParam().seconds), GetParam().text); }

// Also used by the clock test further down.
constexpr double inf = std::numeric_limits<double>::infinity();

// Seconds are rounded first: 59.5 becomes 60 and reads as one minute. Then a remainder of up to 10
// s is dropped (70 is one minute, 71 is 1 min 11 s), and one of 50 s or more goes up to the next
// minute (109 is 1 min 49 s, 110 is two minutes). 179.6 rounds to 180, exactly three. Not-a-number
// counts as zero. Values too large are held at the largest 64-bit integer, 9223372036854775807,
// which is 153722867280912930 minutes and 7 s; the 7 s are dropped.
INSTANTIATE_TEST_SUITE_P(
    Seconds, TimeUntilText,
    testing::Values(time_case{"UnderAMinute", 59.4, "59초 후"}, time_case{"RoundsHalfUp", 59.5, "1분 후"},
                    time_case{"OneMinute", 60, "1분 후"}, time_case{"TenSecondsIntoAMinute", 70, "1분 후"},
                    time_case{"ElevenSeconds", 71, "1분 11초 후"}, time_case{"FortyNineSeconds", 109, "1분 49초 후"},
                    time_case{"FiftySecondsIsTheNextMinute", 110, "2분 후"}, time_case{"Halfway", 110.5, "2분 후"},
                    time_case{"RoundsUpToThreeMinutes", 179.6, "3분 후"}, time_case{"Fraction", 0.4, "0초 후"},
                    time_case{"NotANumber", std::nan(""), "0초 후"},
                    time_case{"Huge", 1e300, "153722867280912930분 후"},
                    time_case{"Infinite", inf, "153722867280912930분 후"}),
    [](const auto& row) { return std::string(row.param.name); });

// One champion id and the whole text expected for it, quotes and particle included.
struct particle_case {
  const char* name;
  const char* champion_id;
  const char* text;
};
void PrintTo(const particle_case& c, std::ostream* os) { *os << c.name; }

// The fixture keeps the catalogues loaded around each case, because the particle depends on the
// Korean name and not on the id.
class ChampionWithParticle : public testing::TestWithParam<particle_case> {
 protected:
  catalogues catalogues_;
};
TEST_P(ChampionWithParticle, FollowsTheLastSyllable) {
  // The particle for a last syllable without a final consonant comes first, the one for a syllable
  // with it second. Swapping the two would turn every expected text round.
  EXPECT_EQ(champion_with_particle(GetParam().champion_id, "가", "이"), GetParam().text);
}

// The last Hangul syllable decides, and whatever follows it is passed over: "말랑 2" is judged by
// "랑", which ends in a consonant, and "벨코즈 " by "즈", which does not. A text with no Hangul at all,
// such as an id the catalogue does not know, takes the first particle, but an empty one takes the
// second.
INSTANTIATE_TEST_SUITE_P(Names, ChampionWithParticle,
                         testing::Values(particle_case{"NoFinalConsonant", "Ahri", "'아리'가"},
                                         particle_case{"FinalConsonant", "Shen", "'쉔'이"},
                                         particle_case{"LastWordDecides", "LeeSin", "'리 신'이"},
                                         particle_case{"TrailingDigitSkipped", "TrailingDigit", "'말랑 2'이"},
                                         particle_case{"TrailingLatinSkipped", "TrailingLatin", "'아리X'가"},
                                         particle_case{"TrailingSpaceSkipped", "TrailingSpace", "'벨코즈 '가"},
                                         particle_case{"UnknownIdStandsInLatin", "KSante", "'KSante'가"},
                                         particle_case{"EmptyName", "Blank", "''이"},
                                         particle_case{"EmptyId", "", "''이"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ChampionWithParticleUnloaded, TheIdStandsInWithItsParticle) {
  // Passing false leaves the catalogues empty, so ids cannot be turned into names.
  catalogues not_loaded(false);
  // The call without particles shows the default for a name without a final consonant. With the
  // catalogue loaded the same id gives "쉔" and the other particle.
  EXPECT_EQ(champion_with_particle("Shen"), "'Shen'가");
  EXPECT_EQ(champion_with_particle("TwistedFate", "가", "이"), "'TwistedFate'가");
}

// The same rule as for champions with the object pair: "를" after a vowel, "을" after a final
// consonant. "계" ends in a vowel, "검" and "옷" in a consonant.
TEST(ObjectParticle, FollowsTheLastSyllableOfTheItemName) {
  EXPECT_EQ(object_particle("존야의 모래시계"), "를");
  EXPECT_EQ(object_particle("몰락한 왕의 검"), "을");
  EXPECT_EQ(object_particle("가시갑옷 2"), "을");
  // Latin text has no syllable to judge and takes the vowel form, whereas the empty text in the
  // next check takes the consonant form.
  EXPECT_EQ(object_particle("Zhonya's Hourglass"), "를");
  EXPECT_EQ(object_particle(""), "을");
  // Ill-formed UTF-8 around a syllable is stepped over.
  EXPECT_EQ(object_particle("\xED\x9E"
                            "검\xFF\xE0"),
            "을");
}

// Both spellings of the middle lane are known here, but "SUPPORT" is not: it gets the general word
// for an enemy. A caller must therefore pass the position as "UTILITY" to get the support label,
// unlike find_json_player below, which treats the two words as one.
TEST(PositionLabel, NamesEveryPositionAndEnemyForTheRest) {
  EXPECT_EQ(position_label("UTILITY"), "서포터");
  EXPECT_EQ(position_label("JUNGLE"), "정글");
  EXPECT_EQ(position_label("MID"), "미드");
  EXPECT_EQ(position_label("MIDDLE"), "미드");
  EXPECT_EQ(position_label("BOTTOM"), "원딜");
  EXPECT_EQ(position_label("TOP"), "탑");
  EXPECT_EQ(position_label("SUPPORT"), "적");
  EXPECT_EQ(position_label("NONE"), "적");
  EXPECT_EQ(position_label(""), "적");
}

// Seconds are cut off and not rounded, so 59.99 stays at 59, unlike in time_until_text. Minutes
// run on past 59 without hours: 6000.5 s is 100:00.
TEST(ClockStamp, MinutesAndSecondsOfTheGameTime) {
  EXPECT_EQ(clock_stamp(0), "00:00");
  EXPECT_EQ(clock_stamp(59.99), "00:59");
  EXPECT_EQ(clock_stamp(317), "05:17");
  EXPECT_EQ(clock_stamp(6000.5), "100:00");
  // Negative times and not-a-number both read as the start of the game.
  EXPECT_EQ(clock_stamp(-12), "00:00");
  EXPECT_EQ(clock_stamp(std::nan("")), "00:00");
  // Held at the largest 64-bit integer as above, but here the remaining 7 s are shown.
  EXPECT_EQ(clock_stamp(inf), "153722867280912930:07");
}

// Today's names carry the lane as "_L<digit>_" (L0 bottom, L1 middle, L2 top),
// whatever letters the team part holds; older names are read by their letters.
struct lane_case {
  const char* name;
  const char* structure;
  // 'L' for top, 'C' for middle, 'R' for bottom, and the null character when the name tells no
  // lane.
  char lane;
};
void PrintTo(const lane_case& c, std::ostream* os) { *os << c.name; }

class LaneLetter : public testing::TestWithParam<lane_case> {};
// The structure's name is added to the failure message, since the expected and actual letters
// alone do not show which text was misread.
TEST_P(LaneLetter, Reads) { EXPECT_EQ(lane_letter(GetParam().structure), GetParam().lane) << GetParam().structure; }

// A digit counts only between "_L" and a further underscore. That keeps the old "Barracks_T1_L1"
// at the top, where its letter puts it, although "_L1_" means the middle. "Inhib_TChaos_L0" lacks
// the closing underscore and "_L7_" has no known digit, so both fall back to the letters. Those
// are tried in the order L, C, R wherever they stand, so "xRxCxLx" is top, and the C of "Chaos"
// counts only when there is no L.
INSTANTIATE_TEST_SUITE_P(
    Names, LaneLetter,
    testing::Values(lane_case{"OrderInhibitorL0IsBottom", "Inhib_TOrder_L0_P1_2786523670", 'R'},
                    lane_case{"ChaosInhibitorL1IsMiddle", "Inhib_TChaos_L1_P1_1266142818", 'C'},
                    lane_case{"ChaosInhibitorL2IsTop", "Inhib_TChaos_L2_P1_1266142818", 'L'},
                    lane_case{"ChaosOuterTurretL2IsTop", "Turret_TChaos_L2_P3_2521511112_0", 'L'},
                    lane_case{"ChaosOuterTurretL0IsBottom", "Turret_TChaos_L0_P3_2521511112_0", 'R'},
                    lane_case{"NumberedTeamTurretL2IsTop", "Turret_T100_L2_P3_3468897715", 'L'},
                    lane_case{"NumberedTeamTurretL0IsBottom", "Turret_T100_L0_P2_3468897715", 'R'},
                    lane_case{"NumberedTeamInhibitorL1IsMiddle", "Inhib_T200_L1_P1_1447234421", 'C'},
                    lane_case{"NexusTurretOnTheMiddle", "Turret_T200_L1_P4_900339481", 'C'},
                    lane_case{"OldTopInhibitor", "Barracks_T1_L1", 'L'},
                    lane_case{"OldMiddleInhibitor", "Barracks_T2_C1", 'C'},
                    lane_case{"OldBottomInhibitor", "Barracks_T1_R1", 'R'},
                    lane_case{"OldBottomTurret", "Turret_T1_R_03_A", 'R'},
                    lane_case{"OldMiddleTurret", "Turret_T2_C_05_A", 'C'},
                    lane_case{"OldTopTurret", "Turret_T2_L_03_A", 'L'},
                    lane_case{"NoSegmentAnyLetterTopFirst", "xRxCxLx", 'L'},
                    lane_case{"NoSegmentTheCOfChaos", "Inhib_TChaos", 'C'},
                    lane_case{"OtherDigitFallsBackToTheLetters", "Inhib_TChaos_L7_P1_1", 'L'},
                    lane_case{"SegmentAtTheEndFallsBackToTheLetters", "Inhib_TChaos_L0", 'L'},
                    lane_case{"NoLane", "Inhib_Ox", 0}, lane_case{"Empty", "", 0}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Teams and filters -----------------------------------------------------------

TEST(GameTeams, TheFirstLocalPlayerDecides) {
  auto game = small_game();
  // The fields are the local player's team, his position and the opposing team, in that order.
  EXPECT_EQ(GameTeams::from(game), (GameTeams{"ORDER", "MID", "CHAOS"}));
  // Index 9 is on the other side, so taking the last local player instead of the first would swap
  // the teams.
  game[9].isLocalPlayer = true;  // a second one is ignored
  EXPECT_EQ(GameTeams::from(game), (GameTeams{"ORDER", "MID", "CHAOS"}));
  EXPECT_EQ(GameTeams::from({player("a", "Ahri", "CHAOS", "TOP", true)}), (GameTeams{"CHAOS", "TOP", "ORDER"}));
  // An unknown team name is kept as it is, and the opponents are then ORDER, as for CHAOS.
  EXPECT_EQ(GameTeams::from({player("a", "Ahri", "BLUE", "TOP", true)}), (GameTeams{"BLUE", "TOP", "ORDER"}));
  // With no local player both own fields stay empty and the opponents default to ORDER. The empty
  // list below gives the same.
  EXPECT_EQ(GameTeams::from({player("a", "Ahri", "ORDER", "TOP")}), (GameTeams{"", "", "ORDER"}));
  EXPECT_EQ(GameTeams::from({}), (GameTeams{"", "", "ORDER"}));
}

TEST(TargetFilters, ChooseByScope) {
  const auto game = small_game();
  const auto teams = GameTeams::from(game);
  // Runs one filter over the whole roster and gathers the names in roster order, so the expected
  // lists must keep that order too. The filter is a generic parameter because three different
  // functions are passed in.
  auto chosen = [&](auto filter, std::string_view scope) {
    std::vector<std::string> names;
    for (const auto& p : game)
      if (filter(p, teams, scope)) names.push_back(p.summonerName);
    return names;
  };
  using v = std::vector<std::string>;
  EXPECT_EQ(chosen(player_matches_scope, "utility"), v{"enemy_support"});
  EXPECT_EQ(chosen(player_matches_scope, "team"),
            (v{"enemy_top", "enemy_jungle", "enemy_mid", "enemy_bottom", "enemy_support"}));
  // Compares positions: the local player is MID, so only the enemy in the middle is left.
  EXPECT_EQ(chosen(player_matches_scope, "laner"), v{"enemy_mid"});
  EXPECT_EQ(chosen(player_matches_scope, "Team"), v{"enemy_mid"}) << "scopes are case-sensitive";
  // The one difference from the plain scope filter under "team" is that the jungler is left out,
  // as he has no lane to come back to.
  EXPECT_EQ(chosen(player_matches_roaming_scope, "team"),
            (v{"enemy_top", "enemy_mid", "enemy_bottom", "enemy_support"}));
  EXPECT_EQ(chosen(player_matches_roaming_scope, "utility"), v{"enemy_support"});
  EXPECT_EQ(chosen(is_control_ward_target, "team"),
            (v{"enemy_top", "enemy_jungle", "enemy_mid", "enemy_bottom", "enemy_support"}));
  // A scope the filter does not know falls back to the direct opponent, here even "utility".
  EXPECT_EQ(chosen(is_control_ward_target, "utility"), v{"enemy_mid"}) << "only \"team\" widens the ward watch";
}

// ---- Finding entries ---------------------------------------------------------------

struct find_case {
  const char* name;
  // JSON text that is parsed inside the test, so a row can hold odd kinds and broken entries.
  const char* entries;
  const char* wanted;  // the name looked for
  int found;           // index of the entry, -1 for none
};
void PrintTo(const find_case& c, std::ostream* os) { *os << c.name; }

class FindByName : public testing::TestWithParam<find_case> {};
// The result is a pointer into the parsed array, so the test compares addresses. That tells two
// entries with equal content apart, and it needs the array to live as long as the pointer.
TEST_P(FindByName, FindsTheFirstEntryGoingByTheName) {
  const json all = json::parse(GetParam().entries);
  const json* found = find_json_player_by_name(&all, GetParam().wanted);
  if (GetParam().found < 0)
    EXPECT_EQ(found, nullptr);
  else
    EXPECT_EQ(found, &all[static_cast<std::size_t>(GetParam().found)]);
}

// An entry matches by its whole name or by the part before the '#', so "a#1" finds "a" and even
// "a#2". The first entry that matches in either way wins, also over a later exact one. Empty short
// names never match, or "#y" would find "#x". A null riotIdGameName does not hide the gameName
// beside it, and entries that are no objects are skipped but keep their place in the index.
INSTANTIATE_TEST_SUITE_P(
    Names, FindByName,
    testing::Values(
        find_case{"SummonerName", R"([{"summonerName":"a"},{"summonerName":"b"}])", "b", 1},
        find_case{"TaggedNameMatchesGameName", R"([{"riotIdGameName":"Hide on bush"}])", "Hide on bush#KR1", 0},
        find_case{"BareNameMatchesTaggedSummonerName", R"([{"summonerName":"Hide on bush#KR1"}])", "Hide on bush", 0},
        find_case{"RiotIdWhole", R"([{"riotId":"a#1"}])", "a#1", 0},
        find_case{"CombinedGameNameAndTag", R"([{"gameName":"a","tagLine":"1"}])", "a#1", 0},
        find_case{"NullGameNameStillListsGameName", R"([{"riotIdGameName":null,"gameName":"x","tagLine":"1"}])", "x#1",
                  0},
        find_case{"FirstMatchWinsOverAFullMatch", R"([{"summonerName":"a"},{"riotId":"a#1"}])", "a#1", 0},
        find_case{"OtherTagStillMatchesByShortName", R"([{"riotId":"a#2"}])", "a#1", 0},
        find_case{"EmptyNameFindsNothing", R"([{"summonerName":""},{"riotIdGameName":"","riotIdTagLine":""}])", "", -1},
        find_case{"HashAloneFindsNothing", R"([{"summonerName":"#x"}])", "#y", -1},
        find_case{"NonObjectsAndOddKindsSkipped", R"([5,null,{"summonerName":7},{"summonerName":"a"}])", "a", 3},
        find_case{"NoMatch", R"([{"summonerName":"a"}])", "b", -1}),
    [](const auto& row) { return std::string(row.param.name); });

// An object that would match by itself is still no list of players, and a null pointer is accepted
// as an empty one.
TEST(FindByName, NoArrayFindsNothing) {
  const json object = json::parse(R"({"summonerName":"a"})");
  EXPECT_EQ(find_json_player_by_name(&object, "a"), nullptr);
  EXPECT_EQ(find_json_player_by_name(nullptr, "a"), nullptr);
}

TEST(FindJsonPlayer, TeamAndNormalisedPositionFirstThenName) {
  const json all = json::parse(R"([
    {"summonerName":"x","team":"ORDER","position":"SUPPORT"},
    {"summonerName":"y","team":"CHAOS","position":"UTILITY"},
    {"summonerName":"z","team":"CHAOS","position":"MIDDLE"},
    {"summonerName":"w","team":"CHAOS","position":["MID"]}])");
  // No entry has the wanted name, so only team and position can match: "SUPPORT" in the reading
  // equals "UTILITY" in the roster.
  EXPECT_EQ(find_json_player(&all, player("nobody", "Ahri", "ORDER", "UTILITY")), &all[0]);
  // "MIDDLE" equals "MID" in the same way, and the team rules out the first entry before any
  // position is compared.
  EXPECT_EQ(find_json_player(&all, player("nobody", "Ahri", "CHAOS", "MID")), &all[2]);
  EXPECT_EQ(find_json_player(&all, player("w", "Ahri", "CHAOS", "TOP")), &all[3]) << "no lane match: by name";
  // When neither lane nor name fits, nothing is returned, not the nearest entry of the team.
  EXPECT_EQ(find_json_player(&all, player("nobody", "Ahri", "CHAOS", "TOP")), nullptr);
}

// Players without a lane (bots, modes without positions, Arena's "NONE") are
// found by name, not as the first entry of their team without a lane.
TEST(FindJsonPlayer, PlayersWithoutALaneAreFoundByName) {
  const json all = json::parse(R"([
    {"summonerName":"bot1","team":"CHAOS","position":""},
    {"summonerName":"bot2","team":"CHAOS","position":""},
    {"summonerName":"a1","team":"CHAOS","position":"NONE"},
    {"summonerName":"a2","team":"CHAOS","position":"NONE"}])");
  // Both bots share the team and the empty position, so a match by lane would give bot1. "NONE" in
  // the next check is handled like the empty position.
  EXPECT_EQ(find_json_player(&all, player("bot2", "Ahri", "CHAOS", "")), &all[1]);
  EXPECT_EQ(find_json_player(&all, player("a2", "Ahri", "CHAOS", "NONE")), &all[3]);
  // An unknown name without a lane must not end up at the first laneless entry.
  EXPECT_EQ(find_json_player(&all, player("bot3", "Ahri", "CHAOS", "")), nullptr);
}

// ---- Champions and items ---------------------------------------------------------

TEST(UltChampionSet, TheBuiltInTenMinusThoseSwitchedOff) {
  // The whole built-in set is spelled out, so adding or removing a champion there has to be
  // repeated here.
  std::unordered_set<std::string> ten = {"TwistedFate", "Shen",   "Pantheon",    "Nocturne",  "Karthus",
                                         "Galio",       "Ezreal", "AurelionSol", "Gangplank", "Vex"};
  EXPECT_EQ(ult_champion_set({}), ten);
  ten.erase("Shen");
  // Only false on an exact built-in id has an effect. Ahri set to true is not added, Vex set to
  // true just stays, and "shen" in lower case matches nothing, so the set is the ten without Shen.
  EXPECT_EQ(ult_champion_set({{"Shen", false}, {"Ahri", true}, {"Vex", true}, {"shen", false}}), ten);
}

TEST(CountHealItems, SlotsInTheSetOrTheBuiltInListWhenItIsEmpty) {
  const json items = json::parse(R"([{"itemID":3072,"count":3},{"itemID":3072},{"itemID":6696},{"itemID":1053.0},
                                     {"itemID":"3153"},{"itemID":4633},{"count":1},7])");
  // Two slots of 3072 and one of 4633 make three; the stack of three adds only one.
  EXPECT_EQ(count_heal_items(&items, {3072, 4633}), 3u) << "a stack counts once per slot";
  // The empty set means the built-in list, not "no items". Two slots of 3072 and the 6696 count.
  // 1053.0 and "3153" do not, although both numbers are in the list, because an id must be a whole
  // JSON number.
  EXPECT_EQ(count_heal_items(&items, {}), 3u) << "1053, 3072, 3153, 3161, 6696";
  EXPECT_EQ(count_heal_items(nullptr, {}), 0u);
  const json not_array = json::parse(R"({"itemID":3072})");
  // A single item object outside an array counts as no items.
  EXPECT_EQ(count_heal_items(&not_array, {}), 0u);
}

// Unlike the healing items, wards are counted by stack size, and an entry without a count is one
// ward.
TEST(CountControlWards, SumsTheStacksOfTheControlWard) {
  const json items = json::parse(R"([{"itemID":2055,"count":2},{"itemID":2055},{"itemID":2055,"count":1.5},
                                     {"itemID":3364,"count":1},{"itemID":2055.0,"count":4}])");
  EXPECT_EQ(count_control_wards(&items), 4) << "2 + 1 + 1 (count not whole); the trinket and 2055.0 are not wards";
  const json huge = json::parse(R"([{"itemID":2055,"count":9223372036854775807},{"itemID":2055,"count":5}])");
  // The sum stops at the largest 64-bit value. Adding the 5 plainly would overflow a signed
  // integer, which is undefined behaviour in C++.
  EXPECT_EQ(count_control_wards(&huge), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(count_control_wards(nullptr), 0);
}

}  // namespace
