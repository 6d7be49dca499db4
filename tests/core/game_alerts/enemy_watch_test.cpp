// Groups 1, 2, 7 and 8: map-wide ultimates, the enemy team's healing items,
// control wards, and item purchases.

#include <gtest/gtest.h>

#include "alert_fixtures.hpp"

namespace {

using namespace game_alerts_test;

// The small game without some of its entries in the reading.
json reading_without(double time, std::vector<std::string> missing, const std::map<std::string, look>& looks = {}) {
  // small_game() returns a new vector, so erasing here shortens the reading alone; run_sequence
  // still evaluates it against all ten players. That is the difference from reading(), where a
  // player without a look is still listed, at level 1 and with no items.
  auto game = small_game();
  std::erase_if(game, [&](const LivePlayer& p) { return std::ranges::count(missing, p.summonerName) > 0; });
  return reading_of(game, time, looks);
}

// entry() turns a bare id into an item with a count of 1, so a stack has to be given as a whole
// object like this one.
json ward(std::int64_t count) { return json{{"itemID", 2055}, {"count", count}}; }

// ---- Group 1 --------------------------------------------------------------------

void ult_on(Settings& s) { s.alertGlobalUlt = true; }

// A type of its own gives the group its own suite, so its rows run through its own TEST_P alone.
// The inherited catalogues are built and loaded anew for each row, which is why the alerts show
// Korean champion names.
class GlobalUlt : public AlertSequence {};
TEST_P(GlobalUlt, Sequence) { run_sequence(GetParam()); }

// A step with no alerts demands silence, because run_sequence compares the lists exactly. In the
// first case the middle enemy passes 5, 6 and 7 and is announced just at 6. At 400 Shen precedes
// Ezreal because entries follow the order of small_game(), not that of the looks, and LeeSin stays
// silent at 9. Values such as 6.0, -7, "6" and null neither alert nor use up the single
// announcement: the bottom enemy is silent with "6" and announced later with the largest unsigned
// 64-bit number. A level reached while the switch is off does not use it up either.
INSTANTIATE_TEST_SUITE_P(
    Group1, GlobalUlt,
    testing::Values(
        sequence_case{
            "LevelSixOncePerEnemy",
            ult_on,
            {
                {reading(100, {{"enemy_mid", {.level = 5}}})},
                // An ally with a map-wide ultimate is not announced.
                {reading(200, {{"enemy_mid", {.level = 6}}, {"ally_support", {.level = 6}}}),
                 {"상대 '트위스티드 페이트'가 6레벨이에요. 궁을 조심하세요."}},
                {reading(300, {{"enemy_mid", {.level = 7}}})},
                // Several in one reading: in the order of the players.
                {reading(400, {{"enemy_mid", {.level = 7}},
                               {"enemy_bottom", {.level = 6}},
                               {"enemy_top", {.level = 8}},
                               {"enemy_jungle", {.level = 9}}}),
                 {"상대 '쉔'이 8레벨이에요. 궁을 조심하세요.", "상대 '이즈리얼'이 6레벨이에요. 궁을 조심하세요."}},
            }},
        sequence_case{
            "ChampionsSwitchedOffInTheSettings",
            [](Settings& s) {
              ult_on(s);
              // Three enemies reach level 6 and one alert is expected. Shen is silent because of
              // the false, while LeeSin is silent despite the true: an entry here can switch a
              // champion off but does not add one to those announced.
              s.globalUltChampions = {{"Shen", false}, {"LeeSin", true}, {"TwistedFate", true}};
            },
            {{reading(100, {{"enemy_top", {.level = 6}}, {"enemy_jungle", {.level = 6}}, {"enemy_mid", {.level = 6}}}),
              {"상대 '트위스티드 페이트'가 6레벨이에요. 궁을 조심하세요."}}}},
        sequence_case{
            "OnlyWholeNonNegativeLevelsCount",
            ult_on,
            {
                {reading(100, {{"enemy_mid", {.level = 6.0}},
                               {"enemy_top", {.level = -7}},
                               {"enemy_bottom", {.level = "6"}}})},
                {reading(110, {{"enemy_mid", {.level = nullptr}}, {"enemy_top", {.patch = {{"level", nullptr}}}}})},
                {reading(120, {{"enemy_bottom", {.level = json(18446744073709551615ULL)}}}),
                 {"상대 '이즈리얼'이 18446744073709551615레벨이에요. 궁을 조심하세요."}},
            }},
        sequence_case{"AnEnemyMissingFromTheReadingWaits",
                      ult_on,
                      {
                          {reading_without(100, {"enemy_mid"})},
                          {reading(110, {{"enemy_mid", {.level = 6}}}),
                           {"상대 '트위스티드 페이트'가 6레벨이에요. 궁을 조심하세요."}},
                      }},
        sequence_case{"TurnedOnLaterAnnouncesWhoIsAlreadyThere",
                      [](Settings&) {},
                      {
                          {reading(100, {{"enemy_mid", {.level = 6}}})},
                          {reading(110, {{"enemy_mid", {.level = 7}}}),
                           {"상대 '트위스티드 페이트'가 7레벨이에요. 궁을 조심하세요."},
                           {},
                           ult_on},
                      }}),
    case_name);

// ---- Group 2 --------------------------------------------------------------------

void heal_on(Settings& s) {
  s.alertHealCounter = true;
  // The lowest count that warns: in the cases below one healing item is silent and two give the
  // alert.
  s.healCounterThreshold = 2;
}

class HealItemCount : public AlertSequence {};
TEST_P(HealItemCount, Sequence) { run_sequence(GetParam()); }

// Traced through the first case: at 100 the enemies hold one healing item, 3072, and the two held
// by an ally are not added, so the count stays below 2. At 200 the items of two enemies, 3072 and
// 4633, make 2 and the warning comes. At 300 the count is 3, yet the warning is not repeated. In
// the stack case a single slot with a count of 2 is still one item, so nothing is said.
INSTANTIATE_TEST_SUITE_P(
    Group2, HealItemCount,
    testing::Values(
        sequence_case{"OnceWhenTheEnemiesHoldEnough",
                      heal_on,
                      {
                          {reading(100, {{"enemy_top", {.items = {3072, 1036}}}, {"ally_bottom", {.items = {3153, 4633}}}})},
                          {reading(200, {{"enemy_top", {.items = {3072}}}, {"enemy_mid", {.items = {4633}}}}),
                           {"상대팀 회복 아이템이 2개입니다. 치유 효과 감소 아이템을 고려하세요."}},
                          {reading(300, {{"enemy_top", {.items = {3072, 3153}}}, {"enemy_mid", {.items = {4633}}}})},
                      }},
        sequence_case{"AStackCountsOnce",
                      heal_on,
                      {{reading(100, {{"enemy_top", {.items = {json{{"itemID", 3072}, {"count", 2}}}}}})}}},
        // Every enemy entry of the reading counts, also one the players
        // list does not know; an entry without a text team does not.
        sequence_case{"EntriesOfTheReadingCount",
                      heal_on,
                      {{[] {
                          // Built in a lambda that is called on the spot, because a step takes a
                          // finished reading and the extra entries need statements. This line
                          // supplies the first of the two items.
                          auto r = reading(100, {{"enemy_top", {.items = {3072}}}});
                          // Has a team and items but no name, so it cannot be matched to a listed
                          // player; it brings the count to 2.
                          r["allPlayers"].push_back({{"team", "CHAOS"}, {"items", {{{"itemID", 3153}}}}});
                          // The team is a number here. Were this entry counted as well, the alert
                          // would say 3 instead of 2.
                          r["allPlayers"].push_back({{"team", 2}, {"items", {{{"itemID", 3153}}}}});
                          return r;
                        }(),
                        {"상대팀 회복 아이템이 2개입니다. 치유 효과 감소 아이템을 고려하세요."}}}},
        sequence_case{"ThresholdZeroWarnsAtOnce",
                      [](Settings& s) {
                        heal_on(s);
                        // A count of 0 already reaches this threshold, so even a reading that is
                        // an empty object warns. The ordinary reading after it is silent, as the
                        // warning has been given.
                        s.healCounterThreshold = 0;
                      },
                      {{json::object(), {"상대팀 회복 아이템이 0개입니다. 치유 효과 감소 아이템을 고려하세요."}},
                       {reading(10)}}}),
    case_name);

// A plain TEST, because the AlertSequence fixture would load the catalogues. The enemies hold
// three items and the alert says 2, so one of the three is not counted as healing.
TEST(HealItemCountUnloaded, TheBuiltInHealingItemsStandIn) {
  // Kept as a named local so that the services stay installed until run_sequence returns.
  catalogues not_loaded(false);
  run_sequence({"BuiltIn",
                heal_on,
                {{reading(100, {{"enemy_top", {.items = {6696, 4633}}}, {"enemy_mid", {.items = {1053}}}}),
                  {"상대팀 회복 아이템이 2개입니다. 치유 효과 감소 아이템을 고려하세요."}}}});
}

// ---- Group 7 --------------------------------------------------------------------

void wards_on(Settings& s) {
  s.alertControlWard = true;
  // Under "laner" just the enemy in the user's position is watched. The user plays MID, so that is
  // enemy_mid.
  s.alertControlWardScope = "laner";
}

class ControlWard : public AlertSequence {};
TEST_P(ControlWard, Sequence) { run_sequence(GetParam()); }

const char* const tf_ward = "상대 '트위스티드 페이트'가 제어와드를 설치했습니다.";

// The cases compare a player's total over all slots with the last stored total. Any fall gives one
// alert, whatever its size: two slots of 1 going to none alert once, while a stack going 2, 1, 0
// alerts twice. An item without a count is taken as 1, so the reading at 106 in the stack case
// changes nothing. A rise is stored silently: 3 to 5 says nothing, then 5 to 4 alerts. A player
// listed without items has a total of 0, but one missing from the reading keeps the old total, so
// 1, missing, 0 alerts at the third reading.
INSTANTIATE_TEST_SUITE_P(
    Group7, ControlWard,
    testing::Values(
        sequence_case{"OneTwoThreeReadings",
                      wards_on,
                      {
                          {reading(100, {{"enemy_mid", {.items = {ward(1)}}}})},
                          {reading(103, {{"enemy_mid", {.items = {ward(1)}}}})},
                          {reading(106, {{"enemy_mid", {.items = {}}}}), {tf_ward}},
                          {reading(109, {{"enemy_mid", {.items = {}}}})},
                      }},
        sequence_case{"TwoSlotsToNoneIsOneAlert",
                      wards_on,
                      {
                          {reading(100, {{"enemy_mid", {.items = {ward(1), 3020, ward(1)}}}})},
                          {reading(103, {{"enemy_mid", {.items = {3020}}}}), {tf_ward}},
                      }},
        // Two wards stacked in one slot, as the game lists them.
        sequence_case{"AStackGoingDown",
                      wards_on,
                      {
                          {reading(100, {{"enemy_mid", {.items = {ward(2)}}}})},
                          {reading(103, {{"enemy_mid", {.items = {ward(1)}}}}), {tf_ward}},
                          {reading(106, {{"enemy_mid", {.items = {json{{"itemID", 2055}}}}}})},
                          {reading(109, {{"enemy_mid", {.items = {}}}}), {tf_ward}},
                      }},
        sequence_case{"TheFirstReadingOnlyRecords",
                      wards_on,
                      {
                          {reading(100, {{"enemy_mid", {.items = {ward(3)}}}})},
                          {reading(103, {{"enemy_mid", {.items = {ward(5)}}}})},
                          {reading(106, {{"enemy_mid", {.items = {ward(4)}}}}), {tf_ward}},
                      }},
        sequence_case{"TheTrinketIsNoControlWard",
                      wards_on,
                      {
                          {reading(100, {{"enemy_mid", {.items = {3364, 3340}}}})},
                          {reading(103, {{"enemy_mid", {.items = {}}}})},
                      }},
        sequence_case{"LanerScopeWatchesTheOpponentOnly",
                      wards_on,
                      {
                          {reading(100, {{"enemy_top", {.items = {ward(1)}}}, {"ally_top", {.items = {ward(1)}}}})},
                          {reading(103)},
                      }},
        sequence_case{"TeamScopeWatchesEveryEnemy",
                      [](Settings& s) {
                        wards_on(s);
                        // Must follow wards_on, which sets the scope to "laner". With "team" both
                        // enemies alert in player order, and the support's fall from 2 to 0 is
                        // still one line.
                        s.alertControlWardScope = "team";
                      },
                      {
                          {reading(100, {{"enemy_top", {.items = {ward(1)}}}, {"enemy_support", {.items = {ward(2)}}}})},
                          {reading(103),
                           {"상대 '쉔'이 제어와드를 설치했습니다.", "상대 '쓰레쉬'가 제어와드를 설치했습니다."}},
                      }},
        sequence_case{"AMissingEntryKeepsTheCount",
                      wards_on,
                      {
                          {reading(100, {{"enemy_mid", {.items = {ward(1)}}}})},
                          {reading_without(103, {"enemy_mid"})},
                          {reading(106), {tf_ward}},
                      }},
        // While off, the count of the last reading taken while on stays.
        sequence_case{"TurnedOnAgainStartsFromTheStoredCount",
                      wards_on,
                      {
                          {reading(100, {{"enemy_mid", {.items = {ward(1)}}}})},
                          {reading(103), {}, {}, [](Settings& s) { s.alertControlWard = false; }},
                          {reading(106, {{"enemy_mid", {.items = {ward(1)}}}})},
                          {reading(109), {tf_ward}, {}, [](Settings& s) { s.alertControlWard = true; }},
                      }}),
    case_name);

// ---- Group 8 --------------------------------------------------------------------

void item_rules(Settings& s) {
  // Each rule gives an id, the name quoted in the alert, a scope and whether it is enabled. The
  // negative ids stand for categories: -1 matches finished items and -2 healing items. One
  // purchase can match several rules, and the alerts then come in the order of this list, so
  // reordering it changes the expected texts.
  s.itemAlertRules = {
      {3157, "존야의 모래시계", "laner", true},
      {-1, "완성 아이템", "team", true},
      {-2, "회복 아이템", "team", true},
      {3089, "라바돈의 죽음모자", "team", false},
  };
}

class ItemPurchases : public AlertSequence {};
TEST_P(ItemPurchases, Sequence) { run_sequence(GetParam()); }

// Traced through the first case: 3157 is held at 100 and just recorded, 1036 at 103 matches no
// rule, and at 106 the 3157 is gone. Its return at 109 is a purchase, matching the rule for 3157
// and the -1 rule, so two lines are due. At 112 nothing is new. Elsewhere the top enemy buying
// 3157 matches -1 alone, since the rule for that id is limited to the lane opponent. The 3089
// bought by the support is silent under its own disabled rule but still matches -1. Ids given as
// 3157.0 or as text match nothing.
INSTANTIATE_TEST_SUITE_P(
    Group8, ItemPurchases,
    testing::Values(
        sequence_case{"WhatIsHeldAtFirstSightIsNoPurchase",
                      item_rules,
                      {
                          {reading(100, {{"enemy_mid", {.items = {3157}}}, {"enemy_top", {.items = {3089}}}})},
                          {reading(103, {{"enemy_mid", {.items = {3157, 1036}}}, {"enemy_top", {.items = {3089}}}})},
                          {reading(106, {{"enemy_mid", {.items = {1036}}}, {"enemy_top", {.items = {3089}}}})},
                          // Bought again after selling: one alert per matching rule, in rule order.
                          {reading(109, {{"enemy_mid", {.items = {1036, 3157}}}, {"enemy_top", {.items = {3089}}}}),
                           {"상대 '트위스티드 페이트'가 '존야의 모래시계'를 구매했습니다.",
                            "상대 '트위스티드 페이트'가 '완성 아이템'을 구매했습니다."}},
                          {reading(112, {{"enemy_mid", {.items = {1036, 3157}}}, {"enemy_top", {.items = {3089}}}})},
                      }},
        sequence_case{
            "LanerRulesForTheOpponentOnly",
            item_rules,
            {
                {reading(100)},
                {reading(103, {{"enemy_top", {.items = {3157}}}}), {"상대 '쉔'이 '완성 아이템'을 구매했습니다."}},
            }},
        sequence_case{"HealingItemsMatchBothCategories",
                      item_rules,
                      {
                          {reading(100)},
                          {reading(103, {{"enemy_bottom", {.items = {3072}}}}),
                           {"상대 '이즈리얼'이 '완성 아이템'을 구매했습니다.",
                            "상대 '이즈리얼'이 '회복 아이템'을 구매했습니다."}},
                      }},
        sequence_case{"DisabledRulesAndAlliesAreSilent",
                      item_rules,
                      {
                          {reading(100)},
                          {reading(103, {{"enemy_support", {.items = {3089}}}, {"ally_support", {.items = {3157}}}}),
                           {"상대 '쓰레쉬'가 '완성 아이템'을 구매했습니다."}},
                      }},
        sequence_case{
            "IdsThatAreNotWholeNumbersAreLeftOut",
            item_rules,
            {
                {reading(100)},
                {reading(103, {{"enemy_mid", {.items = {json{{"itemID", 3157.0}}, json{{"itemID", "3157"}}}}}})},
                {reading(106, {{"enemy_mid", {.patch = {{"items", "3157"}}}}})},
            }},
        sequence_case{
            "NoRulesNoAlerts", [](Settings&) {}, {{reading(100)}, {reading(103, {{"enemy_mid", {.items = {3157}}}})}}}),
    case_name);

// Category rules match nothing until the item catalogue has loaded, then
// catch up.
TEST(ItemPurchasesUnloaded, CategoriesWaitForTheCatalogue) {
  // Installs the services with neither the champions nor the items loaded; load() further down
  // fetches both.
  catalogues items(false);
  const auto game = small_game();
  auto settings = quiet_settings();
  item_rules(settings);
  auto state = game_alerts::AlertState::create(game, settings);
  const auto teams = GameTeams::from(game);
  // Captures the state by reference, so each call continues from the reading before it. Stepping
  // by hand leaves room to load the catalogue between two readings.
  auto evaluate = [&](const json& r) { return game_alerts::evaluate(state, r, game, teams, settings).alerts; };

  // The first reading shows empty inventories; without it the 3157 in the next one would count as
  // held at first sight and give no alert.
  EXPECT_TRUE(evaluate(reading(100)).empty());
  // The rule for the exact id works without the catalogue, while the -1 rule, which 3157 also
  // matches once loaded, is silent. The champion appears under its id because no Korean name is
  // available yet.
  EXPECT_EQ(evaluate(reading(103, {{"enemy_mid", {.items = {3157}}}})),
            std::vector<std::string>{"상대 'TwistedFate'가 '존야의 모래시계'를 구매했습니다."});
  items.load();
  // The name is now Korean, as load() brought in the champions too. Of the two items, 3157 was
  // already in the previous reading and 3031 is new; a single line is expected for the category.
  EXPECT_EQ(evaluate(reading(106, {{"enemy_mid", {.items = {3157, 3031}}}})),
            std::vector<std::string>{"상대 '트위스티드 페이트'가 '완성 아이템'을 구매했습니다."});
}

// ---- Players without lanes --------------------------------------------------------

// Bots and modes without positions: every rule finds each player's own entry
// by name, and keeps wards and items per player. (Matched by team and empty
// position, all three bots would read the first bot's entry.)
std::vector<LivePlayer> bot_game() {
  // The summoner names are the one thing that tells these entries apart for certain, so they must
  // stay unique: the three bots share a team and an empty position.
  return {player("me", "Ahri", "ORDER", "", true), player("bot_a", "Garen", "CHAOS", ""),
          player("bot_b", "TwistedFate", "CHAOS", ""), player("bot_c", "Shen", "CHAOS", "")};
}

// reading() would list the players of small_game(), whose names do not match the bots.
json bot_reading(double time, const std::map<std::string, look>& looks) { return reading_of(bot_game(), time, looks); }

TEST(PlayersWithoutLanes, EachBotIsWatchedOnItsOwn) {
  // A plain TEST has no fixture to load the catalogues, and both the Korean names and the -1 rule
  // depend on them.
  catalogues loaded;
  // The last member replaces the default small_game(), so the state and the teams are built from
  // the same players that bot_reading() lists.
  sequence_case c{
      "Bots",
      [](Settings& s) {
        ult_on(s);
        s.alertControlWard = true;
        // With no positions there is no lane opponent to pick out, so the wards and the item rule
        // below both use the team scope.
        s.alertControlWardScope = "team";
        s.itemAlertRules = {{-1, "완성 아이템", "team", true}};
      },
      {
          {bot_reading(100, {{"bot_a", {.level = 3}}, {"bot_b", {.level = 6, .items = {ward(1)}}}}),
           {"상대 '트위스티드 페이트'가 6레벨이에요. 궁을 조심하세요."}},
          {bot_reading(103, {{"bot_a", {.items = {3157}}}, {"bot_b", {.level = 6}}}),
           {"상대 '트위스티드 페이트'가 제어와드를 설치했습니다.", "상대 '가렌'이 '완성 아이템'을 구매했습니다."}},
          {bot_reading(106, {{"bot_a", {.items = {3157}}}, {"bot_b", {.level = 6}}})},
          {bot_reading(109, {{"bot_a", {.items = {3157}}}, {"bot_b", {.level = 6}}})},
      },
      bot_game()};
  // At 103 two bots change at once: bot_b goes from one ward to none and bot_a gains 3157. The
  // ward line is expected first although bot_a is listed earlier, so alerts are ordered by kind of
  // rule before player. The readings at 106 and 109 repeat that state and must be silent, which
  // would fail if one bot's items were compared with those of another.
  run_sequence(c);
}

}  // namespace
