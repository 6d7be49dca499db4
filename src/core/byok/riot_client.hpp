#pragma once

// The Riot Games Web API client that works with the user's own key: the
// rate-limited, retried GET behind every request, and the collection of the
// ranked histories of one game's players.
//
// Every request passes the shared `RiotLimiter` and makes up to 3 attempts:
// 429 and 5xx answers are tried again after 300 ms, then 600 ms (with the
// permit still held). A 429 whose Retry-After asks for at most 10 s waits at
// least that long; one that asks for more ends the request at once, since
// retrying into a closed window only spends attempts. Any other failure (no
// connection, time-out, other statuses, a body that is not JSON) ends the
// request without a retry. Failures are the absence of a value; nothing is
// logged, and the key travels only in the "X-Riot-Token" header.
//
// Every value placed in a request path (Riot ID parts, puuid, match ids) is
// percent-encoded as one path segment, so an answer can never steer a later
// request elsewhere; "." and "..", which would still act as dot segments,
// name nothing and are not requested.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "byok/riot_limiter.hpp"
#include "config/endpoints.hpp"
#include "http/client.hpp"
#include "stats/records.hpp"

namespace byok::riot {

class RiotClient {
 public:
  // Real answers are under 100 KB; a longer one is a failure.
  static constexpr std::size_t max_answer = 4u << 20;

  // `region` is the region setting as stored ("kr"); `match_count` the number
  // of recent solo-queue matches asked for per player. Requests go to
  // `endpoints.riot` with its "{route}" filled in and carry its time-outs.
  RiotClient(std::string api_key, std::string region, std::uint32_t match_count, std::shared_ptr<RiotLimiter> limiter,
             http::client http, config::endpoints endpoints);

  // A client on the installed services: their limiter, remote HTTP client
  // and endpoints. Throws std::logic_error when none are installed.
  static RiotClient create(std::string api_key, std::string region, std::uint32_t match_count);

  // One logical GET, limited and retried as above: the parsed JSON answer, or
  // nothing for any kind of failure (an answer over `max_answer` bytes too).
  awaitable<std::optional<nlohmann::json>> get_json(std::string url) const;

  // One record per player, in input order, whatever fails; the players are
  // collected concurrently within the calling task, sharing the limiter. The
  // client must outlive the operation.
  awaitable<std::vector<stats::PlayerStats>> fetch_players(std::vector<stats::LivePlayer> players) const;

  // The player's account, solo-queue rank, recent solo-queue matches (newest
  // first) and top champion masteries, one request after another. Without an
  // account (one request) the placeholder of the live player comes back.
  awaitable<stats::PlayerStats> collect_player(stats::LivePlayer player) const;

 private:
  std::string address(std::string_view route, std::string_view path) const;

  std::string api_key_;
  std::string region_;
  std::uint32_t match_count_;
  std::shared_ptr<RiotLimiter> limiter_;
  http::client http_;
  config::endpoints endpoints_;
};

}  // namespace byok::riot
