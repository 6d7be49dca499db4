#include "champion_data/champion_data.hpp"

#include <atomic>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "champion_data/ddragon.hpp"
#include "champion_data/unicode.hpp"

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

ddragon::process_slot<catalogue>& process_catalogue() {
  static ddragon::process_slot<catalogue> slot;
  return slot;
}

}  // namespace

const ChampionTable& table_reader::table() const { return owner_->table_; }

std::shared_ptr<catalogue> catalogue::create(http::endpoints ep, http::trust trust) {
  return std::shared_ptr<catalogue>(new catalogue(std::move(ep), std::move(trust)));
}

awaitable<void> catalogue::load() {
  {
    auto guard = co_await lock_.read();
    if (!table_.empty()) co_return;
  }
  auto guard = co_await lock_.write();
  if (!table_.empty()) co_return;  // filled while we queued
  auto client = http::client::create(co_await asio::this_coro::executor, trust_);
  if (!client) co_return;
  auto file = co_await ddragon::fetch_ko_kr(*client, endpoints_, "champion.json");
  if (!file) co_return;
  table_ = read_table(file->document);
}

awaitable<std::string> catalogue::korean_name(std::string id) {
  co_await load();
  auto guard = co_await lock_.read();
  auto it = table_.find(id);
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
  const std::string wanted = unicode::to_lower(key);
  for (const auto& [id, name] : table_)
    if (unicode::to_lower(id) == wanted) return id;
  return key;
}

awaitable<table_reader> catalogue::read() const {
  auto guard = co_await lock_.read();
  co_return table_reader(shared_from_this(), std::move(guard));
}

void install(const http::endpoints& ep, http::trust trust) {
  process_catalogue().install(catalogue::create(ep, std::move(trust)));
}

awaitable<void> load() {
  auto c = process_catalogue().get_or_create();
  co_await c->load();
}

awaitable<std::string> korean_name(std::string id) {
  auto c = process_catalogue().get_or_create();
  co_return co_await c->korean_name(std::move(id));
}

awaitable<table_reader> read() {
  auto c = process_catalogue().get_or_create();
  co_return co_await c->read();
}

std::string try_korean_name(std::string_view id) {
  auto c = process_catalogue().peek();
  return c ? c->try_korean_name(id) : std::string(id);
}

std::string normalize_key(std::string key) {
  auto c = process_catalogue().peek();
  return c ? c->normalize_key(std::move(key)) : key;
}

}  // namespace champion_data
