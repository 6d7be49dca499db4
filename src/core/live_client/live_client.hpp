#pragma once

// The game's Live Client Data API on this machine: one read of its
// "allgamedata" document and the players in it as `LivePlayer` records.
//
// Nothing here reports a problem with the game or its document: an
// unreachable game, an untrusted certificate, an error status or a body that
// is not JSON read as "no players", and every missing or odd value in the
// document takes its default. Requests carry no time-out unless one is
// asked for; the caller's abort ends a read that hangs.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/endpoints.hpp"
#include "http/client.hpp"
#include "runtime/asio.hpp"
#include "stats/records.hpp"
#include "util/expected.hpp"

namespace live_client {

using runtime::awaitable;
using stats::LivePlayer;

inline constexpr std::string_view all_game_data_path = "/liveclientdata/allgamedata";

// ---- The document ----------------------------------------------------------

// (name, tag) of a player object, first rule that gives something:
//   1. game name and tag (see riot_id_of) when both are non-empty texts;
//   2. a non-empty "riotId" text split at its first '#';
//   3. the "summonerName" text (empty when missing) split the same way.
std::pair<std::string, std::string> player_name_tag(const nlohmann::json& player);

// One element of "allPlayers"; `active` is the (name, tag) of the user.
// An element that is not an object gives empty texts, team "ORDER".
LivePlayer parse_player(const nlohmann::json& element, const std::pair<std::string, std::string>& active);

// One record per element of "allPlayers", in order, none skipped; the empty
// list when "allPlayers" is missing or not an array.
std::vector<LivePlayer> parse_all_game_data(const nlohmann::json& document);

// ---- Reading it -------------------------------------------------------------

// GET {ep.live_client}/liveclientdata/allgamedata with no extra headers. The
// parsed body whatever the status (the game answers errors in JSON too);
// nothing on a transport error or a body that is not JSON. With a `limit`,
// connecting and the whole exchange must each be done within it.
awaitable<std::optional<nlohmann::json>> fetch_all_game_data(const http::client& client, const config::endpoints& ep,
                                                             std::optional<std::chrono::milliseconds> limit = {});

// One read attempt over `client`: the players, or the empty list on a
// transport error, a status outside 200..299 or a body that is not JSON.
// Neither waits nor retries.
awaitable<std::vector<LivePlayer>> read_players(const http::client& client, const config::endpoints& ep);

// A client for this machine's loopback services, trusting the installed
// services' loopback anchor and nothing else. Fails, with the cause, when no
// anchor is installed or the TLS back end cannot be set up.
util::expected<http::client, std::string> loopback_client(const asio::any_io_executor& ex);

// One read attempt over a new client for the loopback endpoints (the
// installed services' loopback trust) from the installed endpoints. Fails,
// with the cause, only when that client cannot be built.
awaitable<util::expected<std::vector<LivePlayer>, std::string>> read_players();

}  // namespace live_client
