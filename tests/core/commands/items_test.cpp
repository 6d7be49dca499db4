/*
 * Checks the item commands for companions, search and version against a catalogue fed by a fake
 * item server. The fixture installs the catalogue without loading it, so the first command that
 * needs items triggers the load. A test that changes what the fake serves must therefore do so
 * before its first command. The fake's request counters show whether a load was tried and whether
 * it was repeated.
 */
#include "commands/items.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "item_data/item_data.hpp"
#include "support/async.hpp"
#include "support/ddragon_fixtures.hpp"
#include "support/services.hpp"

namespace {

using nlohmann::json;
using test_support::ddragon_fake;
using test_support::reply;
using test_support::run_async;

// Each test starts from an empty installed catalogue on its own fake.
class ItemCommands : public testing::Test {
 protected:
  // Static because it runs in a member initializer, before the fixture is fully constructed.
  static wiring::services with_items(const config::endpoints& ep, http::client client) {
    wiring::services s;
    s.items = item_data::catalogue::create(ep, std::move(client));
    return s;
  }

  // Runs the command's coroutine to its end and returns the JSON text of its answer.
  static std::string answer(runtime::awaitable<json_value::json_text> body) { return run_async(std::move(body)).text; }
  std::string icon(std::int64_t id) const {
    return fake.server().base_url() + "/cdn/15.20.1/img/item/" + std::to_string(id) + ".png";
  }

  test_support::io_thread io;  // the home of the catalogue's client
  ddragon_fake fake;
  // Declared last because its initializer uses both the thread and the fake.
  test_support::installed_services installed{with_items(fake.endpoints(), ddragon_fake::client(io.executor()))};
};

// The pairing works both ways: each id answers with the other item.
TEST_F(ItemCommands, CompanionsPairZhonyaAndTheArmguard) {
  EXPECT_EQ(
      answer(commands::get_item_companions(3157)),
      R"([{"itemId":2420,"itemName":"팔목 보호대","gold":1600,"iconUrl":")" + icon(2420) + R"(","components":[]}])");
  EXPECT_EQ(answer(commands::get_item_companions(2420)),
            R"([{"itemId":3157,"itemName":"존야의 모래시계","gold":3250,"iconUrl":")" + icon(3157) +
                R"(","components":[]}])");
}

// Ids without a pairing are answered before the catalogue is consulted, so not even the version
// list is requested.
TEST_F(ItemCommands, OtherIdsHaveNoCompanionsAndDoNotTouchTheCatalogue) {
  for (std::int64_t id : {1001, -1, -2, 0, 3031}) EXPECT_EQ(answer(commands::get_item_companions(id)), "[]") << id;
  EXPECT_EQ(fake.version_requests(), 0u);
}

TEST_F(ItemCommands, CompanionsTheCatalogueLacksAreLeftOut) {
  auto items = json::parse(test_support::ddragon_item_json());
  // The item is removed before the first command, since that command loads the list.
  items["data"].erase("2420");
  fake.serve_items(reply::json(items.dump()));
  EXPECT_EQ(answer(commands::get_item_companions(3157)), "[]");
  EXPECT_EQ(fake.item_requests(), 1u);
}

// An empty version list leaves the load nothing to go on, and the command answers an empty list
// instead of an error.
TEST_F(ItemCommands, CompanionsOfAFailedCatalogueAreEmpty) {
  fake.serve_versions(reply::json("[]"));
  EXPECT_EQ(answer(commands::get_item_companions(3157)), "[]");
}

TEST_F(ItemCommands, SearchAnswersTheListAsJson) {
  auto list = json::parse(answer(commands::search_items("")));
  // An empty query matches the whole list, with the entries of negative id in front.
  ASSERT_EQ(list.size(), 17u);
  EXPECT_EQ(list[0]["itemId"], -1);
  EXPECT_EQ(list[1]["itemId"], -2);
  EXPECT_EQ(list[2]["itemId"], 3089);
  EXPECT_EQ(answer(commands::search_items("없는 이름")), "[]");
}

TEST_F(ItemCommands, VersionIsTheLoadedOneAfterASuccessfulLoad) {
  EXPECT_EQ(answer(commands::get_ddragon_version()), R"("15.20.1")");
  EXPECT_EQ(fake.item_requests(), 1u);
  EXPECT_EQ(answer(commands::get_ddragon_version()), R"("15.20.1")");
  // The count stays at 1 because the second call uses the catalogue that is already loaded.
  EXPECT_EQ(fake.item_requests(), 1u);
}

// A failed load gives a fixed version instead of an error, but only after one attempt.
TEST_F(ItemCommands, VersionFallsBackWhenTheCatalogueCannotLoad) {
  fake.serve_versions(reply::text("<html>down</html>", 503));
  EXPECT_EQ(answer(commands::get_ddragon_version()), R"("15.14.1")");
  EXPECT_EQ(fake.version_requests(), 1u) << "the version answer waits for an attempt";
}

}  // namespace
