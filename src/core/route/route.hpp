#pragma once

// The route of one briefing: how it reaches the remote services, decided
// once from the settings and the stores. The setting `aiBackendMode` picks
// the way (exactly "direct_key": the user's own keys; any other value: the
// vendor's backend, on the user's session); `build` reads the keys or the
// session once and builds the clients that the collection, the AI phase and
// the speech then share.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "backend/client.hpp"
#include "backend/providers.hpp"
#include "byok/riot_client.hpp"
#include "runtime/asio.hpp"
#include "settings/settings.hpp"
#include "stats/records.hpp"
#include "util/expected.hpp"

namespace route {

enum class way { own_keys, backend };

// The way of `settings`: the one reading of `aiBackendMode`.
way way_of(const settings::Settings& settings);

// Where the players' histories come from: Riot with the user's key, or the
// backend. Exactly one is set.
struct player_source {
  std::shared_ptr<const byok::riot::RiotClient> riot;
  std::shared_ptr<const backend::client::BackendClient> backend;

  // One record per player (the backend: its list as it comes); never fails.
  runtime::awaitable<std::vector<stats::PlayerStats>> fetch(std::vector<stats::LivePlayer> players) const;
};

// How a text is spoken: the hosted speech function with the user's key
// (`hosted_key`, used unchecked, the empty key too), or the backend.
struct speech_service {
  way mode = way::backend;
  std::string hosted_key;
  std::shared_ptr<const backend::client::BackendClient> backend;
};

struct Route {
  way mode = way::backend;
  // Own keys: always. Backend: a session token is stored. Without one no
  // client is built, and the briefing goes on without histories and AI.
  bool signed_in = false;
  // Each either the service or the text of why there is none, which the
  // phase that needs it words in its own way; one not built is the empty
  // text.
  util::expected<player_source, std::string> players = util::unexpected(std::string());
  util::expected<std::shared_ptr<const backend::AiProvider>, std::string> ai = util::unexpected(std::string());
  util::expected<speech_service, std::string> speech = util::unexpected(std::string());
};

// What a route is built for; it reads and builds only what that needs.
enum class parts {
  game,      // a game's briefing: players, AI and speech
  analysis,  // a briefing without a game: AI and speech
  speech,    // a text spoken on its own (an alert, a replay)
};

// Own keys: reads "riot_key" (an absent key leaves no player source:
// "Riot API 키가 없습니다. 설정에서 키를 입력하세요."), "anthropic_key" and
// "humelo_key" (both used unchecked). Backend: whether a session is stored
// and, when one is, one backend client (`backendBaseUrl`, `session_id`,
// `region`, `gameCount`, `is_test`) for everything. The services that `what`
// does not need stay unset.
runtime::awaitable<Route> build(settings::Settings settings, std::string session_id, bool is_test,
                                parts what = parts::game);

// ---- the stores a route reads ------------------------------------------------
// Both may block (the desktop keyring can take its time, or ask the user to
// unlock it), so from a task they are read on the blocking pool.

// The user's key stored under `entry`; "" when there is none.
runtime::awaitable<std::string> read_key(std::string entry);

// Whether a backend session token is stored.
runtime::awaitable<bool> has_session();

// `backend::client::BackendClient::create` with the stored session token.
runtime::awaitable<util::expected<backend::client::BackendClient, std::string>> make_backend_client(
    std::string base_url, std::string session_id, std::string region, std::uint32_t game_count, bool is_test);

}  // namespace route
