#include "commands/gold.hpp"

#include <limits>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "http/client.hpp"
#include "item_data/item_data.hpp"
#include "wiring/services.hpp"

namespace commands {

namespace {

using nlohmann::json;

const std::string no_text;

// `object[key]` when `object` is an object holding that key.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it != object.end() ? &*it : nullptr;
}

// `object[key]` when it is a text, else "".
const std::string& text_of(const json& object, std::string_view key) {
  const json* v = member(object, key);
  return v && v->is_string() ? v->get_ref<const std::string&>() : no_text;
}

// A JSON integer that fits a signed 64-bit integer (the parser keeps
// positive integers unsigned).
std::optional<std::int64_t> int64_of(const json* v) {
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

// Two's-complement arithmetic: the sums wrap instead of overflowing.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

const std::string& user_name(const json& document) {
  const json* active = member(document, "activePlayer");
  const json* name = active ? member(*active, "summonerName") : nullptr;
  if (!name && active) name = member(*active, "riotIdGameName");
  return name && name->is_string() ? name->get_ref<const std::string&>() : no_text;
}

std::string user_team(const json& players, const std::string& me) {
  for (const auto& p : players) {
    if (text_of(p, "summonerName") != me && text_of(p, "riotIdGameName") != me) continue;
    const json* team = member(p, "team");
    return team && team->is_string() ? team->get<std::string>() : "ORDER";
  }
  return "ORDER";
}

std::int64_t player_gold(const json& player, const price_fn& price) {
  std::int64_t sum = 0;
  if (const json* items = member(player, "items"); items && items->is_array()) {
    for (const auto& item : *items) {
      auto id = int64_of(member(item, "itemID"));
      if (!id) continue;
      auto count = int64_of(member(item, "count")).value_or(1);
      sum = wrapping_add(sum, wrapping_mul(price(*id), count));
    }
  }
  return sum != 0 ? sum : empty_player_gold;
}

// The client of this call: the loopback anchor and nothing else.
std::optional<http::client> loopback_client(const asio::any_io_executor& ex, const wiring::services& s) {
  if (!s.loopback_trust) return std::nullopt;
  auto made = http::client::create(ex, *s.loopback_trust);
  if (!made) return std::nullopt;
  return std::move(*made);
}

runtime::awaitable<std::optional<json>> read_all_game_data(std::shared_ptr<const wiring::services> s) {
  auto client = loopback_client(co_await asio::this_coro::executor, *s);
  if (!client) co_return std::nullopt;
  http::request req;
  req.url = s->endpoints.live_client + std::string(all_game_data_path);
  req.connect_timeout = s->endpoints.gold_diff_timeout;
  req.timeout = s->endpoints.gold_diff_timeout;
  auto res = co_await client->send(std::move(req));
  if (!res) co_return std::nullopt;
  // The status is not looked at: the game answers its errors in JSON too.
  auto document = json::parse(res->body, nullptr, false);
  if (document.is_discarded()) co_return std::nullopt;
  co_return std::move(document);
}

}  // namespace

const json_value::schema<GoldDiff>& GoldDiff::json_schema() {
  static constexpr json_value::field<GoldDiff> fields[] = {
      json_value::member<&GoldDiff::myGold>("myGold"),
      json_value::member<&GoldDiff::enemyGold>("enemyGold"),
      json_value::member<&GoldDiff::myPct>("myPct"),
      json_value::member<&GoldDiff::isBlueSide>("isBlueSide"),
  };
  static constexpr json_value::schema<GoldDiff> s{"GoldDiff", fields};
  return s;
}

std::optional<GoldDiff> gold_diff_of(const json& document, const price_fn& price) {
  const json* players = member(document, "allPlayers");
  if (!players || !players->is_array()) return std::nullopt;

  const std::string mine = user_team(*players, user_name(document));
  GoldDiff d;
  for (const auto& p : *players) {
    auto& side = text_of(p, "team") == mine ? d.myGold : d.enemyGold;
    side = wrapping_add(side, player_gold(p, price));
  }
  const std::int64_t total = wrapping_add(d.myGold, d.enemyGold);
  if (total == 0) return std::nullopt;
  d.myPct = static_cast<double>(d.myGold) / static_cast<double>(total) * 100.0;
  d.isBlueSide = mine == "ORDER";
  return d;
}

runtime::awaitable<json_value::json_text> get_gold_diff() {
  auto s = wiring::current();
  auto document = co_await read_all_game_data(s);
  if (!document) co_return json_value::json_text{"null"};
  // The catalogue is only tried, never waited for: while it loads every
  // price is 0.
  const std::shared_ptr<const item_data::catalogue> items = s->items;
  auto diff = gold_diff_of(*document, [&items](std::int64_t id) { return items ? items->price(id) : 0; });
  co_return json_value::json_text{diff ? json_value::write_compact(*diff) : "null"};
}

}  // namespace commands
