#pragma once

// "get_gold_diff": the item gold of the user's team against the other team,
// read from the running game's Live Client Data once per call. The page asks
// every 10 s during a game; the call keeps nothing between calls.

#include <cstdint>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "json_value/json_value.hpp"
#include "runtime/asio.hpp"

namespace commands {

// A player whose items are worth nothing (none listed, none priced) counts
// this much, so that a side's total reflects its number of players.
inline constexpr std::int64_t empty_player_gold = 500;

struct GoldDiff {
  std::int64_t myGold = 0;
  std::int64_t enemyGold = 0;
  double myPct = 0;  // myGold / (myGold + enemyGold) * 100, unrounded
  bool isBlueSide = false;

  static const json_value::schema<GoldDiff>& json_schema();
};

// An item's total price by id; 0 when unknown.
using price_fn = std::function<std::int64_t(std::int64_t itemId)>;

// The comparison for an allgamedata document:
// - the user is "/activePlayer/summonerName", or, only when that is absent,
//   "/activePlayer/riotIdGameName" (a non-text value reads as "");
// - the user's team is the "team" of the first player whose "summonerName"
//   or "riotIdGameName" equals the user (absent or non-text keys read as
//   ""), "ORDER" when none matches or that team is not a text;
// - a player is worth the sum of price(itemID) * count over its items, an
//   itemID that is not a 64-bit integer skipped, a count that is not one
//   taken as 1; a player worth 0 counts `empty_player_gold`;
// - players of the user's team sum into myGold, every other one into
//   enemyGold (sums wrap like 64-bit integers).
// None when "allPlayers" is not an array or both sums are 0.
std::optional<GoldDiff> gold_diff_of(const nlohmann::json& document, const price_fn& price);

// "get_gold_diff": a GoldDiff, or null when there is nothing to compare:
// no game, a certificate that does not verify, no answer within the
// endpoints' `gold_diff_timeout`, a body that is not JSON, or no players.
// Prices come from the item catalogue without waiting for it. Never fails.
runtime::awaitable<json_value::json_text> get_gold_diff();

}  // namespace commands
