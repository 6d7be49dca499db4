/*
 * Tests the item catalogue against a fake of the service it loads from. A load first asks for the
 * version list and then for the item file of a version; if either step fails, the catalogue stays
 * empty and the next load starts over. Readers such as price and core_item_ids do not wait for a
 * load: until one has succeeded they give zero, an empty set or a fallback version. The tests
 * steer this by changing the fake's replies and counting the requests it received.
 */
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/this_coro.hpp>

#include "item_data/item_data.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/async.hpp"
#include "support/ddragon_fixtures.hpp"
#include "support/services.hpp"

namespace {

using namespace std::chrono_literals;
using item_data::catalogue;
using runtime::awaitable;
using test_support::ddragon_fake;
using test_support::reply;
using test_support::run_async;
using id_set = std::unordered_set<std::int64_t>;

// Gives each test its own fake and an io thread for the client. Members are destroyed in reverse
// order, so the io thread, declared first, outlives the fake.
class ItemCatalogue : public testing::Test {
 protected:
  // Returns a new, empty catalogue whose requests go to this fixture's fake. Nothing is fetched
  // until load is called.
  std::shared_ptr<catalogue> make(std::chrono::milliseconds timeout = 5s) {
    return catalogue::create(fake.endpoints(timeout), ddragon_fake::client(io.executor()));
  }
  test_support::io_thread io;  // the home of the catalogues' clients
  ddragon_fake fake;
};

// A price of 0 stands for an item the catalogue does not hold. Price and class are separate: 2420
// costs 1600 but is no core item, while the three healing items are in the core set as well.
TEST_F(ItemCatalogue, LoadsPricesAndTheCoreAndHealClasses) {
  auto c = make();
  run_async(c->load());
  EXPECT_EQ(c->price(3157), 3250);
  EXPECT_EQ(c->price(2420), 1600);
  EXPECT_EQ(c->price(1026), 0) << "not in the file";
  EXPECT_EQ(c->price(6000), 0) << "not on the standard map";
  EXPECT_EQ(c->heal_item_ids(), (id_set{3072, 3153, 4633}));
  auto core = c->core_item_ids();
  EXPECT_EQ(core.size(), 28u);
  for (std::int64_t id : {3089, 3031, 3072, 3157, 3153, 4633, 220000, 3046, 8001, 8020})
    EXPECT_TRUE(core.count(id)) << id;
  for (std::int64_t id : {1001, 1053, 2420, 3003, 3006, 2003, 3340}) EXPECT_FALSE(core.count(id)) << id;
  EXPECT_EQ(c->ddragon_version(), "15.20.1");
}

// The records are sorted by falling price, and the index maps an item's id to its position in that
// order.
TEST_F(ItemCatalogue, RecordsAreDearestFirstAndTheIndexPointsAtThem) {
  auto c = make();
  auto check = [&]() -> awaitable<void> {
    co_await c->load();
    // The records are reached through reader, so it has to stay alive as long as db is used.
    auto reader = co_await c->read();
    const auto& db = reader.value();
    EXPECT_EQ(db.index.size(), db.items.size());
    // Together with the equal sizes, this shows that the index and the records match one to one:
    // no record is left out or listed twice.
    for (const auto& [id, at] : db.index) EXPECT_EQ(db.items.at(at).id, id);
    for (std::size_t i = 1; i < db.items.size(); ++i) EXPECT_GE(db.items[i - 1].gold, db.items[i].gold);
    // Equal prices keep the byte order of the keys: "220000" before "3046".
    const auto arena = db.index.at(220000), dancer = db.index.at(3046);
    EXPECT_EQ(arena + 1, dancer);
    const auto& infinity = db.items[db.index.at(3031)];
    EXPECT_EQ(infinity.name, "무한의 대검");
    // The components are a list and not a set: 1037 is needed twice and must appear twice.
    EXPECT_EQ(infinity.from, (std::vector<std::int64_t>{1038, 1037, 1037}));
    EXPECT_EQ(infinity.tags, (std::vector<std::string>{"Damage", "CriticalStrike"}));
  };
  run_async(check());
}

// Loads that overlap share one fetch, and a load after a successful one makes no request. The
// counts therefore stay at 1 after eleven calls.
TEST_F(ItemCatalogue, TenConcurrentLoadsMakeOnePairOfRequests) {
  auto c = make();
  auto ten = [&]() -> awaitable<void> {
    std::vector<awaitable<int>> loads;
    // Each lambda is a temporary that is gone after its statement, so the catalogue is passed as a
    // parameter, which is kept in the coroutine's frame. A capture would be gone before the
    // coroutine had finished.
    for (int i = 0; i < 10; ++i)
      loads.push_back([](std::shared_ptr<catalogue> cat) -> awaitable<int> {
        co_await cat->load();
        co_return 0;
      }(c));
    co_await runtime::await_all(std::move(loads));
  };
  run_async(ten(), 4);
  run_async(c->load());
  EXPECT_EQ(fake.version_requests(), 1u);
  EXPECT_EQ(fake.item_requests(), 1u);
  EXPECT_EQ(c->price(3031), 3450);
}

TEST_F(ItemCatalogue, NonWaitingReadersFallBackWhileALoadStallsAndSucceedAfterIt) {
  reply slow = reply::json(test_support::ddragon_item_json());
  slow.delay = 400ms;
  fake.serve_items(slow);
  auto c = make();
  EXPECT_EQ(c->price(3157), 0);
  auto scenario = [&]() -> awaitable<void> {
    // The load runs beside this coroutine. The loop below waits until the item request has reached
    // the fake, which puts the load in its second step, with the version list already answered.
    auto loading = runtime::spawn(co_await asio::this_coro::executor, c->load());
    while (fake.item_requests() == 0) co_await runtime::sleep_for(2ms);
    EXPECT_EQ(c->price(3157), 0);
    EXPECT_TRUE(c->core_item_ids().empty());
    EXPECT_TRUE(c->heal_item_ids().empty());
    // The version received in the first step is not shown yet. It becomes visible only when the
    // whole load succeeds.
    EXPECT_EQ(c->ddragon_version(), "15.14.1");
    // Confirms that the reads above took place during the load. Had it already ended, they would
    // have proved nothing about waiting.
    EXPECT_FALSE(loading.finished());
    EXPECT_TRUE(co_await loading.join());
    EXPECT_EQ(c->price(3157), 3250);
    EXPECT_EQ(c->heal_item_ids().size(), 3u);
  };
  run_async(scenario(), 2);
}

// A timeout is not reported to the caller: load returns normally and leaves the catalogue as it
// was.
TEST_F(ItemCatalogue, AStalledRequestTimesOutAndTheNextLoadRetries) {
  fake.serve_items(reply::stay_silent());
  // Long enough for both requests to reach the fake on a busy machine.
  auto c = make(3s);
  const auto start = std::chrono::steady_clock::now();
  run_async(c->load());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(c->price(3157), 0);
  EXPECT_EQ(c->ddragon_version(), "15.14.1");

  fake.serve_items(reply::json(test_support::ddragon_item_json()));
  run_async(c->load());
  EXPECT_EQ(c->price(3157), 3250);
  // The second load asks for the version list again as well, so nothing from the failed attempt is
  // reused.
  EXPECT_EQ(fake.version_requests(), 2u);
  EXPECT_EQ(fake.item_requests(), 2u);
}

// A failed attempt leaves the catalogue empty and the version unset; the next
// load makes its requests again.
struct failure_row {
  const char* name;
  reply versions;
  reply items;
  std::size_t item_requests;  // made by the first load
};

void PrintTo(const failure_row& row, std::ostream* os) { *os << row.name; }

// Uses WithParamInterface because ItemCatalogue already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class ItemLoadFailure : public ItemCatalogue, public testing::WithParamInterface<failure_row> {};

TEST_P(ItemLoadFailure, LeavesTheCatalogueEmptyAndTheVersionUnset) {
  fake.serve_versions(GetParam().versions);
  fake.serve_items(GetParam().items);
  auto c = make();
  run_async(c->load());
  EXPECT_EQ(fake.version_requests(), 1u);
  EXPECT_EQ(fake.item_requests(), GetParam().item_requests);
  EXPECT_EQ(c->price(3157), 0);
  EXPECT_TRUE(c->core_item_ids().empty());
  EXPECT_EQ(c->ddragon_version(), "15.14.1");

  run_async(c->load());
  EXPECT_EQ(fake.version_requests(), 2u);
  // The repeated load gets exactly as far as the first. Rows that fail on the version list stay at
  // zero item requests.
  EXPECT_EQ(fake.item_requests(), 2 * GetParam().item_requests);
}

// These two stand in for the half of a pair that works, so a row breaks a single step.
const reply good_versions = reply::json(R"(["15.20.1","15.19.1"])");
const reply good_items = reply::json(test_support::ddragon_item_json());

// The version becomes part of the item file's path, so an entry that is not a plain dotted number
// is refused before any item request: "latest" and "15.20.1?x=1" both give 0. The rows with 1 pass
// that step and fail on the item file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemLoadFailure,
    testing::Values(failure_row{"EmptyVersionList", reply::json("[]"), good_items, 0},
                    failure_row{"VersionsGarbage", reply::text("\x01\x02garbage"), good_items, 0},
                    failure_row{"VersionsErrorPage", reply::text("<html>502</html>", 502), good_items, 0},
                    failure_row{"VersionNotDotted", reply::json(R"(["latest"])"), good_items, 0},
                    failure_row{"VersionWithQuery", reply::json(R"(["15.20.1?x=1"])"), good_items, 0},
                    failure_row{"ItemFileNotJson", good_versions, reply::text("<html>404</html>", 404), 1},
                    failure_row{"ItemFileWithoutData", good_versions, reply::json(R"({"type":"item"})"), 1},
                    failure_row{"ItemDataNotAnObject", good_versions, reply::json(R"({"data":"none"})"), 1}),
    [](const auto& row) { return std::string(row.param.name); });

// A file whose entries all fail the rules is a success that keeps nothing:
// it sets the version, and the version stays when a later load fills up.
TEST_F(ItemCatalogue, TheVersionIsSetOnceEvenByALoadThatKeptNothing) {
  // Entry "1" has an empty name and the key "x" is not a number, so neither is kept.
  fake.serve_items(reply::json(R"({"data":{"1":{"name":""},"x":{"name":"검"}}})"));
  auto c = make();
  run_async(c->load());
  EXPECT_EQ(c->price(1), 0);
  EXPECT_EQ(c->ddragon_version(), "15.20.1");

  fake.serve_versions(reply::json(R"(["15.21.1"])"));
  // The second load asks for the file of the new version, so that path needs a reply of its own.
  fake.server().route("/cdn/15.21.1/data/ko_KR/item.json", reply::json(test_support::ddragon_item_json()));
  run_async(c->load());
  EXPECT_EQ(c->price(3157), 3250);
  EXPECT_EQ(c->ddragon_version(), "15.20.1");
  // Icon addresses follow the version that was set first, even though the items now come from the
  // file of 15.21.1.
  EXPECT_EQ(c->icon_url(3157), fake.server().base_url() + "/cdn/15.20.1/img/item/3157.png");
  EXPECT_EQ(fake.version_requests(), 2u);
}

// An address needs only the id and the version, not a loaded item. Ids of zero or below give an
// empty string both before and after the load.
TEST_F(ItemCatalogue, IconAddressesUseTheFallbackVersionUntilALoadSucceeds) {
  auto c = make();
  const std::string base = fake.server().base_url();
  EXPECT_EQ(c->icon_url(3157), base + "/cdn/15.14.1/img/item/3157.png");
  EXPECT_EQ(c->icon_url(0), "");
  EXPECT_EQ(c->icon_url(-1), "");
  run_async(c->load());
  EXPECT_EQ(c->icon_url(3157), base + "/cdn/15.20.1/img/item/3157.png");
  EXPECT_EQ(c->icon_url(-2), "");
}

// The process-wide catalogue behind the free functions.
TEST_F(ItemCatalogue, FreeFunctionsUseTheInstalledCatalogue) {
  // The free functions take no catalogue, so this one is put into the services and installed for
  // as long as installed lives. Their results must match those of the members, before and after
  // the load.
  wiring::services s;
  s.items = make();
  test_support::installed_services installed(std::move(s));
  EXPECT_EQ(item_data::price(3157), 0);
  EXPECT_EQ(item_data::ddragon_version(), "15.14.1");
  run_async(item_data::load());
  EXPECT_EQ(item_data::price(3157), 3250);
  EXPECT_EQ(item_data::core_item_ids().size(), 28u);
  EXPECT_EQ(item_data::heal_item_ids(), (id_set{3072, 3153, 4633}));
  EXPECT_EQ(item_data::ddragon_version(), "15.20.1");
  EXPECT_EQ(item_data::icon_url(1001), fake.server().base_url() + "/cdn/15.20.1/img/item/1001.png");
}

}  // namespace
