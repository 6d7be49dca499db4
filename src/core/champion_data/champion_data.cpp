/*
 * Keeps a table of champion names that is filled on demand and read under a reader-writer lock. An
 * empty table means not loaded, so no separate flag is kept. Waiting callers go through load()
 * first, while the try_ lookup and normalize_key() fall back to their input if the lock is taken.
 * The free functions forward to the installed catalogue.
 */
#include "champion_data/champion_data.hpp"

#include <atomic>
#include <utility>

#include <nlohmann/json.hpp>

#include "ddragon/ddragon.hpp"
#include "text/text.hpp"
#include "wiring/services.hpp"

namespace champion_data {

namespace {

// Every member of "data" whose value carries a text "name". A missing or
// non-object "data" gives an empty table.
ChampionTable read_table(const nlohmann::json& document) {
  ChampionTable table;
  if (!document.is_object()) return table;
  auto data = document.find("data");
  if (data == document.end() || !data->is_object()) return table;
  for (const auto& [id, entry] : data->items()) {
    if (!entry.is_object()) continue;
    auto name = entry.find("name");
    if (name != entry.end() && name->is_string()) table.emplace(id, name->get<std::string>());
  }
  return table;
}

std::shared_ptr<catalogue> installed() { return wiring::require(&wiring::services::champions, "champion catalogue"); }

}  // namespace

std::shared_ptr<catalogue> catalogue::create(config::endpoints ep, http::client client) {
  // The constructor is private, so make_shared could not reach it; shared ownership is needed for
  // shared_from_this() in read().
  return std::shared_ptr<catalogue>(new catalogue(std::move(ep), std::move(client)));
}

awaitable<void> catalogue::load() {
  {
    // The inner scope gives the read lock back first; waiting for the write lock while holding it
    // would never end.
    auto guard = co_await lock_.read();
    if (!table_.empty()) co_return;
  }
  auto guard = co_await lock_.write();
  if (!table_.empty()) co_return;  // filled while we queued
  // The write lock stays held during the download, so other loaders queue and then find the table
  // filled.
  auto file = co_await ddragon::fetch_ko_kr(client_, endpoints_, "champion.json");
  if (!file) co_return;
  table_ = read_table(file->document);
}

awaitable<std::string> catalogue::korean_name(std::string id) {
  co_await load();
  auto guard = co_await lock_.read();
  auto it = table_.find(id);
  // The name is copied out while the guard still protects the table.
  co_return it != table_.end() ? it->second : id;
}

std::string catalogue::try_korean_name(std::string_view id) const {
  auto guard = lock_.try_read();
  if (!guard) return std::string(id);
  auto it = table_.find(std::string(id));
  return it != table_.end() ? it->second : std::string(id);
}

std::string catalogue::normalize_key(std::string key) const {
  auto guard = lock_.try_read();
  if (!guard || table_.empty()) return key;
  // Stored ids are lower-cased one by one for the comparison, so "monkeyking" finds "MonkeyKing"
  // in a linear scan.
  const std::string wanted = text::to_lower(key);
  for (const auto& [id, name] : table_)
    if (text::to_lower(id) == wanted) return id;
  return key;
}

awaitable<table_reader> catalogue::read() const {
  co_return co_await runtime::read_under(lock_, shared_from_this(), table_);
}

awaitable<void> load() {
  // The local pointer keeps the catalogue alive while this coroutine is suspended.
  auto c = installed();
  co_await c->load();
}

awaitable<std::string> korean_name(std::string id) {
  auto c = installed();
  co_return co_await c->korean_name(std::move(id));
}

awaitable<table_reader> read() {
  auto c = installed();
  co_return co_await c->read();
}

std::string try_korean_name(std::string_view id) { return installed()->try_korean_name(id); }

std::string normalize_key(std::string key) { return installed()->normalize_key(std::move(key)); }

}  // namespace champion_data
