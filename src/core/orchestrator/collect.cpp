/*
 * Polls for a full roster through a read the caller supplies, then turns that roster into player
 * records, either through the route's player source or as placeholders. In the polling loop a
 * failed read ends the wait with its error, while a read with the wrong number of players only
 * uses up an attempt.
 */
#include "orchestrator/collect.hpp"

#include <algorithm>
#include <utility>

#include "stats/score.hpp"

namespace orchestrator {

namespace collect {

namespace {

constexpr int max_reads = 20;
constexpr unsigned partial_rounds_taken = 5;

}  // namespace

runtime::awaitable<util::expected<std::vector<LivePlayer>, std::string>> wait_for_players(
    player_read read, runtime::clock::duration pause) {
  std::vector<LivePlayer> kept;
  unsigned partial_rounds = 0;
  for (int attempt = 0; attempt < max_reads; ++attempt) {
    auto players = co_await read();
    if (!players) co_return util::unexpected(std::move(players.error()));
    if (players->size() == 10) {
      const bool complete =
          std::all_of(players->begin(), players->end(), [](const LivePlayer& p) { return !p.position.empty(); });
      if (complete) co_return std::move(*players);
      kept = std::move(*players);
      // Partial rounds need not be consecutive: an answer with nine players in between neither
      // resets the count nor clears `kept`. With gaps on reads 1, 2, 4, 5 and 6, the sixth read
      // returns.
      if (++partial_rounds >= partial_rounds_taken) co_return std::move(kept);
    }
    co_await runtime::sleep_for(pause);
  }
  co_return std::move(kept);
}

std::vector<PlayerStats> placeholders_from_live(const std::vector<LivePlayer>& players) {
  std::vector<PlayerStats> out;
  out.reserve(players.size());
  for (const auto& p : players) out.push_back(stats::placeholder_from_live(p));
  return out;
}

runtime::awaitable<util::expected<std::vector<PlayerStats>, std::string>> collect_player_stats(
    util::expected<route::player_source, std::string> source, std::vector<LivePlayer> players) {
  if (!source) co_return util::unexpected(std::move(source.error()));
  co_return co_await source->fetch(std::move(players));
}

}  // namespace collect

}  // namespace orchestrator
