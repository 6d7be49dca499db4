#pragma once

// The champion catalogue: Data Dragon champion id -> Korean display name,
// loaded once per run from the Korean champion data of the newest game
// version.
//
// The program's catalogue is the one of the installed services (see
// wiring/services.hpp), reached through the free functions below; tests make
// catalogues of their own.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/client.hpp"
#include "config/endpoints.hpp"
#include "runtime/async_rw_lock.hpp"
#include "runtime/read_view.hpp"

namespace champion_data {

using runtime::awaitable;

// Champion id (case as Data Dragon gives it) -> Korean name.
using ChampionTable = std::unordered_map<std::string, std::string>;

class catalogue;

// The table under the read lock, held until the reader ends.
using table_reader = runtime::read_view<ChampionTable, catalogue>;

class catalogue : public std::enable_shared_from_this<catalogue> {
 public:
  // Loads through `client` (its trust and connection cache) from `ep.ddragon`.
  static std::shared_ptr<catalogue> create(config::endpoints ep, http::client client);

  // Fills the table unless it already holds entries. Concurrent calls make
  // one pair of requests; a failed attempt leaves the table empty, and the
  // next call tries again. Never reports anything.
  awaitable<void> load();

  // Loads first, then answers the Korean name, or the id itself.
  awaitable<std::string> korean_name(std::string id);

  // Never waits: the id itself while a load runs or nothing is known.
  std::string try_korean_name(std::string_view id) const;

  // Never waits: the stored id that equals `key` ignoring case (full Unicode
  // lower-casing), else `key` unchanged.
  std::string normalize_key(std::string key) const;

  // Waits for the read lock (not for a load).
  awaitable<table_reader> read() const;

 private:
  catalogue(config::endpoints ep, http::client client) : endpoints_(std::move(ep)), client_(std::move(client)) {}

  config::endpoints endpoints_;
  http::client client_;
  mutable runtime::async_rw_lock lock_;
  ChampionTable table_;  // written only under the write lock
};

// The installed catalogue's operations.
awaitable<void> load();
awaitable<std::string> korean_name(std::string id);
awaitable<table_reader> read();

// These never wait.
std::string try_korean_name(std::string_view id);
std::string normalize_key(std::string key);

}  // namespace champion_data
