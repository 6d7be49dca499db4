/*
 * Runs item searches against a fake data server and checks which entries come back, in what order
 * and how they are written as JSON. A search answers the fixed groups whose names match, with ids
 * -1 and -2, and then the matching catalogue items from dearest to cheapest. The fixture holds one
 * catalogue for all searches of a test, so request counts show when it is loaded, kept or tried
 * again.
 */
#include "item_data/search.hpp"

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/async.hpp"
#include "support/ddragon_fixtures.hpp"

namespace {

using item_data::ItemComponent;
using item_data::ItemInfo;
using test_support::ddragon_fake;
using test_support::reply;
using test_support::run_async;
using ids = std::vector<std::int64_t>;

// Keeps the order of the list, so comparing ids checks the ranking as well as the selection.
ids ids_of(const std::vector<ItemInfo>& list) {
  ids out;
  for (const auto& i : list) out.push_back(i.itemId);
  return out;
}

class ItemSearch : public testing::Test {
 protected:
  std::vector<ItemInfo> search(std::string query) { return run_async(item_data::search(cat, std::move(query))); }
  std::string icon(std::int64_t id) const {
    return fake.server().base_url() + "/cdn/15.20.1/img/item/" + std::to_string(id) + ".png";
  }

  // Members are initialised in this order, and cat reads both fake and io, so it has to come last.
  // Destruction runs backwards and drops the fixture's hold on the catalogue before the server and
  // the thread go.
  test_support::io_thread io;  // the home of the catalogues' clients
  ddragon_fake fake;
  std::shared_ptr<item_data::catalogue> cat = item_data::catalogue::create(fake.endpoints(), ddragon_fake::client(io.executor()));
};

const ids dearest_core = {-1,   -2,   3089, 3031, 3072, 3157, 3153, 4633, 220000,
                          3046, 8020, 8019, 8018, 8017, 8016, 8015, 8014};

struct query_row {
  const char* name;
  std::string query;
  ids expected;
};

void PrintTo(const query_row& row, std::ostream* os) { *os << row.name; }

// TestWithParam would bring in a second testing::Test base beside the one from ItemSearch;
// WithParamInterface adds only the parameter.
class ItemSearchQuery : public ItemSearch, public testing::WithParamInterface<query_row> {};

TEST_P(ItemSearchQuery, AnswersTheGroupsThenMatchingItemsDearestFirst) {
  EXPECT_EQ(ids_of(search(GetParam().query)), GetParam().expected);
}

// A query with text looks at all items, core or not: 1038 answers to 검. Groups count towards the
// limit of 20, so one matching group leaves room for 19 items, 8020 down to 8002. Case is ignored
// and outer white space is trimmed, including U+3000 and U+00A0, but inner spaces must match.
INSTANTIATE_TEST_SUITE_P(
    Queries, ItemSearchQuery,
    testing::Values(
        // The two groups and the 15 dearest core items; 3003 is dear but not core.
        query_row{"Empty", "", dearest_core}, query_row{"Blank", " \t\u3000\u00A0", dearest_core},
        // Both group names contain it: 2 groups + 18 items = the limit of 20.
        query_row{"BothGroups", "아이템", {-1,   -2,   8020, 8019, 8018, 8017, 8016, 8015, 8014, 8013,
                                           8012, 8011, 8010, 8009, 8008, 8007, 8006, 8005, 8004, 8003}},
        query_row{"CoreGroupOnly", "코어", {-1}}, query_row{"HealGroupOnly", "흡혈/회복", {-2}},
        query_row{"CoreGroupAndItems", "완성", {-1,   8020, 8019, 8018, 8017, 8016, 8015, 8014, 8013, 8012,
                                                8011, 8010, 8009, 8008, 8007, 8006, 8005, 8004, 8003, 8002}},
        query_row{"NonCoreItemsToo", "검", {3031, 3153, 220000, 1038}},
        query_row{"TrimmedAtBothEnds", "\u3000 존야 \n", {3157}},
        query_row{"UpperCaseFindsMixedCase", "RABADON", {3089}}, query_row{"LowerCaseFindsUpperCase", "b. f.", {1038}},
        query_row{"SpacesInsideCount", "무한의대검", {}}, query_row{"NoMatch", "없는 이름", {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ItemSearch, GroupEntriesCarryNoPriceIconOrComponents) {
  auto list = search("");
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0], (ItemInfo{-1, "★ 모든 코어템 (완성 아이템 전체)", 0, "", {}}));
  EXPECT_EQ(list[1], (ItemInfo{-2, "★ 모든 흡혈/회복 아이템", 0, "", {}}));
}

TEST_F(ItemSearch, ItemsCarryTheirComponentsInOrderWithRepeatsAndWithoutUnknownIds) {
  auto zhonya = search("존야");
  ASSERT_EQ(zhonya.size(), 1u);
  // 1026 is not in the catalogue.
  EXPECT_EQ(zhonya[0], (ItemInfo{3157,
                                 "존야의 모래시계",
                                 3250,
                                 icon(3157),
                                 {ItemComponent{2420, "팔목 보호대", icon(2420)},
                                  ItemComponent{1058, "쓸데없이 큰 지팡이", icon(1058)}}}));
  auto infinity = search("무한의 대검");
  ASSERT_EQ(infinity.size(), 1u);
  EXPECT_EQ(infinity[0].components,
            (std::vector<ItemComponent>{
                {1038, "B. F. 대검", icon(1038)}, {1037, "곡괭이", icon(1037)}, {1037, "곡괭이", icon(1037)}}));
}

TEST_F(ItemSearch, RepeatedSearchesLoadOnce) {
  for (const char* q : {"", "검", "아이템"}) search(q);
  EXPECT_EQ(fake.version_requests(), 1u);
  EXPECT_EQ(fake.item_requests(), 1u);
}

TEST_F(ItemSearch, AFailedCatalogueAnswersTheMatchingGroupsAlone) {
  // An empty version list makes the load fail. It has to be served before the first search,
  // because a catalogue once loaded is kept and no further request would be made.
  fake.serve_versions(reply::json("[]"));
  EXPECT_EQ(search(""), (std::vector<ItemInfo>{{-1, "★ 모든 코어템 (완성 아이템 전체)", 0, "", {}},
                                               {-2, "★ 모든 흡혈/회복 아이템", 0, "", {}}}));
  EXPECT_EQ(ids_of(search("아이템")), (ids{-1, -2}));
  EXPECT_EQ(ids_of(search("코어")), (ids{-1}));
  EXPECT_EQ(ids_of(search("검")), ids{});
  EXPECT_EQ(fake.version_requests(), 4u) << "every search retries the load";
}

// Texts are compared whole, so key order is part of the contract. Components are written without
// gold, and the server's base address is spliced in at run time.
TEST_F(ItemSearch, WritesEntriesWithTheirKeysInOrder) {
  const std::string base = fake.server().base_url() + "/cdn/15.20.1/img/item/";
  EXPECT_EQ(item_data::serialize(search("흡혈/회복")),
            R"([{"itemId":-2,"itemName":"★ 모든 흡혈/회복 아이템","gold":0,"iconUrl":"","components":[]}])");
  EXPECT_EQ(item_data::serialize(search("존야")),
            R"([{"itemId":3157,"itemName":"존야의 모래시계","gold":3250,"iconUrl":")" + base +
                R"(3157.png","components":[{"itemId":2420,"itemName":"팔목 보호대","iconUrl":")" + base +
                R"(2420.png"},{"itemId":1058,"itemName":"쓸데없이 큰 지팡이","iconUrl":")" + base + R"(1058.png"}]}])");
  EXPECT_EQ(item_data::serialize({}), "[]");
  json_value::writer w;
  ItemInfo{1, "a\"b", 5, "", {}}.serialize(w);
  EXPECT_EQ(w.text(), R"({"itemId":1,"itemName":"a\"b","gold":5,"iconUrl":"","components":[]})");
}

}  // namespace
