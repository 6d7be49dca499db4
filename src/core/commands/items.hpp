#pragma once

// The item commands of the page: item search, the items that belong with a
// picked item, and the Data Dragon version for the page's own image
// addresses. Each answers its JSON text; none of them fails.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "runtime/asio.hpp"
#include "json_value/writer.hpp"

namespace commands {

// The two default item rules: each is the other's only companion.
inline constexpr std::array<std::int64_t, 2> ITEM_COMPANIONS{2420, 3157};

// 3157 -> [2420], 2420 -> [3157], anything else -> [].
std::span<const std::int64_t> item_companions_of(std::int64_t itemId);

// "search_items" {query}: a JSON array of ItemInfo.
runtime::awaitable<json_value::json_text> search_items(std::string query);

// "get_item_companions" {itemId}: a JSON array of ItemInfo (no components),
// leaving out companions the catalogue lacks.
runtime::awaitable<json_value::json_text> get_item_companions(std::int64_t itemId);

// "get_ddragon_version": a JSON string, after making sure the item catalogue
// had its chance to load.
runtime::awaitable<json_value::json_text> get_ddragon_version();

}  // namespace commands
