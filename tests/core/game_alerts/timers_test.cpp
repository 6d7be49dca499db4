// Groups 3 and 4: objective spawn timers and inhibitor respawn timers.

#include <gtest/gtest.h>

#include "alert_fixtures.hpp"

namespace {

using namespace game_alerts_test;

// Checks the countdown warnings for dragon, Baron, Herald and inhibitors, again as sequences of
// readings run against a state that lives from step to step. The small builders make kill events,
// and each later reading lists the old kills again, as the game's event list does. A kill sets the
// next spawn time, and a warning comes once when the time left falls within the window from the
// settings. Objectives run only on the Rift, inhibitors also on other maps. The last test calls
// evaluate directly, to look at the state and not only at the alerts.
json dragon_kill(double t) { return event("DragonKill", t, {{"KillerName", "enemy_jungle"}, {"DragonType", "Fire"}}); }
json baron_kill(double t) { return event("BaronKill", t, {{"KillerName", "ally_jungle"}}); }
json herald_kill(double t) { return event("HeraldKill", t, {{"KillerName", "ally_jungle"}}); }
// The killer is a JSON value and not a text, so a case can pass a name, a number or null.
json inhib_kill(double t, const char* inhibitor, json killer) {
  json more = {{"InhibKilled", inhibitor}, {"Assisters", json::array()}};
  // Null leaves the key out altogether, which is a different input from an empty or odd killer;
  // the cases below try each of them.
  if (!killer.is_null()) more["KillerName"] = killer;
  return event("InhibKilled", t, more);
}

// Today's names: the digit of "_L<digit>_" is the lane (0 bottom, 1 middle,
// 2 top), whatever letters the team part holds.
std::vector<json> newer_inhibitor_kills() {
  // One kill for each lane, 100 s apart, so that each timer reaches its window in a reading of its
  // own. Killed at 1000, 1100 and 1200, the inhibitors return at 1300, 1400 and 1500. The first
  // falls to an enemy and is ours; the other two fall to allies and are theirs.
  return {inhib_kill(1000, "Inhib_TOrder_L0_P1_2786523670", "enemy_bottom"),
          inhib_kill(1100, "Inhib_TChaos_L1_P1_1266142818", "ally_top"),
          inhib_kill(1200, "Inhib_T200_L2_P1_1447234421", "ally_bottom")};
}

// The reading on another map: Summoner's Rift is 11, ARAM 12, Arena 30.
json on_map(json reading, json map) {
  // The reading is taken by value, so the change stays in this copy. The map is JSON so that a
  // text such as "30" can be put in as well.
  reading["gameData"]["mapNumber"] = std::move(map);
  return reading;
}

void objectives_on(Settings& s) {
  s.alertObjectiveTimer = true;
  // In minutes, while the inhibitor window below is in seconds: 2 here means a warning from 120 s
  // before the spawn.
  s.objectiveTimerWarnMinutes = 2;
}
void inhibitors_on(Settings& s) {
  s.alertInhibitorTimer = true;
  s.inhibitorTimerWarnSeconds = 30;
}

// Separate classes for objectives and inhibitors keep their tables apart, as each instantiation
// feeds every test of its suite.
class ObjectiveTimers : public AlertSequence {};
TEST_P(ObjectiveTimers, Sequence) { run_sequence(GetParam()); }

// First spawns are 300 for the dragon, 840 for the Herald and 1200 for Baron; a kill sets the
// dragon 300 s and Baron 360 s ahead. The window includes its edge: at 1080 Baron is exactly 120 s
// away and is announced. The dragon killed at 612.4 returns at 912.4, so at 800 the 112.4 s left
// read as two minutes. Baron killed at 1290 returns at 1650, 71 s after 1579. A kill whose time is
// no number counts as time 0, which gives 300 again. A map number that is no number is taken for
// the Rift.
INSTANTIATE_TEST_SUITE_P(
    Group3, ObjectiveTimers,
    testing::Values(
        sequence_case{
            "AWholeGame",
            objectives_on,
            {
                {reading(0)},    // loading screen: no timers yet
                {reading(179)},  // dragon in 121 s: not yet
                {reading(181), {"드래곤이 2분 후 생성됩니다."}},
                {reading(200)},
                {reading(300)},  // spawned: the dragon warning re-arms for its next time
                {reading(615, {}, {dragon_kill(612.4)}), {}},
                {reading(720, {}, {dragon_kill(612.4)}), {"전령이 2분 후 생성됩니다."}},
                {reading(800, {}, {dragon_kill(612.4)}), {"드래곤이 2분 후 생성됩니다."}},  // 112.4 s
                {reading(841, {}, {dragon_kill(612.4)})},
                {reading(1080, {}, {dragon_kill(612.4)}), {"바론이 2분 후 생성됩니다."}},
                {reading(1300, {}, {dragon_kill(612.4), baron_kill(1290)})},
                {reading(1579, {}, {dragon_kill(612.4), baron_kill(1290)}), {"바론이 1분 11초 후 생성됩니다."}},
                {reading(1600, {}, {dragon_kill(612.4), baron_kill(1290)})},
            }},
        sequence_case{"TwoWarningsInOneReadingInObjectiveOrder",
                      [](Settings& s) {
                        objectives_on(s);
                        // A window of 1200 s takes in all three first spawns at once. At 1 s, 299,
                        // 1199 and 839 s are left, reading as 5, 20 and 14 minutes. The order is
                        // dragon, Baron, Herald, not the order of time.
                        s.objectiveTimerWarnMinutes = 20;
                      },
                      {{reading(1),
                        {"드래곤이 5분 후 생성됩니다.", "바론이 20분 후 생성됩니다.", "전령이 14분 후 생성됩니다."}}}},
        sequence_case{"KillsSeenAgainCountOnce",
                      [](Settings& s) {
                        objectives_on(s);
                        // The dragon killed at 650 returns at 950, so 59 s are left at 891. The
                        // kill stands twice in each list, yet there is one warning, and none again
                        // at 895.
                        s.objectiveTimerWarnMinutes = 1;
                      },
                      {
                          {reading(700, {}, {dragon_kill(650), dragon_kill(650)})},
                          {reading(891, {}, {dragon_kill(650), dragon_kill(650)}), {"드래곤이 59초 후 생성됩니다."}},
                          {reading(895, {}, {dragon_kill(650), dragon_kill(650)})},
                      }},
        // The Herald spawns once: after a kill its timer is set again by
        // the first step and cleared at once, and it is never announced
        // again.
        sequence_case{"HeraldAtMostOncePerGame",
                      [](Settings& s) {
                        objectives_on(s);
                        // With 900 s, Baron is still outside the window at 100, where 1100 s are
                        // left, and comes in by 500, where 700 s read as 11 min 40 s. Any Herald
                        // warning in the later steps would come from the kill at 480.
                        s.objectiveTimerWarnMinutes = 15;
                      },
                      {
                          {reading(100), {"드래곤이 3분 20초 후 생성됩니다.", "전령이 12분 20초 후 생성됩니다."}},
                          {reading(500, {}, {herald_kill(480)}), {"바론이 11분 40초 후 생성됩니다."}},
                          {reading(520, {}, {herald_kill(480)})},
                          {reading(900, {}, {herald_kill(480)})},
                      }},
        sequence_case{"ALateStartTakesTheLastKillOfEachKind",
                      objectives_on,
                      {
                          // Baron at 1570, the dragon at 1650 (not 700).
                          {reading(1500, {}, {dragon_kill(400), baron_kill(1210), dragon_kill(1350)}),
                           {"바론이 1분 후 생성됩니다."}},
                          {reading(1531, {}, {dragon_kill(400), baron_kill(1210), dragon_kill(1350)}),
                           {"드래곤이 2분 후 생성됩니다."}},
                      }},
        sequence_case{"OddEventsAreSkippedOrCountAsTimeZero",
                      objectives_on,
                      {
                          {reading(181, {},
                                   {json(5), json::object(), event("DragonKill", 0, {{"EventTime", "soon"}}),
                                    json{{"EventName", json::array()}}}),
                           {"드래곤이 2분 후 생성됩니다."}},
                      }},
        sequence_case{"NoEventListStillRunsTheTimers",
                      objectives_on,
                      {{json{{"gameData", {{"gameTime", 181}}}, {"events", "none"}}, {"드래곤이 2분 후 생성됩니다."}}}},
        // Only the Rift has a dragon, Baron and Herald.
        sequence_case{"ArenaHasNoObjectives",
                      objectives_on,
                      {
                          {on_map(reading(181), 30)},
                          {on_map(reading(237), 30)},
                          {on_map(reading(800, {}, {dragon_kill(612.4), herald_kill(700)}), 30)},
                          {on_map(reading(1100, {}, {dragon_kill(612.4), herald_kill(700)}), 30)},
                      }},
        sequence_case{"AramHasNoObjectives",
                      [](Settings& s) {
                        objectives_on(s);
                        // The window would cover every first spawn, so the silence can come only
                        // from the map.
                        s.objectiveTimerWarnMinutes = 20;
                      },
                      {{on_map(reading(1), 12)}, {on_map(reading(100), 12)}}},
        sequence_case{"TheRiftByItsNumber",
                      objectives_on,
                      {{on_map(reading(181), 11), {"드래곤이 2분 후 생성됩니다."}}}},
        sequence_case{"AMapNumberThatIsNoNumberIsTakenForTheRift",
                      objectives_on,
                      {{on_map(reading(181), "30"), {"드래곤이 2분 후 생성됩니다."}}}},
        sequence_case{
            "TurnedOnLaterCatchesUpOnTheKills",
            [](Settings& s) { s.objectiveTimerWarnMinutes = 2; },
            {
                {reading(181)},
                {reading(615, {}, {dragon_kill(612.4)})},
                {reading(800, {}, {dragon_kill(612.4)}),
                 {"드래곤이 2분 후 생성됩니다.", "전령이 40초 후 생성됩니다."},
                 {},
                 [](Settings& s) { s.alertObjectiveTimer = true; }},
                {reading(810, {}, {dragon_kill(612.4)}), {}, {}, [](Settings& s) { s.alertObjectiveTimer = false; }},
            }}),
    case_name);

// An inhibitor returns 300 s after its fall, and the side named in the text comes from the killer,
// not from the inhibitor's name.
class InhibitorTimers : public AlertSequence {};
TEST_P(InhibitorTimers, Sequence) { run_sequence(GetParam()); }

// Killed at 1000, an inhibitor returns at 1300: at 1269 the 31 s left are outside the window, at
// 1272.6 the 27.4 s read as 27. An enemy killer means the inhibitor was ours, an ally's kill means
// theirs. A minion, a missing killer, a number or an empty name leaves the side out, even though
// the name holds "T1" or "T2". An event whose InhibKilled is no text is skipped without disturbing
// the others in the list. Switching the setting on later still finds the earlier kill.
INSTANTIATE_TEST_SUITE_P(
    Group4, InhibitorTimers,
    testing::Values(
        sequence_case{"OursFellAnnouncedOnce",
                      inhibitors_on,
                      {
                          {reading(1200, {}, {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid")})},
                          {reading(1269, {}, {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid")})},  // r = 31
                          {reading(1272.6, {}, {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid")}),
                           {"우리팀 탑 억제기가 27초 후 재생성됩니다."}},
                          {reading(1280, {}, {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid")})},
                          // Destroyed again: no second timer.
                          {reading(1570, {},
                                   {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid"),
                                    inhib_kill(1320, "Barracks_T1_L1", "enemy_top")})},
                      }},
        sequence_case{"TheirsFellByOurHand",
                      inhibitors_on,
                      {{reading(1290, {}, {inhib_kill(1000, "Barracks_T2_C1", "ally_top")}),
                        {"상대팀 미드 억제기가 10초 후 재생성됩니다."}}}},
        sequence_case{"MinionsLeaveTheSideUnknown",
                      inhibitors_on,
                      {{reading(1290, {}, {inhib_kill(1000, "Barracks_T1_R1", "Minion_T200L0S25N0157")}),
                        {"바텀 억제기가 10초 후 재생성됩니다."}}}},
        sequence_case{"NoKillerLeavesTheSideUnknown",
                      inhibitors_on,
                      {
                          {reading(1290, {}, {inhib_kill(1000, "Barracks_T1_R1", nullptr)}),
                           {"바텀 억제기가 10초 후 재생성됩니다."}},
                          {reading(1590, {},
                                   {inhib_kill(1000, "Barracks_T1_R1", nullptr), inhib_kill(1300, "Barracks_T2_L1", 5),
                                    event("InhibKilled", 1300, {{"InhibKilled", 7}})}),
                           {"탑 억제기가 10초 후 재생성됩니다."}},
                          {reading(1600, {},
                                   {inhib_kill(1000, "Barracks_T1_R1", nullptr), inhib_kill(1300, "Barracks_T2_L1", 5),
                                    inhib_kill(1310, "Barracks_T2_C1", "")}),
                           {"미드 억제기가 10초 후 재생성됩니다."}},
                      }},
        // A killer outside the roster found in the reading by name.
        sequence_case{"KillerFoundInTheReading",
                      inhibitors_on,
                      {{[] {
                          // A lambda called on the spot, because the table needs an expression and
                          // the reading has to be changed after it is built.
                          auto r = reading(1290, {}, {inhib_kill(1000, "Inhib_TOrder_L1_P1_2786523670", "Stranger#EUW")});
                          // The player is added to the reading only, so the search in the roster
                          // fails first. The killer "Stranger#EUW" is then matched by the part
                          // before the '#', and his team CHAOS makes the inhibitor ours.
                          r["allPlayers"].push_back({{"riotIdGameName", "Stranger"}, {"team", "CHAOS"}});
                          return r;
                        }(),
                        {"우리팀 미드 억제기가 10초 후 재생성됩니다."}}}},
        // Today's names: the digit of "_L<digit>_" is the lane (0 bottom,
        // 1 middle, 2 top), whatever letters the team part holds.
        sequence_case{"NewerNamesByTheirLaneDigit",
                      inhibitors_on,
                      {
                          {reading(1290, {}, newer_inhibitor_kills()), {"우리팀 바텀 억제기가 10초 후 재생성됩니다."}},
                          {reading(1390, {}, newer_inhibitor_kills()), {"상대팀 미드 억제기가 10초 후 재생성됩니다."}},
                          {reading(1490, {}, newer_inhibitor_kills()), {"상대팀 탑 억제기가 10초 후 재생성됩니다."}},
                      }},
        sequence_case{"InhibitorsAlsoOnOtherMaps",
                      inhibitors_on,
                      {{on_map(reading(1290, {}, {inhib_kill(1000, "Barracks_T1_R1", nullptr)}), 12),
                        {"바텀 억제기가 10초 후 재생성됩니다."}}}},
        sequence_case{"NameWithoutALane",
                      inhibitors_on,
                      {{reading(1290, {}, {inhib_kill(1000, "Inhib_X", "enemy_top")}),
                        {"우리팀 억제기 억제기가 10초 후 재생성됩니다."}}}},
        sequence_case{"NoWarningWindowNoWarning",
                      [](Settings& s) {
                        inhibitors_on(s);
                        // With no window even 0.1 s left, at 1299.9, is too early, and at 1300 the
                        // inhibitor is already back, so no reading can fall between the two.
                        s.inhibitorTimerWarnSeconds = 0;
                      },
                      {
                          {reading(1290, {}, {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid")})},
                          {reading(1299.9, {}, {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid")})},
                          {reading(1300, {}, {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid")})},
                      }},
        sequence_case{"TurnedOnLaterCatchesUp",
                      [](Settings& s) { s.inhibitorTimerWarnSeconds = 30; },
                      {
                          {reading(1200, {}, {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid")})},
                          {reading(1280, {}, {inhib_kill(1000, "Barracks_T1_L1", "enemy_mid")}),
                           {"우리팀 탑 억제기가 20초 후 재생성됩니다."},
                           {},
                           [](Settings& s) { s.alertInhibitorTimer = true; }},
                      }}),
    case_name);

// Away from the Rift the objective group leaves every timer as it was.
TEST(ObjectiveTimersOnOtherMaps, ChangeNoTimer) {
  catalogues loaded;
  Settings settings = quiet_settings();
  // Switching the group on matters here: with it off, the empty state at the end would prove
  // nothing.
  objectives_on(settings);
  const auto game = small_game();
  const auto teams = GameTeams::from(game);
  // One state for all three maps, made once before the loop, so a timer set on any of them would
  // still show in the checks below.
  auto state = AlertState::create(game, settings);
  // 30.5 stands for a number that is not whole: it is still a number and not 11, so it counts as
  // another map, unlike the text "30" above.
  for (double map : {30.0, 12.0, 30.5}) {
    // On the Rift this reading would give a warning: the dragon killed at 612.4 would return at
    // 912.4, only 12.4 s after 900 and well inside the two minutes.
    auto out = game_alerts::evaluate(state, on_map(reading(900, {}, {dragon_kill(612.4), baron_kill(880)}), map),
                                     game, teams, settings);
    EXPECT_TRUE(out.alerts.empty()) << map;
  }
  // The next spawn times are unset, not merely unannounced; even the first spawns, which need no
  // kill, were not entered.
  EXPECT_FALSE(state.dragon_next);
  EXPECT_FALSE(state.baron_next);
  EXPECT_FALSE(state.herald_next);
  // The kills were not marked as seen either. Checking only the alerts would miss that, since a
  // remembered kill makes no sound.
  EXPECT_TRUE(state.dragon_kill_keys.empty());
  EXPECT_TRUE(state.baron_kill_keys.empty());
}

}  // namespace
