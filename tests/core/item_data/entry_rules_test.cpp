/*
 * Checks the rules that turn one item entry of a JSON catalogue into a record, then the sorted
 * list and the id index built from a whole document. Each table row patches one shared valid entry
 * and states the record expected from it, or none when the entry must be skipped, so a row shows
 * just the member its rule depends on. Separate tests cover non-object entries, tag filtering,
 * price order, repeated ids and documents with no data object.
 */
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "item_data/item_data.hpp"

namespace {

using item_data::ItemRecord;
using nlohmann::json;

// A finished item: 3000 gold, two components, no upgrade, on the standard map.
const char* const base_entry = R"({"name":"검","gold":{"total":3000,"purchasable":true},
  "maps":{"11":true,"12":false},"from":["1037","1038"],"tags":["Damage"]})";

// What a row demands of the record. The name is compared with the patched entry instead, and tags
// have a test of their own. A row spells out from only when its patch changes the components.
struct expect_record {
  std::int64_t id;
  std::int64_t gold;
  bool core;
  bool heal;
  std::vector<std::int64_t> from = {1037, 1038};
};

struct entry_row {
  const char* name;
  std::string key;
  std::string patch;                      // merged into the base entry (null removes a member)
  std::optional<expect_record> expected;  // none: the entry is skipped
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// entry_row. Without it a failing row is printed as raw bytes.
void PrintTo(const entry_row& row, std::ostream* os) { *os << row.name; }

class ItemEntryRules : public testing::TestWithParam<entry_row> {};

TEST_P(ItemEntryRules, DecideWhetherAndHowAnEntryIsKept) {
  json entry = json::parse(base_entry);
  // A merge patch descends into objects but replaces arrays whole: {"gold":{"total":1499}} leaves
  // purchasable true, while a new tags list drops Damage. A null inside an array stays, which is
  // how [null] reaches the into rule.
  entry.merge_patch(json::parse(GetParam().patch));
  auto r = item_data::read_entry(GetParam().key, entry);
  const auto& want = GetParam().expected;
  // ASSERT leaves the test on a mismatch, so the lines below never dereference an empty result.
  ASSERT_EQ(r.has_value(), want.has_value());
  if (!want) return;
  EXPECT_EQ(r->id, want->id);
  EXPECT_EQ(r->gold, want->gold);
  EXPECT_EQ(r->core, want->core);
  EXPECT_EQ(r->heal, want->heal);
  EXPECT_EQ(r->from, want->from);
  // Rows whose name is missing or not text have returned by now; value() would throw a type error
  // on the number 7.
  EXPECT_EQ(r->name, entry.value("name", ""));
}

const expect_record core_item{3031, 3000, true, false};
const expect_record plain_item{3031, 3000, false, false};

// Core needs a price of at least 1500, a component, no element in an into array, and none of the
// tags Boots, Consumable and Trinket. Heal is set only on a core item tagged LifeSteal or
// SpellVamp; tags match by exact case. A price that isn't an integer within int64 counts as 0:
// 3000.0 gives 0, below 1500, so the item is kept but isn't core. Keys and from texts may carry
// one sign: +7 reads as 7, while 3031a is refused.
INSTANTIATE_TEST_SUITE_P(
    Entries, ItemEntryRules,
    testing::Values(
        entry_row{"FinishedItemIsCore", "3031", "{}", core_item},
        entry_row{"LifeStealMakesHeal", "3031", R"({"tags":["Damage","LifeSteal"]})",
                  expect_record{3031, 3000, true, true}},
        entry_row{"SpellVampMakesHeal", "3031", R"({"tags":["SpellVamp"]})", expect_record{3031, 3000, true, true}},
        entry_row{"LifeStealWithoutCoreIsNoHeal", "3031", R"({"tags":["LifeSteal"],"into":["3072"]})", plain_item},
        entry_row{"Gold1499IsNotCore", "3031", R"({"gold":{"total":1499}})", expect_record{3031, 1499, false, false}},
        entry_row{"Gold1500IsCore", "3031", R"({"gold":{"total":1500}})", expect_record{3031, 1500, true, false}},
        entry_row{"EmptyIntoStillCore", "3031", R"({"into":[]})", core_item},
        entry_row{"IntoOneIdIsNotCore", "3031", R"({"into":["3072"]})", plain_item},
        entry_row{"IntoOfAnyKindIsNotCore", "3031", R"({"into":[null]})", plain_item},
        entry_row{"IntoNotAnArrayStillCore", "3031", R"({"into":"3072"})", core_item},
        entry_row{"NoComponentsIsNotCore", "3031", R"({"from":null})", expect_record{3031, 3000, false, false, {}}},
        entry_row{"BootsIsNotCore", "3031", R"({"tags":["Boots"]})", plain_item},
        entry_row{"ConsumableIsNotCore", "3031", R"({"tags":["Consumable"]})", plain_item},
        entry_row{"TrinketIsNotCore", "3031", R"({"tags":["Trinket"]})", plain_item},
        entry_row{"LowerCaseBootsStillCore", "3031", R"({"tags":["boots","lifesteal"]})", core_item},
        entry_row{"OtherMapOnlyDropped", "3031", R"({"maps":{"11":false}})", std::nullopt},
        entry_row{"MissingMapsDropped", "3031", R"({"maps":null})", std::nullopt},
        entry_row{"MapTextTrueDropped", "3031", R"({"maps":{"11":"true"}})", std::nullopt},
        entry_row{"NotPurchasableDropped", "3031", R"({"gold":{"purchasable":false}})", std::nullopt},
        entry_row{"PurchasableTextDropped", "3031", R"({"gold":{"purchasable":"true"}})", std::nullopt},
        entry_row{"PurchasableMissingDropped", "3031", R"({"gold":{"purchasable":null}})", std::nullopt},
        entry_row{"MissingNameDropped", "3031", R"({"name":null})", std::nullopt},
        entry_row{"EmptyNameDropped", "3031", R"({"name":""})", std::nullopt},
        entry_row{"NameNotTextDropped", "3031", R"({"name":7})", std::nullopt},
        entry_row{"KeyPlusFive", "+5", "{}", expect_record{5, 3000, true, false}},
        entry_row{"KeyMinusFive", "-5", "{}", expect_record{-5, 3000, true, false}},
        entry_row{"KeyLeadingZeros", "007", "{}", expect_record{7, 3000, true, false}},
        entry_row{"KeyLargestId", "9223372036854775807", "{}", expect_record{INT64_MAX, 3000, true, false}},
        entry_row{"KeySmallestId", "-9223372036854775808", "{}", expect_record{INT64_MIN, 3000, true, false}},
        entry_row{"KeyTwentyDigitsDropped", "12345678901234567890", "{}", std::nullopt},
        entry_row{"KeyLettersDropped", "abc", "{}", std::nullopt},
        entry_row{"KeyDigitsThenLetterDropped", "3031a", "{}", std::nullopt},
        entry_row{"KeyEmptyDropped", "", "{}", std::nullopt}, entry_row{"KeyLonePlusDropped", "+", "{}", std::nullopt},
        entry_row{"KeyTwoSignsDropped", "+-5", "{}", std::nullopt},
        entry_row{"KeyWithSpaceDropped", " 5", "{}", std::nullopt},
        entry_row{"FromKeepsOnlyIdTexts", "3031", R"({"from":["1001","x",1002,"+7"]})",
                  expect_record{3031, 3000, true, false, {1001, 7}}},
        entry_row{"FromKeepsRepeats", "3031", R"({"from":["1037","1037"]})",
                  expect_record{3031, 3000, true, false, {1037, 1037}}},
        entry_row{"GoldWithFractionIsZero", "3031", R"({"gold":{"total":3000.0}})",
                  expect_record{3031, 0, false, false}},
        entry_row{"GoldWithExponentIsZero", "3031", R"({"gold":{"total":3e3}})", expect_record{3031, 0, false, false}},
        entry_row{"GoldTextIsZero", "3031", R"({"gold":{"total":"3000"}})", expect_record{3031, 0, false, false}},
        entry_row{"GoldMissingIsZero", "3031", R"({"gold":{"total":null}})", expect_record{3031, 0, false, false}},
        entry_row{"GoldAboveRangeIsZero", "3031", R"({"gold":{"total":9223372036854775808}})",
                  expect_record{3031, 0, false, false}},
        entry_row{"NegativeGoldKept", "3031", R"({"gold":{"total":-40}})", expect_record{3031, -40, false, false}}),
    [](const auto& row) { return std::string(row.param.name); });

// The table rows run under Entries/ItemEntryRules, so this plain TEST can reuse the name without
// mixing two fixture classes in one suite, which GoogleTest reports as a failure.
TEST(ItemEntryRules, EntriesThatAreNotObjectsAreSkipped) {
  EXPECT_FALSE(item_data::read_entry("3031", json::parse("[]")));
  EXPECT_FALSE(item_data::read_entry("3031", json::parse(R"("검")")));
  // "gold" and "maps" as arrays select nothing by key.
  EXPECT_FALSE(item_data::read_entry("3031", json::parse(R"({"name":"검","gold":[1],"maps":{"11":true}})")));
}

TEST(ItemEntryRules, TagsKeepTheirTextsInOrder) {
  json entry = json::parse(base_entry);
  // 5 and null are filtered out and the second Damage stays, so five elements become three.
  entry["tags"] = json::parse(R"(["Damage", 5, "LifeSteal", null, "Damage"])");
  auto r = item_data::read_entry("1", entry);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tags, (std::vector<std::string>{"Damage", "LifeSteal", "Damage"}));
}

// Equal prices keep the ascending byte order of the keys; where two keys name
// one id, the index points at the later record.
TEST(ItemList, SortsDearestFirstAndIndexesEveryId) {
  // 200001 precedes 3004 at the same price because the character 2 sorts before 3, though the
  // number is larger. Keys 007 and 7 both give id 7 and both stay in the list, at 450 and 400
  // gold. 9999 would lead by price but isn't purchasable.
  const auto doc = json::parse(R"({"data":{
    "3004":{"name":"사천","gold":{"total":3000,"purchasable":true},"maps":{"11":true}},
    "200001":{"name":"이십만","gold":{"total":3000,"purchasable":true},"maps":{"11":true}},
    "1001":{"name":"천일","gold":{"total":500,"purchasable":true},"maps":{"11":true}},
    "7":{"name":"칠 나중","gold":{"total":400,"purchasable":true},"maps":{"11":true}},
    "007":{"name":"칠 먼저","gold":{"total":450,"purchasable":true},"maps":{"11":true}},
    "9999":{"name":"버림","gold":{"total":9999,"purchasable":false},"maps":{"11":true}}}})");
  auto items = item_data::read_items(doc);
  ASSERT_TRUE(items);
  std::vector<std::string> names;
  for (const auto& r : *items) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"이십만", "사천", "천일", "칠 먼저", "칠 나중"}));

  auto index = item_data::index_by_id(*items);
  // Five records share four ids. The index holds positions, so it fits this vector only while its
  // order is unchanged; id 7 maps to position 4, not 3.
  EXPECT_EQ(index.size(), 4u);
  for (const auto& [id, at] : index) EXPECT_EQ((*items)[at].id, id);
  EXPECT_EQ((*items)[index.at(7)].name, "칠 나중");
  EXPECT_EQ((*items)[index.at(3004)].name, "사천");
}

// An empty data object is a success with no items, which lets callers tell it from a document of
// the wrong shape.
TEST(ItemList, FailsWithoutADataObject) {
  for (const char* text : {R"({"type":"item"})", R"({"data":[]})", R"([])", R"("data")"}) {
    auto items = item_data::read_items(json::parse(text));
    ASSERT_FALSE(items) << text;
    EXPECT_EQ(items.error(), "data 없음");
  }
  auto empty = item_data::read_items(json::parse(R"({"data":{}})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
