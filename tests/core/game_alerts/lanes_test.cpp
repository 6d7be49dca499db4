// Groups 6 and 9: lane gaps during the laning phase, and the debug CS watch.

#include <gtest/gtest.h>

#include "alert_fixtures.hpp"

namespace {

using namespace game_alerts_test;

void lane_gap_on(Settings& s) {
  s.alertLaneGap = true;
  // Set here so that the numbers below do not hang on the defaults. A gap equal to the threshold
  // already counts: level 1 against 3 is a signal in LanesInOrderTopMidBottom.
  s.levelGapThreshold = 2;
  // Inclusive as well: in the same case a CS of 0 against 30 is one of the two signals that put
  // the enemy top ahead.
  s.csGapThreshold = 30;
}
// Debug lines of the lane judgements (the CS watch, also on in debug mode,
// looks at the enemy support, whose score stays 0 here).
void with_debug(Settings& s) {
  // Sets the thresholds too, so a case that wants another value must assign it after this call.
  lane_gap_on(s);
  s.debugMode = true;
  s.debugCsWatchScope = "utility";
}

// The top lane: ally_top (가렌) against enemy_top (쉔).
std::map<std::string, look> top(json ally_level, json ally_cs, json ally_kills, json enemy_level, json enemy_cs,
                                json enemy_kills) {
  // Only the top lane is described; the others keep the fixture's values. top(5, 40, 0, 7, 75, 0)
  // means levels -2 and CS -35, two losing signals and so an alert. top(6, 60, 0, 7, 70, 0) means
  // -1 and -10, no signal, and the lane has caught up. In the first case both messages come once:
  // falling behind again at 500 and drawing level at 600 stay silent.
  return {{"ally_top", {.level = ally_level, .cs = ally_cs, .kills = ally_kills}},
          {"enemy_top", {.level = enemy_level, .cs = enemy_cs, .kills = enemy_kills}}};
}

class LaneGap : public AlertSequence {};
// The cases together show the rule: two losing signals raise the alert, and one winning signal
// holds it back. In AKillLeadIsAnAdvantageSignal both lanes trail by 3 levels and 40 CS. One kill
// more is no signal, so mid is reported; two kills more are one, so bottom is not.
TEST_P(LaneGap, Sequence) { run_sequence(GetParam()); }

// In ALevelThatIsNoWholeNumberIsOne a null level and the level 3.0 both count as 1, which gives 3
// - 1 = 2 at the top and 1 - 3 = -2 at the bottom, while the text "90" and the kills of 1.0 count
// as 0. In the last case 840.1 comes before 840.0 because the alert is given once per lane: the
// other way round, the silence at 840.1 would prove nothing.
INSTANTIATE_TEST_SUITE_P(
    Group6, LaneGap,
    testing::Values(
        sequence_case{"BehindOnceThenCaughtUpOnce",
                      lane_gap_on,
                      {
                          {reading(300, top(5, 40, 0, 7, 75, 0)), {"상대 '쉔'이 탑 라인에서 앞서고 있어요."}},
                          {reading(330, top(5, 40, 0, 7, 75, 0))},
                          {reading(400, top(6, 60, 0, 7, 70, 0)), {"탑 라인이 회복됐어요. '가렌'이 격차를 따라잡았어요."}},
                          {reading(500, top(5, 40, 0, 7, 75, 0))},
                          {reading(600, top(7, 70, 0, 7, 70, 0))},
                      }},
        sequence_case{"AKillLeadIsAnAdvantageSignal",
                      lane_gap_on,
                      {{reading(300, {{"me", {.level = 4, .cs = 20, .kills = 1}},
                                      {"enemy_mid", {.level = 7, .cs = 60}},
                                      {"ally_bottom", {.level = 4, .cs = 20, .kills = 2}},
                                      {"enemy_bottom", {.level = 7, .cs = 60}}}),
                        {"상대 '트위스티드 페이트'가 미드 라인에서 앞서고 있어요."}}}},
        sequence_case{"LanesInOrderTopMidBottom",
                      lane_gap_on,
                      {{reading(300, {{"enemy_top", {.cs = 30, .kills = 2}},
                                      {"enemy_mid", {.level = 3, .cs = 30}},
                                      {"enemy_bottom", {.level = 3, .kills = 2}}}),
                        {"상대 '쉔'이 탑 라인에서 앞서고 있어요.", "상대 '트위스티드 페이트'가 미드 라인에서 앞서고 있어요.",
                         "상대 '이즈리얼'이 바텀 라인에서 앞서고 있어요."}}}},
        sequence_case{"AZeroLevelThresholdCountsBothWays",
                      [](Settings& s) {
                        with_debug(s);
                        // With a threshold of 0 an even level is a signal for both sides, hence
                        // 1/1 in the lanes that are level. At 306 the level of -1 counts against
                        // the ally only, the CS of -15 is too small to count, and the kills, 0 -
                        // (-3) = 3, give the winning signal.
                        s.levelGapThreshold = 0;
                      },
                      {
                          {reading(300, top(5, 40, 0, 5, 75, 0)),
                           {},
                           {"[05:00] 탑 판단: 레벨차 0 CS차 -35 킬차 0 → 우세신호 1/열세신호 2",
                            "[05:00] 미드 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 1/열세신호 1",
                            "[05:00] 바텀 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 1/열세신호 1"}},
                          // Unchanged judgements are not logged again.
                          {reading(303, top(5, 41, 0, 5, 76, 0))},
                          {reading(306, top(5, 41, 0, 6, 56, -3)),
                           {},
                           {"[05:06] 탑 판단: 레벨차 -1 CS차 -15 킬차 3 → 우세신호 1/열세신호 1"}},
                      }},
        sequence_case{"DebugTurnedOnLaterLogsEveryLane",
                      lane_gap_on,
                      {
                          {reading(300)},
                          {reading(303),
                           {},
                           {"[05:03] 탑 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 0/열세신호 0",
                            "[05:03] 미드 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 0/열세신호 0",
                            "[05:03] 바텀 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 0/열세신호 0"},
                           [](Settings& s) {
                             // Changed for the second reading only. Nothing was remembered for the
                             // log while debug mode was off, so all three lanes are logged at 303
                             // although no judgement has changed since 300.
                             s.debugMode = true;
                             s.debugCsWatchScope = "utility";
                           }},
                      }},
        sequence_case{"ALevelThatIsNoWholeNumberIsOne",
                      with_debug,
                      {{reading(300, {{"ally_top", {.level = 3}},
                                      {"enemy_top", {.patch = {{"level", nullptr}}}},
                                      {"ally_bottom", {.level = 3.0, .cs = "90"}},
                                      {"enemy_bottom", {.level = 3, .kills = 1.0}}}),
                        {},
                        {"[05:00] 탑 판단: 레벨차 2 CS차 0 킬차 0 → 우세신호 1/열세신호 0",
                         "[05:00] 미드 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 0/열세신호 0",
                         "[05:00] 바텀 판단: 레벨차 -2 CS차 0 킬차 0 → 우세신호 0/열세신호 1"}}}},
        sequence_case{"JudgedUpToEightHundredForty",
                      lane_gap_on,
                      {
                          {reading(840.1, top(5, 40, 0, 7, 75, 0))},
                          {reading(840.0, top(5, 40, 0, 7, 75, 0)), {"상대 '쉔'이 탑 라인에서 앞서고 있어요."}},
                      }}),
    case_name);

TEST(LaneGapWithoutAnOpponent, TheLaneIsSkipped) {
  catalogues loaded;
  auto game = small_game();
  // Must happen before reading_of() below, so that the opponent is absent from the reading as well
  // as from the list of players. The log then has no line for mid at all, rather than one full of
  // zeros.
  std::erase_if(game, [](const LivePlayer& p) { return p.summonerName == "enemy_mid"; });
  run_sequence({"NoEnemyMid",
                with_debug,
                {{reading_of(game, 300, {{"me", {.level = 1}}}),
                  {},
                  {"[05:00] 탑 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 0/열세신호 0",
                   "[05:00] 바텀 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 0/열세신호 0"}}},
                game});
}

// ---- Group 9 --------------------------------------------------------------------

void cs_watch(Settings& s, const char* scope) {
  // Debug mode alone brings no lane judgements: alertLaneGap is left as it was, and the cases
  // expect CS lines only.
  s.debugMode = true;
  // As the cases show, "laner" follows the user's own opponent (enemy_top going from 3 to 5 is not
  // logged), "utility" follows the support, and "team" takes in the jungler and the support too.
  s.debugCsWatchScope = scope;
}

class CsWatch : public AlertSequence {};
TEST_P(CsWatch, Sequence) { run_sequence(GetParam()); }

// The first reading only sets the score to compare with, so it logs nothing. After that any change
// is logged, even by one (1 → 2) or downwards (7 → 0, when the scores are null), and an equal
// score is not. The stamp is minutes and seconds: 106 is 01:46 and 2003 is 33:23.
INSTANTIATE_TEST_SUITE_P(
    Group9, CsWatch,
    testing::Values(sequence_case{"TenTenTwelve",
                                  [](Settings& s) { cs_watch(s, "laner"); },
                                  {
                                      {reading(100, {{"enemy_mid", {.cs = 10}}, {"enemy_top", {.cs = 3}}})},
                                      {reading(103, {{"enemy_mid", {.cs = 10}}, {"enemy_top", {.cs = 5}}})},
                                      {reading(106, {{"enemy_mid", {.cs = 12}}}),
                                       {},
                                       {"[01:46] 미드의 cs 점수가 변경되었습니다. (10 → 12)"}},
                                  }},
                    sequence_case{"TeamIncludesTheJunglerAndThereIsNoTimeLimit",
                                  [](Settings& s) { cs_watch(s, "team"); },
                                  {
                                      {reading(2000, {{"enemy_jungle", {.cs = 4}}, {"enemy_support", {.cs = 1}}})},
                                      {reading(2003, {{"enemy_jungle", {.cs = 8}}, {"enemy_support", {.cs = 2}}}),
                                       {},
                                       {"[33:23] 정글의 cs 점수가 변경되었습니다. (4 → 8)",
                                        "[33:23] 서포터의 cs 점수가 변경되었습니다. (1 → 2)"}},
                                  }},
                    sequence_case{"AMissingScoreIsZero",
                                  [](Settings& s) { cs_watch(s, "utility"); },
                                  {
                                      {reading(100, {{"enemy_support", {.cs = 7}}})},
                                      {reading(103, {{"enemy_support", {.patch = {{"scores", nullptr}}}}}),
                                       {},
                                       {"[01:43] 서포터의 cs 점수가 변경되었습니다. (7 → 0)"}},
                                  }}),
    case_name);

}  // namespace
