#pragma once

// The item search behind the item picker of the alert rules: two group
// entries (every core item, every heal item) and then the catalogue's items
// whose Korean name contains the typed text, dearest first.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "item_data/item_data.hpp"
#include "json_value/json_value.hpp"

namespace item_data {

inline constexpr std::int64_t core_group_id = -1;
inline constexpr std::int64_t heal_group_id = -2;
inline constexpr std::string_view core_group_name = "★ 모든 코어템 (완성 아이템 전체)";
inline constexpr std::string_view heal_group_name = "★ 모든 흡혈/회복 아이템";

// At most this many entries for an empty query, and for any other query.
inline constexpr std::size_t empty_query_limit = 17;
inline constexpr std::size_t query_limit = 20;

// Written compactly with the keys in this order; never read back.
struct ItemComponent {
  std::int64_t itemId = 0;
  std::string itemName;
  std::string iconUrl;

  void serialize(json_value::writer& w) const;
  static const json_value::schema<ItemComponent>& json_schema();
  bool operator==(const ItemComponent&) const = default;
};

struct ItemInfo {
  std::int64_t itemId = 0;
  std::string itemName;
  std::int64_t gold = 0;
  std::string iconUrl;  // empty for ids of 0 and below
  std::vector<ItemComponent> components;

  void serialize(json_value::writer& w) const;
  static const json_value::schema<ItemInfo>& json_schema();
  bool operator==(const ItemInfo&) const = default;
};

// A list of entries as one compact JSON array.
std::string serialize(const std::vector<ItemInfo>& list);

// The catalogue's records of the ids in `from`, in order with repeats; ids
// the catalogue lacks are left out.
std::vector<ItemComponent> components(const std::vector<std::int64_t>& from, const db_reader& reader);

// Loads the catalogue first (whatever comes of it), then searches. An empty
// or blank query gives the two groups and the 15 dearest core items.
awaitable<std::vector<ItemInfo>> search(std::shared_ptr<catalogue> c, std::string query);

// The same on the process-wide catalogue.
awaitable<std::vector<ItemInfo>> search(std::string query);

}  // namespace item_data
