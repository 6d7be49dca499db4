/*
 * One request for the running game's data becomes a gold comparison: the user's name gives the
 * team, the team splits the players into two sides, and each player's items are priced and summed.
 * The pure part takes the document and a price function as arguments, so it depends on neither
 * network nor catalogue. The command supplies both and turns each missing piece into the JSON
 * null.
 */
#include "commands/gold.hpp"

#include <memory>
#include <string>

#include <boost/asio/this_coro.hpp>

#include "item_data/item_data.hpp"
#include "live_client/document.hpp"
#include "live_client/live_client.hpp"
#include "wiring/services.hpp"

namespace commands {

namespace {

using live_client::member;
using live_client::text_or_empty;
using nlohmann::json;

// Two's-complement arithmetic: the sums wrap instead of overflowing.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  // Signed overflow would be undefined, so the sum is made in unsigned arithmetic: the largest
  // value plus 1 becomes the smallest.
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrapping_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// "/activePlayer/summonerName", or "/activePlayer/riotIdGameName" only when
// the first is absent; a value that is no text reads as "".
std::string_view user_name(const json& document) {
  const json* active = member(document, "activePlayer");
  const json* name = member(active, "summonerName");
  // The fallback depends on absence alone: a summonerName that is present but a number stops it,
  // and the name then reads as "".
  if (!name) name = member(active, "riotIdGameName");
  return text_or_empty(name);
}

std::string user_team(const json& players, std::string_view me) {
  for (const auto& p : players) {
    // Either name is enough for a match. When the user's name is "", a player lacking one of the
    // two keys matches as well, because the absent key also reads as "".
    if (text_or_empty(member(p, "summonerName")) != me && text_or_empty(member(p, "riotIdGameName")) != me) continue;
    const std::string* team = live_client::text(member(p, "team"));
    return team ? *team : "ORDER";
  }
  return "ORDER";
}

// Items priced 3000 with count 1 and 50 with count 2 give 3100. The floor replaces only a sum of
// exactly 0, so a player with one item worth 50 counts 50, not 500.
std::int64_t player_gold(const json& player, const price_fn& price) {
  std::int64_t sum = 0;
  if (const json* items = live_client::array(member(player, "items"))) {
    for (const auto& item : *items) {
      auto id = live_client::whole_number(member(item, "itemID"));
      if (!id) continue;
      auto count = live_client::whole_number(member(item, "count")).value_or(1);
      sum = wrapping_add(sum, wrapping_mul(price(*id), count));
    }
  }
  return sum != 0 ? sum : empty_player_gold;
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
  const json* players = live_client::array(member(document, "allPlayers"));
  if (!players) return std::nullopt;

  const std::string mine = user_team(*players, user_name(document));
  GoldDiff d;
  for (const auto& p : *players) {
    // A player without a readable team compares as "", and so lands on the enemy side unless the
    // user's own team is "" too.
    auto& side = text_or_empty(member(p, "team")) == mine ? d.myGold : d.enemyGold;
    side = wrapping_add(side, player_gold(p, price));
  }
  const std::int64_t total = wrapping_add(d.myGold, d.enemyGold);
  // Guards the division below. An empty player list ends here, while a lone player without priced
  // items still brings 500.
  if (total == 0) return std::nullopt;
  // With 7500 against 2500 this is 75.0. Both operands are converted first, as integer division
  // would give 0.
  d.myPct = static_cast<double>(d.myGold) / static_cast<double>(total) * 100.0;
  d.isBlueSide = mine == "ORDER";
  return d;
}

runtime::awaitable<json_value::json_text> get_gold_diff() {
  const json_value::json_text nothing{"null"};
  const auto s = wiring::current();
  // A client of its own for every call, trusting the loopback anchor alone.
  auto client = live_client::loopback_client(co_await asio::this_coro::executor);
  if (!client) co_return nothing;
  auto document = co_await live_client::fetch_all_game_data(*client, s->endpoints, s->endpoints.gold_diff_timeout);
  if (!document) co_return nothing;

  // The catalogue is only tried, never waited for: while it loads every
  // price is 0.
  const std::shared_ptr<const item_data::catalogue> items = s->items;
  // Capturing by reference is enough, since the function is called only while gold_diff_of runs.
  // With a null catalogue every player falls to the floor, so five against five compares 2500 with
  // 2500 and gives 50.0.
  auto diff = gold_diff_of(*document, [&items](std::int64_t id) { return items ? items->price(id) : 0; });
  co_return diff ? json_value::json_text{json_value::write_compact(*diff)} : nothing;
}

}  // namespace commands
