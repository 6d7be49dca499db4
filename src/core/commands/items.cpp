/*
 * These commands answer from the shared item catalogue and return serialised JSON. A companion
 * lookup goes from the fixed pair of ids through the catalogue's index to the item record.
 */
#include "commands/items.hpp"

#include <utility>
#include <vector>

#include "item_data/item_data.hpp"
#include "item_data/search.hpp"
#include "json_value/json_value.hpp"

namespace commands {

// The spans view the constant array and own nothing, so they stay valid after the return.
std::span<const std::int64_t> item_companions_of(std::int64_t itemId) {
  if (itemId == ITEM_COMPANIONS[0]) return std::span(ITEM_COMPANIONS).subspan(1, 1);
  if (itemId == ITEM_COMPANIONS[1]) return std::span(ITEM_COMPANIONS).subspan(0, 1);
  return {};
}

runtime::awaitable<json_value::json_text> search_items(std::string query) {
  auto list = co_await item_data::search(std::move(query));
  co_return json_value::json_text{item_data::serialize(list)};
}

runtime::awaitable<json_value::json_text> get_item_companions(std::int64_t itemId) {
  std::vector<item_data::ItemInfo> list;
  for (std::int64_t id : item_companions_of(itemId)) {
    auto catalogue = item_data::instance();
    co_await catalogue->load();
    // The reader stays in scope until the record has been copied into the list, because db and
    // record are references into what it holds.
    auto reader = co_await catalogue->read();
    const auto& db = reader.value();
    auto found = db.index.find(id);
    if (found == db.index.end()) continue;
    const auto& record = db.items[found->second];
    list.push_back({record.id, record.name, record.gold, catalogue->icon_url(id), {}});
  }
  co_return json_value::json_text{item_data::serialize(list)};
}

runtime::awaitable<json_value::json_text> get_ddragon_version() {
  // The result is dropped: the search is awaited so that the version is read after it.
  co_await item_data::search("");
  json_value::writer w;
  w.string(item_data::ddragon_version());
  co_return json_value::json_text{w.take()};
}

}  // namespace commands
