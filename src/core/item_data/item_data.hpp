#pragma once

// The item catalogue: every item that can be bought on the standard map,
// from the Korean item data of the newest Data Dragon version, dearest first,
// with an index by id, the core and heal classes, and the version text used
// for icon addresses.
//
// The program's catalogue is the one of the installed services (see
// wiring/services.hpp), reached through the free functions at the end; tests
// make catalogues of their own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "http/client.hpp"
#include "config/endpoints.hpp"
#include "runtime/async_rw_lock.hpp"
#include "runtime/read_view.hpp"
#include "util/expected.hpp"

namespace item_data {

using runtime::awaitable;

// The version used for icon addresses until a load has succeeded.
inline constexpr std::string_view fallback_version = "15.14.1";

struct ItemRecord {
  std::string name;                // never empty in the catalogue
  std::vector<std::string> tags;   // as listed ("Boots", "LifeSteal", ...)
  std::vector<std::int64_t> from;  // component ids, repeats kept
  std::int64_t id = 0;
  std::int64_t gold = 0;  // total price; 0 when not given as an integer
  bool core = false;      // a finished item of at least 1500 gold
  bool heal = false;      // a core item with life steal or spell vamp
};

struct ItemDb {
  std::vector<ItemRecord> items;                        // dearest first, stable
  std::unordered_map<std::int64_t, std::size_t> index;  // id -> position in items
};

// ---- Reading item.json -----------------------------------------------------

// A signed 64-bit decimal: one optional '+' or '-', then ASCII digits only.
std::optional<std::int64_t> parse_item_id(std::string_view text);

// The text elements of an array, in order; anything else gives none.
std::vector<std::string> string_list(const nlohmann::json& value);

// The text elements of an array that read as item ids, in order.
std::vector<std::int64_t> parse_from_ids(const nlohmann::json& value);

// One member of "data": the record, or none when the entry is skipped.
std::optional<ItemRecord> read_entry(std::string_view key, const nlohmann::json& entry);

// Every entry of the file's "data" object in ascending byte order of the
// keys, skipping those that fail the rules, then sorted dearest first
// (stable). Fails with "data 없음" without a "data" object.
util::expected<std::vector<ItemRecord>, std::string> read_items(const nlohmann::json& document);

// Id -> position; where ids repeat, the later position wins.
std::unordered_map<std::int64_t, std::size_t> index_by_id(const std::vector<ItemRecord>& items);

// ---- The catalogue ---------------------------------------------------------

class catalogue;

// The catalogue under the read lock, held until the reader ends.
using db_reader = runtime::read_view<ItemDb, catalogue>;

class catalogue : public std::enable_shared_from_this<catalogue> {
 public:
  // Loads through `client` (its trust and connection cache) from `ep.ddragon`.
  static std::shared_ptr<catalogue> create(config::endpoints ep, http::client client);
  ~catalogue();

  // Fills the catalogue unless it already holds items. Concurrent calls make
  // one pair of requests; a failed attempt leaves it empty, and the next
  // call tries again. Never reports anything.
  awaitable<void> load();

  // Waits for the read lock (not for a load).
  awaitable<db_reader> read() const;

  // These never wait: while a load runs or before one succeeded they give
  // 0 or an empty set.
  std::int64_t price(std::int64_t id) const;
  std::unordered_set<std::int64_t> core_item_ids() const;
  std::unordered_set<std::int64_t> heal_item_ids() const;

  // The version of the first successful load, or "15.14.1".
  std::string ddragon_version() const;

  // "{cdn}/cdn/{version}/img/item/{id}.png"; empty for ids of 0 and below.
  std::string icon_url(std::int64_t id) const;
  // The same address with no empty case.
  std::string icon_address(std::int64_t id) const;

 private:
  catalogue(config::endpoints ep, http::client client) : endpoints_(std::move(ep)), client_(std::move(client)) {}

  config::endpoints endpoints_;
  http::client client_;
  mutable runtime::async_rw_lock lock_;
  ItemDb db_;  // written only under the write lock
  // Set once, under the write lock; read without waiting.
  std::atomic<const std::string*> version_{nullptr};
};

// The installed catalogue and its operations.
std::shared_ptr<catalogue> instance();
awaitable<void> load();
awaitable<db_reader> read();

// These never wait.
std::int64_t price(std::int64_t id);
std::unordered_set<std::int64_t> core_item_ids();
std::unordered_set<std::int64_t> heal_item_ids();
std::string ddragon_version();
std::string icon_url(std::int64_t id);

}  // namespace item_data
