/*
 * Turns a typed query into the JSON-ready list an item picker shows. The search first waits for
 * the catalogue to load, then copies matching records under one read lock, and finally builds the
 * entries with icon addresses and component lists under a second. The schema tables name the JSON
 * keys in the order they are written, and the generic writer follows them for both entry types.
 */
#include "item_data/search.hpp"

#include <utility>

#include "text/text.hpp"

namespace item_data {

namespace {

ItemRecord group_entry(std::int64_t id, std::string_view name) {
  ItemRecord r;
  r.id = id;
  r.name = std::string(name);
  return r;
}

}  // namespace

void ItemComponent::serialize(json_value::writer& w) const { json_value::write(w, *this); }

const json_value::schema<ItemComponent>& ItemComponent::json_schema() {
  // Static because the schema keeps only a span over this array, and callers get a reference to
  // that schema.
  static constexpr json_value::field<ItemComponent> fields[] = {
      json_value::member<&ItemComponent::itemId>("itemId"),
      json_value::member<&ItemComponent::itemName>("itemName"),
      json_value::member<&ItemComponent::iconUrl>("iconUrl"),
  };
  static constexpr json_value::schema<ItemComponent> s{"ItemComponent", fields};
  return s;
}

void ItemInfo::serialize(json_value::writer& w) const { json_value::write(w, *this); }

const json_value::schema<ItemInfo>& ItemInfo::json_schema() {
  static constexpr json_value::field<ItemInfo> fields[] = {
      json_value::member<&ItemInfo::itemId>("itemId"),
      json_value::member<&ItemInfo::itemName>("itemName"),
      json_value::member<&ItemInfo::gold>("gold"),
      json_value::member<&ItemInfo::iconUrl>("iconUrl"),
      json_value::member<&ItemInfo::components>("components"),
  };
  static constexpr json_value::schema<ItemInfo> s{"ItemInfo", fields};
  return s;
}

std::string serialize(const std::vector<ItemInfo>& list) { return json_value::write_compact(list); }

std::vector<ItemComponent> components(const std::vector<std::int64_t>& from, const db_reader& reader) {
  std::vector<ItemComponent> out;
  const ItemDb& db = reader.value();
  for (std::int64_t id : from) {
    // The index gives a position in the same catalogue's items, so both are used under the one
    // lock that the reader holds.
    auto it = db.index.find(id);
    if (it == db.index.end()) continue;
    const ItemRecord& r = db.items[it->second];
    out.push_back({r.id, r.name, reader.owner().icon_address(r.id)});
  }
  return out;
}

awaitable<std::vector<ItemInfo>> search(std::shared_ptr<catalogue> c, std::string query) {
  co_await c->load();
  const std::string wanted = text::to_lower(text::trim(query));

  // The group entries count towards both limits: an empty query has room for 17 - 2 = 15 core
  // items.
  std::vector<ItemRecord> found{group_entry(core_group_id, core_group_name),
                                group_entry(heal_group_id, heal_group_name)};
  if (wanted.empty()) {
    auto reader = co_await c->read();
    for (const ItemRecord& r : reader.value().items) {
      if (found.size() >= empty_query_limit) break;
      if (r.core) found.push_back(r);
    }
  } else {
    // A group stays only if its own name matches: "코어" keeps the first alone and leaves 20 - 1 =
    // 19 places for items.
    std::erase_if(found,
                  [&](const ItemRecord& g) { return text::to_lower(g.name).find(wanted) == std::string::npos; });
    auto reader = co_await c->read();
    for (const ItemRecord& r : reader.value().items) {
      if (found.size() >= query_limit) break;
      if (text::to_lower(r.name).find(wanted) != std::string::npos) found.push_back(r);
    }
  }

  std::vector<ItemInfo> out;
  out.reserve(found.size());
  auto reader = co_await c->read();
  // Moving the name out is harmless here, since the id, price and component ids are separate
  // members. Group entries have negative ids, so their icon address is empty, and no component
  // ids, so their component list is too.
  for (ItemRecord& r : found)
    out.push_back({r.id, std::move(r.name), r.gold, c->icon_url(r.id), components(r.from, reader)});
  co_return out;
}

awaitable<std::vector<ItemInfo>> search(std::string query) { co_return co_await search(instance(), std::move(query)); }

}  // namespace item_data
