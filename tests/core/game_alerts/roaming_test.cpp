// Group 5: an enemy laner who does not come back to lane after a respawn.

#include <gtest/gtest.h>

#include "alert_fixtures.hpp"

namespace {

using namespace game_alerts_test;

// Checks the watch on an enemy laner who has respawned, by replaying scripted readings. Each step
// holds a reading with its game time, the alerts and log lines expected from it and, where needed,
// a settings change that applies before it. What one reading shows carries over to the next: a
// death must be seen before a living enemy counts as respawned, and the alert follows once that
// lane's walking time has passed. A new ward score, a changed item list or a fallen turret in the
// lane ends the watch early, so many steps expect silence.
void roaming(Settings& s, const char* scope, bool debug) {
  s.alertRoaming = true;
  // The scope picks the enemies to watch. The local player of the small game is in the middle, so
  // "laner" means enemy_mid, "utility" the support, and "team" everyone but the jungler.
  s.alertRoamingScope = scope;
  // Debug mode adds the log lines for the start and the cancelling of a watch. Cases that pass
  // false can show a cancelled watch only by the missing alert.
  s.debugMode = debug;
}

// The particle after the quoted name follows its last syllable: "트" has no final consonant, so "가"
// stands here, while "이즈리얼" and "쉔" in the texts below take "이".
const char* const mid_roams = "상대 미드 '트위스티드 페이트'가 라인에 복귀하지 않고 있어요. 로밍에 주의하세요.";

// The killer is the same in every call, because these cases vary only the turret's name and the
// time. The steps pass the same kill again in later readings, since the event list of a running
// game keeps its old entries, so a kill already handled must do no harm when it is read again.
json turret_kill(double t, const char* turret) {
  return event("TurretKilled", t, {{"TurretKilled", turret}, {"KillerName", "ally_top"}});
}

// An empty class of its own gives these cases their own suite name, so the instantiation below
// feeds only this TEST_P and not the other suites built on AlertSequence.
class RoamingWatch : public AlertSequence {};
TEST_P(RoamingWatch, Sequence) { run_sequence(GetParam()); }

// Mid respawns at 300 and is due at 317: 316.9 is still silent. Support needs 28 s, from 110 to
// 138. Steps long past those times prove a cancelled watch: with the items swapped at 320, 20 s
// after the respawn, an alert would be due had the order not counted as a change. With the newer
// turret names, "_L0_" and "_L1_" both contain the letter L, so reading letters would close the
// top lane. Instead bottom and middle stay silent at 127 and 140, and the top enemy is announced.
// A late reading, such as 140 for mid, still raises the alert.
INSTANTIATE_TEST_SUITE_P(
    Group5, RoamingWatch,
    testing::Values(
        sequence_case{"MidBackAtThreeHundredAlertsAtThreeSeventeen",
                      [](Settings& s) { roaming(s, "laner", true); },
                      {
                          {reading(290, {{"enemy_mid", {.dead = true}}})},
                          {reading(300.0), {}, {"[05:00] 미드 부활 감지, 로밍 추적 시작"}},
                          {reading(316.9)},
                          {reading(317.0), {mid_roams}},
                          {reading(330)},
                          {reading(340, {{"enemy_mid", {.dead = true}}})},
                          {reading(350), {}, {"[05:50] 미드 부활 감지, 로밍 추적 시작"}},
                          {reading(360, {{"enemy_mid", {.ward = 1.5}}}),
                           {},
                           {"[06:00] 미드 wardScore 변경 감지 → 시야 획득으로 판단, 추적 취소"}},
                          {reading(380, {{"enemy_mid", {.ward = 1.5}}})},
                      }},
        sequence_case{
            "AnItemBoughtAfterTheRespawnEndsTheWatch",
            [](Settings& s) { roaming(s, "laner", true); },
            {
                {reading(290, {{"enemy_mid", {.dead = true, .items = {1001}}}})},
                {reading(300, {{"enemy_mid", {.items = {1001}}}}), {}, {"[05:00] 미드 부활 감지, 로밍 추적 시작"}},
                {reading(305, {{"enemy_mid", {.items = {1001, 2003}}}}),
                 {},
                 {"[05:05] 미드 아이템 변경 감지 → 시야 획득으로 판단, 추적 취소"}},
                {reading(330, {{"enemy_mid", {.items = {1001, 2003}}}})},
            }},
        sequence_case{"ItemsInAnotherOrderAreAChange",
                      [](Settings& s) { roaming(s, "laner", false); },
                      {
                          {reading(290, {{"enemy_mid", {.dead = true}}})},
                          {reading(300, {{"enemy_mid", {.items = {1001, 2003}}}})},
                          {reading(320, {{"enemy_mid", {.items = {2003, 1001}}}})},
                      }},
        sequence_case{"WithoutDebugOnlyTheAlert",
                      [](Settings& s) { roaming(s, "laner", false); },
                      {
                          {reading(290, {{"enemy_mid", {.dead = true}}})},
                          {reading(300)},
                          {reading(317), {mid_roams}},
                      }},
        sequence_case{"ADestroyedTurretClosesItsLane",
                      [](Settings& s) { roaming(s, "team", false); },
                      {
                          {reading(100, {{"enemy_top", {.dead = true}}, {"enemy_bottom", {.dead = true}}})},
                          {reading(110)},
                          // Top lane closed while its watch runs; bottom goes on.
                          {reading(120, {}, {turret_kill(115, "Turret_T1_L_03_A")})},
                          {reading(140, {}, {turret_kill(115, "Turret_T1_L_03_A")}),
                           {"상대 원딜 '이즈리얼'이 라인에 복귀하지 않고 있어요. 로밍에 주의하세요."}},
                          {reading(150, {{"enemy_top", {.dead = true}}}, {turret_kill(115, "Turret_T1_L_03_A")})},
                          {reading(160, {}, {turret_kill(115, "Turret_T1_L_03_A")})},
                          {reading(200, {}, {turret_kill(115, "Turret_T1_L_03_A")})},
                      }},
        // Today's names: "_L0_" is the bottom lane, "_L1_" the middle, "_L2_" the top.
        sequence_case{"NewerTurretNamesCloseTheLaneOfTheirDigit",
                      [](Settings& s) { roaming(s, "team", false); },
                      {
                          {reading(100, {{"enemy_top", {.dead = true}},
                                         {"enemy_mid", {.dead = true}},
                                         {"enemy_bottom", {.dead = true}}})},
                          {reading(110)},
                          {reading(127, {},
                                   {turret_kill(105, "Turret_T100_L0_P3_3468897715"),
                                    turret_kill(106, "Turret_TChaos_L1_P2_2521511112_0")})},
                          {reading(140, {},
                                   {turret_kill(105, "Turret_T100_L0_P3_3468897715"),
                                    turret_kill(106, "Turret_TChaos_L1_P2_2521511112_0")}),
                           {"상대 탑 '쉔'이 라인에 복귀하지 않고 있어요. 로밍에 주의하세요."}},
                      }},
        sequence_case{"ANewerTopTurretClosesTheTopOnly",
                      [](Settings& s) { roaming(s, "team", false); },
                      {
                          {reading(100, {{"enemy_top", {.dead = true}}, {"enemy_mid", {.dead = true}}})},
                          {reading(110)},
                          {reading(127, {}, {turret_kill(105, "Turret_TChaos_L2_P3_2521511112_0")}), {mid_roams}},
                          {reading(140, {}, {turret_kill(105, "Turret_TChaos_L2_P3_2521511112_0")})},
                      }},
        sequence_case{"ABottomTurretClosesBottomAndSupport",
                      [](Settings& s) { roaming(s, "team", false); },
                      {
                          {reading(100, {{"enemy_support", {.dead = true}}, {"enemy_mid", {.dead = true}}},
                                   {turret_kill(50, "Turret_T2_R_03_A")})},
                          {reading(110, {}, {turret_kill(50, "Turret_T2_R_03_A")})},
                          {reading(140, {}, {turret_kill(50, "Turret_T2_R_03_A")}), {mid_roams}},
                      }},
        sequence_case{"TheJunglerIsNeverWatched",
                      [](Settings& s) { roaming(s, "team", true); },
                      {
                          {reading(100, {{"enemy_jungle", {.dead = true}}, {"enemy_support", {.dead = true}}})},
                          {reading(110), {}, {"[01:50] 서포터 부활 감지, 로밍 추적 시작"}},
                          {reading(138), {"상대 서포터 '쓰레쉬'가 라인에 복귀하지 않고 있어요. 로밍에 주의하세요."}},
                      }},
        sequence_case{"UtilityScopeWatchesTheSupportOnly",
                      [](Settings& s) { roaming(s, "utility", false); },
                      {
                          {reading(100, {{"enemy_mid", {.dead = true}}, {"enemy_support", {.dead = true}}})},
                          {reading(110)},
                          {reading(140), {"상대 서포터 '쓰레쉬'가 라인에 복귀하지 않고 있어요. 로밍에 주의하세요."}},
                      }},
        sequence_case{"AnEnemyWhoNeverDiedIsNeverWatched",
                      [](Settings& s) { roaming(s, "team", true); },
                      {{reading(100)}, {reading(200)}, {reading(300)}}},
        // Not even log lines once the laning phase is over.
        sequence_case{"AfterTheLaningPhaseNothing",
                      [](Settings& s) { roaming(s, "laner", true); },
                      {
                          {reading(835, {{"enemy_mid", {.dead = true}}})},
                          {reading(841)},
                          {reading(900)},
                      }},
        sequence_case{"AnythingButTrueIsAlive",
                      [](Settings& s) { roaming(s, "laner", true); },
                      {
                          {reading(290, {{"enemy_mid", {.dead = true}}})},
                          {reading(300, {{"enemy_mid", {.patch = {{"isDead", "true"}}}}}),
                           {},
                           {"[05:00] 미드 부활 감지, 로밍 추적 시작"}},
                          {reading(310, {{"enemy_mid", {.patch = {{"isDead", nullptr}}}}})},
                          {reading(317, {{"enemy_mid", {.patch = {{"isDead", 1}}}}}), {mid_roams}},
                      }},
        sequence_case{"TurnedOnLaterNeedsADeathSeen",
                      [](Settings& s) { s.alertRoamingScope = "laner"; },
                      {
                          {reading(290, {{"enemy_mid", {.dead = true}}})},
                          {reading(300), {}, {}, [](Settings& s) { s.alertRoaming = true; }},
                          {reading(320)},
                      }}),
    case_name);

// A watched enemy outside the four lanes has no walking time: the watch
// ends without an alert.
TEST(RoamingWithoutALane, TheWatchEndsQuietly) {
  // Champion names come from the catalogues, and a plain TEST has no fixture to hold them. As a
  // local variable it lives until the test ends, so it must stay declared before the sequence
  // runs.
  catalogues loaded;
  // A copy that this test may change. Index 9 is the enemy support, the last of the ten players.
  auto game = small_game();
  game[9].position = "";  // enemy_support
  // The changed roster goes in twice, into every reading and as the last field of the case, so
  // that players and readings agree on the missing position. The log says "적" because an empty
  // position has no lane label. The step at 111 comes one second after the respawn, and would
  // catch a missing walking time being taken for zero; the one at 200 would catch any long
  // default.
  run_sequence({"NoLane",
                [](Settings& s) { roaming(s, "team", true); },
                {
                    {reading_of(game, 100, {{"enemy_support", {.dead = true}}})},
                    {reading_of(game, 110), {}, {"[01:50] 적 부활 감지, 로밍 추적 시작"}},
                    {reading_of(game, 111)},
                    {reading_of(game, 200)},
                },
                game});
}

}  // namespace
