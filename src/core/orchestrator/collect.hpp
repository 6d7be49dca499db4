#pragma once

// The steps of the collection phase (orchestrator/pipeline.cpp runs them):
// waiting until the game's Live Client Data lists the ten players, and
// collecting each player's ranked history from the route's player source.

#include <functional>
#include <string>
#include <vector>

#include "route/route.hpp"
#include "runtime/asio.hpp"
#include "runtime/runtime.hpp"
#include "stats/records.hpp"
#include "util/expected.hpp"

namespace orchestrator::collect {

using stats::LivePlayer;
using stats::PlayerStats;

// One read of the game's players; an error only when its HTTP client cannot
// be built.
using player_read = std::function<runtime::awaitable<util::expected<std::vector<LivePlayer>, std::string>>()>;

// Reads until ten players are listed: at most 20 reads, `pause` apart. Ten
// players all with a position are taken at once; ten with a gap are kept,
// and the fifth such answer is taken; any other number is dropped. Gives the
// ten players, the last kept list after the 20th read (possibly empty), or
// the error of a read whose client could not be built.
runtime::awaitable<util::expected<std::vector<LivePlayer>, std::string>> wait_for_players(
    player_read read, runtime::clock::duration pause);

// The players' histories from the route's source: a list (its failures are
// players without a `puuid`), or the text of why there is no source.
runtime::awaitable<util::expected<std::vector<PlayerStats>, std::string>> collect_player_stats(
    util::expected<route::player_source, std::string> source, std::vector<LivePlayer> players);

// One placeholder per live player, in roster order.
std::vector<PlayerStats> placeholders_from_live(const std::vector<LivePlayer>& players);

}  // namespace orchestrator::collect
