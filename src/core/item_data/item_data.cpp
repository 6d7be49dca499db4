/*
 * Turns Data Dragon's item.json into a list of buyable Summoner's Rift items, dearest first, and
 * answers questions about it. load() fetches and parses under the write lock, then fills db_, the
 * list plus an index from id to position; a failed attempt leaves it empty, so a later call tries
 * again. price() and the two id sets merely try the lock and answer 0 or an empty set when they
 * don't get it. The version string lives outside the lock in an atomic pointer. The free functions
 * at the end forward to the instance held by the wiring.
 */
#include "item_data/item_data.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "ddragon/ddragon.hpp"
#include "wiring/services.hpp"

namespace item_data {

namespace {

using nlohmann::json;

// The value a JSON Pointer selects, or none.
const json* select(const json& value, const json::json_pointer& pointer) {
  // contains() is asked first because at() throws when a step of the path is missing.
  return value.contains(pointer) ? &value.at(pointer) : nullptr;
}

// A missing value, the number 1 and the string "true" all count as false.
bool is_true(const json* value) { return value && value->is_boolean() && value->get<bool>(); }

// A JSON integer inside the signed 64-bit range; 0 for anything else.
std::int64_t integer_or_zero(const json* value) {
  if (!value) return 0;
  // is_number_integer() also holds for unsigned values, hence the second test. The parser stores
  // non-negative integers as unsigned, so a price of 3000 takes the branch below and this one
  // serves negative numbers.
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    const auto u = value->get<std::uint64_t>();
    // 9223372036854775807 still passes; one more would not fit the signed type and gives 0.
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return 0;
}

bool has_tag(const std::vector<std::string>& tags, std::string_view tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

// Accepts an optional sign and decimal digits, nothing else: "3031" and "+3031" give 3031, while
// "", "+", "+-5" and "30a" give none.
std::optional<std::int64_t> parse_item_id(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Rejecting empty digits here also guarantees that text.front() below has a character to read.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars takes a leading minus but not a plus.
  const std::string_view number = text.front() == '-' ? text : digits;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The characters are already known to be digits, so what fails here is a number beyond 64 bits.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// Anything but an array yields an empty list, and elements that are not strings are skipped.
std::vector<std::string> string_list(const json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& element : value)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

// Ids are expected as strings: ["1038", 1037, "x"] gives just 1038.
std::vector<std::int64_t> parse_from_ids(const json& value) {
  std::vector<std::int64_t> out;
  if (!value.is_array()) return out;
  for (const auto& element : value)
    if (element.is_string())
      if (auto id = parse_item_id(element.get_ref<const std::string&>())) out.push_back(*id);
  return out;
}

// Returns none for an entry to be left out: a key that is no id, a missing or empty name, or an
// item that cannot be bought or is not on map 11. Other fields are optional and fall back to 0 or
// an empty list.
std::optional<ItemRecord> read_entry(std::string_view key, const json& entry) {
  // Static, so the pointer texts are parsed once and not for each entry.
  static const json::json_pointer gold_total("/gold/total");
  static const json::json_pointer purchasable("/gold/purchasable");
  static const json::json_pointer on_summoners_rift("/maps/11");

  auto id = parse_item_id(key);
  if (!id || !entry.is_object()) return std::nullopt;
  auto name = entry.find("name");
  if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) return std::nullopt;
  if (!is_true(select(entry, purchasable)) || !is_true(select(entry, on_summoners_rift))) return std::nullopt;

  ItemRecord r;
  r.id = *id;
  r.name = name->get<std::string>();
  r.gold = integer_or_zero(select(entry, gold_total));
  if (auto tags = entry.find("tags"); tags != entry.end()) r.tags = string_list(*tags);
  if (auto from = entry.find("from"); from != entry.end()) r.from = parse_from_ids(*from);
  auto into = entry.find("into");
  // An absent or empty "into" marks the end of a build path.
  const bool builds_into = into != entry.end() && into->is_array() && !into->empty();
  // An item costing 1500 with one readable component and nothing it builds into is core; at 1499,
  // or with the tag "Boots", it is not. r.from holds parsed ids, so components that could not be
  // read do not count.
  r.core = r.gold >= 1500 && !r.from.empty() && !builds_into && !has_tag(r.tags, "Boots") &&
           !has_tag(r.tags, "Consumable") && !has_tag(r.tags, "Trinket");
  // Heal items are thus a subset of the core items.
  r.heal = r.core && (has_tag(r.tags, "LifeSteal") || has_tag(r.tags, "SpellVamp"));
  return r;
}

// Fails when the document has no "data" object. Entries that read_entry() turns down are dropped
// silently, so success may still mean an empty list.
util::expected<std::vector<ItemRecord>, std::string> read_items(const json& document) {
  if (!document.is_object()) return util::unexpected(std::string("data 없음"));
  auto data = document.find("data");
  if (data == document.end() || !data->is_object()) return util::unexpected(std::string("data 없음"));
  std::vector<ItemRecord> items;
  // Object members come in ascending byte order of their keys.
  for (const auto& [key, entry] : data->items())
    if (auto r = read_entry(key, entry)) items.push_back(std::move(*r));
  // Being stable, the sort leaves items of equal price in key order: "1001" at 300, "1004" at 300
  // and "2003" at 50 come out in just that order.
  std::stable_sort(items.begin(), items.end(),
                   [](const ItemRecord& a, const ItemRecord& b) { return a.gold > b.gold; });
  return items;
}

// The positions hold for this exact order, so the list must not be re-sorted afterwards. If two
// keys parse to one id, such as "3031" and "03031", the later position wins.
std::unordered_map<std::int64_t, std::size_t> index_by_id(const std::vector<ItemRecord>& items) {
  std::unordered_map<std::int64_t, std::size_t> index;
  index.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) index[items[i].id] = i;
  return index;
}

// ---- catalogue ---------------------------------------------------------------

std::shared_ptr<catalogue> catalogue::create(config::endpoints ep, http::client client) {
  // read() calls shared_from_this(), which requires the object to be owned by a shared_ptr.
  return std::shared_ptr<catalogue>(new catalogue(std::move(ep), std::move(client)));
}

// The string is freed here and nowhere earlier, which lets ddragon_version() read it without the
// lock.
catalogue::~catalogue() { delete version_.load(); }

awaitable<void> catalogue::load() {
  {
    // The inner scope releases this guard before the write lock is awaited; held any longer, it
    // would block that very lock.
    auto guard = co_await lock_.read();
    if (!db_.items.empty()) co_return;
  }
  auto guard = co_await lock_.write();
  if (!db_.items.empty()) co_return;  // filled while we queued
  // The write lock is held during the fetch, so concurrent callers queue and then find the list
  // filled instead of fetching again.
  auto file = co_await ddragon::fetch_ko_kr(client_, endpoints_, "item.json");
  if (!file) co_return;
  auto items = read_items(file->document);
  if (!items) co_return;
  // The first version stays: replacing the string could pull it away from a reader. The release
  // store pairs with the acquire load in ddragon_version(), so a reader that sees the pointer sees
  // the finished text.
  if (!version_.load(std::memory_order_acquire))
    version_.store(new std::string(std::move(file->version)), std::memory_order_release);
  // The index is built before the list is moved from; its positions stay valid because moving
  // keeps the order.
  db_.index = index_by_id(*items);
  db_.items = std::move(*items);
}

awaitable<db_reader> catalogue::read() const {
  co_return co_await runtime::read_under(lock_, shared_from_this(), db_);
}

// Never waits. 0 stands for an unknown id, a list not yet loaded or a lock that is taken, and a
// caller cannot tell these apart.
std::int64_t catalogue::price(std::int64_t id) const {
  auto guard = lock_.try_read();
  if (!guard) return 0;
  auto it = db_.index.find(id);
  return it != db_.index.end() ? db_.items[it->second].gold : 0;
}

// Returns a copy, empty while the lock is taken or nothing is loaded.
std::unordered_set<std::int64_t> catalogue::core_item_ids() const {
  std::unordered_set<std::int64_t> ids;
  if (auto guard = lock_.try_read())
    for (const auto& r : db_.items)
      if (r.core) ids.insert(r.id);
  return ids;
}

std::unordered_set<std::int64_t> catalogue::heal_item_ids() const {
  std::unordered_set<std::int64_t> ids;
  if (auto guard = lock_.try_read())
    for (const auto& r : db_.items)
      if (r.heal) ids.insert(r.id);
  return ids;
}

// Takes no lock, so it answers even during load(), with the fallback until a version has been
// stored.
std::string catalogue::ddragon_version() const {
  const std::string* v = version_.load(std::memory_order_acquire);
  return v ? *v : std::string(fallback_version);
}

// An id of 0 or below has no icon and gives an empty string.
std::string catalogue::icon_url(std::int64_t id) const { return id > 0 ? icon_address(id) : std::string(); }

// The address depends on the version known at the time of the call, so one built before load() may
// differ from one built after it.
std::string catalogue::icon_address(std::int64_t id) const {
  return endpoints_.ddragon + "/cdn/" + ddragon_version() + "/img/item/" + std::to_string(id) + ".png";
}

// ---- the process-wide catalogue ------------------------------------------------

std::shared_ptr<catalogue> instance() { return wiring::require(&wiring::services::items, "item catalogue"); }

awaitable<void> load() {
  // The local shared_ptr keeps the catalogue alive while the coroutine is suspended.
  auto c = instance();
  co_await c->load();
}

awaitable<db_reader> read() {
  auto c = instance();
  co_return co_await c->read();
}

// The temporary shared_ptr lasts until the call returns, and results come back by value, so none
// of them refers into the catalogue.
std::int64_t price(std::int64_t id) { return instance()->price(id); }
std::unordered_set<std::int64_t> core_item_ids() { return instance()->core_item_ids(); }
std::unordered_set<std::int64_t> heal_item_ids() { return instance()->heal_item_ids(); }
std::string ddragon_version() { return instance()->ddragon_version(); }
std::string icon_url(std::int64_t id) { return instance()->icon_url(id); }

}  // namespace item_data
