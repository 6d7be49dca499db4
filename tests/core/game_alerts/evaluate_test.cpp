// The engine as a whole: the order of the groups, their switches, and
// sequences of readings made from the two real documents.

#include <functional>

#include <gtest/gtest.h>

#include "alert_fixtures.hpp"
#include "live_client/live_client.hpp"
#include "support/live_client_captures.hpp"

namespace {

using namespace game_alerts_test;

// An item entry as a player's item list holds it. The tests depend on how its count changes
// between readings: the ward alert is expected when it falls, from 1 to none in busy_readings()
// and from 2 to 1 in RiotIdEraSequence.
json ward(std::int64_t count) { return json{{"itemID", 2055}, {"count", count}}; }

// Everything on, debug lines included, each scope as wide as it goes.
void everything_on(Settings& s) {
  // Assigning the defaults throws away whatever the caller set before, so a caller's own changes
  // must come after this call, as in AnEmptyReadingGivesNothing and LeavesItsStateAlone.
  s = Settings::defaults();
  s.debugMode = true;
  s.alertRoamingScope = "team";
  s.alertControlWardScope = "team";
  s.debugCsWatchScope = "team";
  s.itemAlertRules.push_back({-1, "완성 아이템", "team", true});
}

// Two readings in which every group has something to say.
std::vector<json> busy_readings() {
  // Both readings carry the same events, so for these two only the clock moves. The dragon killed
  // at 620 is due at 920: 140 seconds off at 780, and the announced 2 minutes at 800. The
  // inhibitor killed at 520 is back at 820: 40 seconds off at 780, and the announced 20 at 800.
  std::vector<json> events = {
      event("DragonKill", 620),
      event("InhibKilled", 520, {{"InhibKilled", "Barracks_T1_L1"}, {"KillerName", "enemy_top"}})};
  // The second reading only makes sense after the first. enemy_support is dead and then no longer
  // marked so, which is the revival in the log; enemy_mid goes from level 5 to 6, loses the ward
  // and gains 3157; and two other enemies turn up with one healing item each.
  return {
      reading(780, {{"enemy_support", {.dead = true}}, {"enemy_mid", {.level = 5, .items = {ward(1)}}}}, events),
      reading(800,
              {{"enemy_mid", {.level = 6, .items = {3157}, .cs = 40}},
               {"enemy_top", {.items = {3072}}},
               {"enemy_bottom", {.items = {3153}}}},
              events),
  };
}

// ---- Order ----------------------------------------------------------------------

class Evaluate : public AlertSequence {};
TEST_P(Evaluate, Sequence) { run_sequence(GetParam()); }

// A step lists its reading, then the alerts and then the logs expected from it, both in exact
// order. A step that leaves the lists out expects silence.
INSTANTIATE_TEST_SUITE_P(
    Order, Evaluate,
    testing::Values(sequence_case{"AlertsInGroupOrderLogsFromRoamingLanesThenCs",
                                  [](Settings& s) {
                                    s = Settings::defaults();
                                    // Debug mode is needed because the order of the log lines is
                                    // checked too. Mid has one losing signal at 13:00 (level 1
                                    // against 5) and two at 13:20 (levels -5, CS -40), which is
                                    // when its alert comes. Top and bottom have not changed by
                                    // then, so they get no second line.
                                    s.debugMode = true;
                                  },
                                  {
                                      {busy_readings()[0],
                                       {"전령이 1분 후 생성됩니다."},
                                       {"[13:00] 탑 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 0/열세신호 0",
                                        "[13:00] 미드 판단: 레벨차 -4 CS차 0 킬차 0 → 우세신호 0/열세신호 1",
                                        "[13:00] 바텀 판단: 레벨차 0 CS차 0 킬차 0 → 우세신호 0/열세신호 0"}},
                                      {busy_readings()[1],
                                       {"상대 '트위스티드 페이트'가 6레벨이에요. 궁을 조심하세요.",
                                        "상대팀 회복 아이템이 2개입니다. 치유 효과 감소 아이템을 고려하세요.",
                                        "드래곤이 2분 후 생성됩니다.", "우리팀 탑 억제기가 20초 후 재생성됩니다.",
                                        "상대 '트위스티드 페이트'가 미드 라인에서 앞서고 있어요.",
                                        "상대 '트위스티드 페이트'가 제어와드를 설치했습니다.",
                                        "상대 '트위스티드 페이트'가 '존야의 모래시계'를 구매했습니다."},
                                       {"[13:20] 서포터 부활 감지, 로밍 추적 시작",
                                        "[13:20] 미드 판단: 레벨차 -5 CS차 -40 킬차 0 → 우세신호 0/열세신호 2",
                                        "[13:20] 미드의 cs 점수가 변경되었습니다. (0 → 40)"}},
                                  }},
                    sequence_case{"AnEmptyReadingGivesNothing",
                                  [](Settings& s) {
                                    // All alert groups are on, so the silence must come from the
                                    // readings and not from a switch. The four readings differ in
                                    // kind: an object without members, an array, null and a bare
                                    // string.
                                    everything_on(s);
                                    s.debugMode = false;
                                  },
                                  {{json::object()}, {json::array()}, {json(nullptr)}, {json("allgamedata")}}}),
    case_name);

TEST(EvaluateWithEverythingOff, OnlyTheItemBaselinesChange) {
  catalogues loaded;
  const auto game = small_game();
  const auto teams = GameTeams::from(game);
  const auto settings = quiet_settings();
  auto state = game_alerts::AlertState::create(game, settings);
  // A copy, because evaluate() changes the state it is given.
  const auto before = state;
  for (const auto& r : busy_readings()) {
    auto out = game_alerts::evaluate(state, r, game, teams, settings);
    EXPECT_TRUE(out.alerts.empty());
    EXPECT_TRUE(out.logs.empty());
  }
  // Purchases are tracked whatever the switches: the item rules have a switch each.
  auto expected = before;
  // Only the two item fields are taken over from the new state. The comparison of the whole state
  // then catches a change in any other field, without a list of fields to keep up to date here.
  expected.item_snapshots = state.item_snapshots;
  expected.item_baseline_taken = state.item_baseline_taken;
  EXPECT_EQ(state, expected);
  // Five after two readings, not ten: the second reading adds no further entries.
  EXPECT_EQ(state.item_baseline_taken.size(), 5u);

  // A reading without players leaves even those alone.
  auto fresh = game_alerts::AlertState::create(game, settings);
  // The result is ignored on purpose, as only the effect on the state matters. A baseline recorded
  // from a reading without players would make items already held look newly bought in the next
  // one.
  game_alerts::evaluate(fresh, json{{"gameData", {{"gameTime", 800}}}}, game, teams, settings);
  EXPECT_EQ(fresh, before);
}

// ---- Switches -------------------------------------------------------------------

struct switch_case {
  // Becomes the last part of the test's name, so it must be unique among the rows and made of
  // letters, digits and underscores only.
  const char* name;
  // A pointer to the member, so that one test body can clear a different switch for each row.
  bool Settings::*on;
  // Whether the part of the state that the switched-off group owns is the same.
  std::function<bool(const AlertState&, const AlertState&)> same_part;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// switch_case. Without it a failure would print the raw bytes of the row.
void PrintTo(const switch_case& c, std::ostream* os) { *os << c.name; }

class GroupSwitchedOff : public testing::TestWithParam<switch_case> {
 protected:
  catalogues catalogues_;
};

// With every other group on, the group that is off neither speaks nor
// changes its part of the state.
TEST_P(GroupSwitchedOff, LeavesItsStateAlone) {
  const auto game = small_game();
  const auto teams = GameTeams::from(game);
  Settings settings;
  everything_on(settings);
  auto state = game_alerts::AlertState::create(game, settings);
  const auto before = state;
  // This comes after everything_on(), which would switch the group on again. The member access and
  // the call bind tighter than the pointer-to-member operator, so no parentheses are needed.
  settings.*GetParam().on = false;
  std::size_t alerts = 0;
  auto readings = busy_readings();
  // A third reading in which mid's CS moves by one, from 40 to 41, while the clock is still below
  // the 840 up to which lanes are judged. It reuses the event list of the second, so no event is
  // new. The reading is complete before push_back can move the vector's elements, so readings[1]
  // is still valid when it is read.
  readings.push_back(
      reading(828, {{"enemy_mid", {.level = 6, .items = {3157}, .cs = 41}}}, readings[1]["events"]["Events"]));
  for (const auto& r : readings) alerts += game_alerts::evaluate(state, r, game, teams, settings).alerts.size();
  // Without this check a row would also pass if no group had run at all, since the state would
  // then be unchanged for the wrong reason.
  EXPECT_GT(alerts, 0u) << "the other groups ran";
  EXPECT_TRUE(GetParam().same_part(state, before));
}

INSTANTIATE_TEST_SUITE_P(
    Groups, GroupSwitchedOff,
    testing::Values(
        switch_case{"GlobalUlt", &Settings::alertGlobalUlt,
                    [](const AlertState& a, const AlertState& b) { return a.ult_alerted == b.ult_alerted; }},
        switch_case{"HealCounter", &Settings::alertHealCounter,
                    [](const AlertState& a, const AlertState& b) { return a.heal_alerted == b.heal_alerted; }},
        switch_case{"ObjectiveTimer", &Settings::alertObjectiveTimer,
                    [](const AlertState& a, const AlertState& b) {
                      // std::tie makes tuples of references, so the fields are compared one by one
                      // without being copied. A field added to this group has to be added on both
                      // sides.
                      return std::tie(a.dragon_next, a.baron_next, a.herald_next, a.dragon_alerted, a.baron_alerted,
                                      a.herald_alerted, a.dragon_kill_keys, a.baron_kill_keys, a.herald_kill_keys) ==
                             std::tie(b.dragon_next, b.baron_next, b.herald_next, b.dragon_alerted, b.baron_alerted,
                                      b.herald_alerted, b.dragon_kill_keys, b.baron_kill_keys, b.herald_kill_keys);
                    }},
        switch_case{"InhibitorTimer", &Settings::alertInhibitorTimer,
                    [](const AlertState& a, const AlertState& b) {
                      return std::tie(a.inhibitor_kills, a.inhibitor_labels, a.inhibitor_alerted) ==
                             std::tie(b.inhibitor_kills, b.inhibitor_labels, b.inhibitor_alerted);
                    }},
        switch_case{"Roaming", &Settings::alertRoaming,
                    [](const AlertState& a, const AlertState& b) { return a.roaming == b.roaming; }},
        switch_case{"LaneGap", &Settings::alertLaneGap,
                    [](const AlertState& a, const AlertState& b) {
                      return std::tie(a.lanes_ahead, a.lanes_caught_up, a.lane_signals) ==
                             std::tie(b.lanes_ahead, b.lanes_caught_up, b.lane_signals);
                    }},
        switch_case{"ControlWard", &Settings::alertControlWard,
                    [](const AlertState& a, const AlertState& b) { return a.ward_counts == b.ward_counts; }},
        switch_case{"DebugMode", &Settings::debugMode,
                    [](const AlertState& a, const AlertState& b) {
                      // lane_signals is checked here and in the LaneGap row, each with the other
                      // switch on. It may therefore change only while both switches are on, which
                      // is also why DebugTurnedOnLaterLogsEveryLane expects a line for every lane.
                      return std::tie(a.cs_by_player, a.lane_signals) == std::tie(b.cs_by_player, b.lane_signals);
                    }}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The real documents ---------------------------------------------------------

json& player_named(json& doc, std::string_view name) {
  // The loop takes references because the caller edits the returned player inside doc. The newer
  // name field wins, and summonerName is the fallback for documents that lack it.
  for (auto& p : doc["allPlayers"])
    if (p.value("riotIdGameName", p.value("summonerName", "")) == name) return p;
  // A name missing from the document ends the test here, instead of letting it go on with an edit
  // that was never made.
  throw std::logic_error("no such player");
}

// doc is taken by value, so the caller's document keeps its own time and can serve as the base of
// several readings.
json at_time(json doc, double t) {
  doc["gameData"]["gameTime"] = t;
  return doc;
}

// A Riot-ID-era game at 13:24; the user plays Teemo in the middle for CHAOS.
// Every turret lane has fallen, so the roaming watch stays silent.
TEST(RealDocuments, RiotIdEraSequence) {
  catalogues loaded;
  const json doc = test_support::capture(test_support::riot_id_2025);
  // Parsed from the untouched document; the edits below go into the readings alone.
  const auto game = live_client::parse_all_game_data(doc);

  json bought = at_time(doc, 806);
  player_named(bought, "Loving Incubus")["items"].push_back({{"itemID", 3157}, {"count", 1}});
  // Built on bought, so the new item is still there and does not look sold and bought again.
  json warded = at_time(bought, 1130);
  player_named(warded, "06h00")["items"].push_back(ward(2));
  // Starts from bought and not from warded: pushing onto warded would leave two ward entries, 2
  // and 1, where the fall from 2 to 1 is wanted.
  json placed = at_time(bought, 1133);
  player_named(placed, "06h00")["items"].push_back(ward(1));

  run_sequence(
      {"Riot-ID era",
       [](Settings& s) { s = Settings::defaults(); },
       {
           {doc, {"전령이 36초 후 생성됩니다."}},
           {bought, {"상대 '사미라'가 '존야의 모래시계'를 구매했습니다."}},
           {warded,
            {"드래곤이 1분 30초 후 생성됩니다.", "바론이 1분 후 생성됩니다.", "바텀 억제기가 27초 후 재생성됩니다."}},
           {placed, {"상대 '리산드라'가 제어와드를 설치했습니다."}},
       },
       game});
}

// A 2021 ranked game at 29:23; the user plays Zyra as support for ORDER.
TEST(RealDocuments, SummonerNameEraSequence) {
  catalogues loaded;
  const json doc = test_support::capture(test_support::ranked_2021);
  const auto game = live_client::parse_all_game_data(doc);

  json placed = at_time(doc, 1765);
  // Has to be a reference, or the erase below would work on a copy and leave the document as it
  // was.
  auto& lux_items = player_named(placed, "Meroqie")["items"];
  // Removes the ward entries whatever their count, so the number held falls to none. Each item
  // must have an itemID, because reading a missing key of a const json is undefined.
  lux_items.erase(std::remove_if(lux_items.begin(), lux_items.end(), [](const json& i) { return i["itemID"] == 2055; }),
                  lux_items.end());
  player_named(placed, "kelnex")["items"].push_back({{"itemID", 2420}, {"count", 1}});
  // The inhibitor that fell at 1757.486 is back 300 seconds later, at 2057.486. This reading is at
  // 2037.486, which leaves the 20 seconds of the expected alert.
  json later = at_time(placed, 1757.486 + 300 - 20);

  run_sequence(
      {"summonerName era",
       [](Settings& s) { s = Settings::defaults(); },
       {
           {doc, {"상대팀 회복 아이템이 2개입니다. 치유 효과 감소 아이템을 고려하세요.", "바론이 8초 후 생성됩니다."}},
           {placed, {"상대 '럭스'가 제어와드를 설치했습니다.", "상대 '미스 포츈'이 '팔목 보호대'를 구매했습니다."}},
           {later, {"상대팀 미드 억제기가 20초 후 재생성됩니다."}},
       },
       game});
}

}  // namespace
