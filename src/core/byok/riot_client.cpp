/*
 * Builds each player's record from a chain of GETs: the Riot ID leads to a puuid, and the league,
 * match and mastery paths are built from that puuid. fetch_players() runs one collect_player()
 * coroutine per player. Each address is put together by address() from encoded segments and goes
 * through get_json(), the one place that takes a permit, sends and retries. The methods are const
 * and write no member, so concurrent collections share the client's state without changing it.
 */
#include "byok/riot_client.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include "byok/riot_answers.hpp"
#include "byok/riot_routing.hpp"
#include "json_value/json_value.hpp"
#include "runtime/runtime.hpp"
#include "stats/score.hpp"
#include "wiring/services.hpp"

namespace byok::riot {

using namespace std::chrono_literals;

namespace {

constexpr int max_attempts = 3;
constexpr auto backoff_step = 300ms;       // after attempt n: n x 300 ms
constexpr auto longest_retry_after = 10s;  // beyond this a 429 is final

// Other statuses, such as 403 or 404, would most likely come back the same, so repeating them
// would only use up request starts.
bool worth_retrying(long status) { return status == 429 || (status >= 500 && status <= 599); }

// Retry-After in whole seconds; an absent or unreadable value (such as an
// HTTP date) gives nothing.
std::optional<std::chrono::seconds> retry_after(const http::response& res) {
  auto v = res.header("Retry-After");
  if (!v) return std::nullopt;
  std::string_view s = *v;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::uint64_t n = 0;
  // from_chars takes no sign for an unsigned type and skips no blanks, so "-5" and " 5" both count
  // as unreadable.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Too many digits for 64 bits is still a number, just a huge one. It becomes the longest wait,
  // so the caller gives up instead of treating the header as absent.
  if (ec == std::errc::result_out_of_range) return std::chrono::seconds::max();
  // The end check refuses text with a numeric start, such as "12abc".
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // The cap keeps a value beyond the signed range from turning negative and slipping under
  // longest_retry_after.
  return std::chrono::seconds(std::min<std::uint64_t>(n, 1'000'000'000));
}

// A path value as one encoded path segment. "." and ".." would be taken as
// dot segments and send the request elsewhere on the host, so they name no
// resource and no request is made for them.
std::optional<std::string> path_segment(std::string_view value) {
  // Has to be tested before encoding, because encode_path_segment() leaves dots as they are.
  if (value == "." || value == "..") return std::nullopt;
  return encode_path_segment(value);
}

}  // namespace

RiotClient::RiotClient(std::string api_key, std::string region, std::uint32_t match_count,
                       std::shared_ptr<RiotLimiter> limiter, http::client http, config::endpoints endpoints)
    : api_key_(std::move(api_key)),
      region_(std::move(region)),
      match_count_(match_count),
      limiter_(std::move(limiter)),
      http_(std::move(http)),
      endpoints_(std::move(endpoints)) {}

// The HTTP client and endpoints are passed by value, so the new object has its own, while the
// limiter stays shared with its other users; that sharing is what makes the spacing program-wide.
RiotClient RiotClient::create(std::string api_key, std::string region, std::uint32_t match_count) {
  auto limiter = wiring::require(&wiring::services::riot_limiter, "Riot rate limiter");
  auto remote = wiring::require(&wiring::services::remote, "remote HTTP client");
  return RiotClient(std::move(api_key), std::move(region), match_count, std::move(limiter), *remote,
                    wiring::current()->endpoints);
}

// Plain concatenation: the path brings its own leading slash, and its values must already be
// encoded.
std::string RiotClient::address(std::string_view route, std::string_view path) const {
  std::string url = endpoints_.riot_base(route);
  url += path;
  return url;
}

awaitable<std::optional<nlohmann::json>> RiotClient::get_json(std::string url) const {
  for (int attempt = 1; attempt <= max_attempts; ++attempt) {
    // Belongs to one pass of the loop: it is given back when the pass ends, so a retry queues
    // again and is spaced like a new request.
    auto permit = co_await limiter_->acquire();
    http::request req;
    // Copied, not moved, because the next attempt needs the address again.
    req.url = url;
    req.headers.emplace_back("X-Riot-Token", api_key_);
    req.connect_timeout = endpoints_.riot_connect_timeout;
    req.timeout = endpoints_.riot_timeout;
    req.max_body = max_answer;
    auto res = co_await http_.send(std::move(req));
    if (!res) co_return std::nullopt;  // no connection, TLS, time-out, broken transfer

    if (res->ok()) {
      // Given back before parsing, so a waiting request can start while this body is being read.
      permit.release();
      auto parsed = json_value::parse(res->body);
      if (!parsed) co_return std::nullopt;
      co_return std::move(*parsed);
    }
    // Testing for the last attempt here avoids a pause that no request would follow.
    if (!worth_retrying(res->status) || attempt == max_attempts) co_return std::nullopt;

    std::chrono::milliseconds pause = backoff_step * attempt;
    if (res->status == 429) {
      if (auto asked = retry_after(*res)) {
        // Exactly 10 s is still waited out; 11 s ends the request.
        if (*asked > longest_retry_after) co_return std::nullopt;
        // The server's wish can only lengthen the pause: after attempt 1, "0" still gives 300 ms
        // and "2" gives 2000 ms.
        pause = std::max<std::chrono::milliseconds>(pause, *asked);
      }
    }
    // The held permit keeps counting this request as in flight, so a run of 429 answers also slows
    // the other players' requests.
    co_await runtime::sleep_for(pause);  // still holding the permit
  }
  co_return std::nullopt;
}

awaitable<std::vector<stats::PlayerStats>> RiotClient::fetch_players(std::vector<stats::LivePlayer> players) const {
  std::vector<awaitable<stats::PlayerStats>> each;
  each.reserve(players.size());
  // The by-value parameter moves each player into its own coroutine frame, so the collections do
  // not depend on this vector.
  for (auto& p : players) each.push_back(collect_player(std::move(p)));
  co_return co_await runtime::await_all(std::move(each));
}

// Starts from the placeholder and fills in what each answer provides. After the account step a
// failed request only leaves its own part unfilled, and the later steps still run.
awaitable<stats::PlayerStats> RiotClient::collect_player(stats::LivePlayer live) const {
  stats::PlayerStats player = stats::placeholder_from_live(live);

  const std::string account_route = cluster_for_region(region_);
  const auto name = path_segment(live.summonerName);
  const auto tag = path_segment(live.tagLine);
  if (!name || !tag) co_return player;
  const std::string account_url = address(account_route, "/riot/account/v1/accounts/by-riot-id/" + *name + "/" + *tag);
  const auto account = co_await get_json(account_url);
  auto puuid = account ? account_puuid(*account) : std::nullopt;
  if (!puuid) co_return player;
  player.puuid = std::move(*puuid);

  const std::string platform = platform_for_region(region_);
  const std::string cluster = cluster_for_region(region_);
  // The encoded id is for paths only; parse_match_participant() is given the raw player.puuid.
  const auto id = path_segment(player.puuid);
  if (!id) co_return player;

  const std::string league_url = address(platform, "/lol/league/v4/entries/by-puuid/" + *id);
  if (const auto league = co_await get_json(league_url)) read_league_entries(*league, player);

  const std::string ids_url = address(
      cluster, "/lol/match/v5/matches/by-puuid/" + *id + "/ids?queue=420&count=" + std::to_string(match_count_));
  if (const auto ids = co_await get_json(ids_url); ids && ids->is_array()) {
    for (const auto& match_id : *ids) {
      // The type is tested first because get_ref throws on a JSON value that is not a string.
      const auto segment = match_id.is_string() ? path_segment(match_id.get_ref<const std::string&>()) : std::nullopt;
      if (!segment) continue;
      const std::string match_url = address(cluster, "/lol/match/v5/matches/" + *segment);
      const auto match = co_await get_json(match_url);
      // A match that cannot be fetched is skipped, so with 5 ids and 2 failures recentMatches
      // gains at most 3 entries, still in the order of the ids.
      if (!match) continue;
      if (auto m = parse_match_participant(*match, player.puuid)) player.recentMatches.push_back(std::move(*m));
    }
  }

  const std::string mastery_url =
      address(platform, "/lol/champion-mastery/v4/champion-masteries/by-puuid/" + *id + "/top?count=5");
  if (const auto mastery = co_await get_json(mastery_url)) read_top_mastery(*mastery, player);
  co_return player;
}

}  // namespace byok::riot
