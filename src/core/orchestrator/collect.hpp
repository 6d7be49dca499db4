#pragma once

// The collection phase: the pipeline task of one game up to the AI request.
// It copies the settings, waits until the game's Live Client Data lists the
// ten players, starts the game's alert task, collects each player's ranked
// history (the user's own Riot key, or the vendor's backend), reports the
// players whose history is missing, and runs the AI phase.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/app.hpp"
#include "lib/shared_settings.hpp"
#include "orchestrator/orchestrator.hpp"
#include "runtime/asio.hpp"
#include "runtime/runtime.hpp"
#include "settings/settings.hpp"
#include "stats/records.hpp"
#include "util/expected.hpp"

namespace orchestrator {

// The pipeline task of the game `game` of `slot`. Reports everything through
// events; the session id is `game_id`, or a new random UUID without one.
runtime::awaitable<void> run_briefing(lib::app_handle app, std::shared_ptr<lib::SharedSettings> settings,
                                      std::shared_ptr<AlertTaskSlot> slot, AlertTaskSlot::ticket game,
                                      std::optional<std::string> game_id);

}  // namespace orchestrator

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

// The players' histories for the settings' way: a list (its failures are
// players without a `puuid`), or the error that made the step impossible.
runtime::awaitable<util::expected<std::vector<PlayerStats>, std::string>> collect_player_stats(
    settings::Settings settings, std::string session_id, std::vector<LivePlayer> players);

// One placeholder per live player, in roster order.
std::vector<PlayerStats> placeholders_from_live(const std::vector<LivePlayer>& players);

}  // namespace orchestrator::collect
