/*
 * Builds the set of services one briefing uses. The settings pick the way first; the backend way
 * then checks for a session and shares one client among its services, while the own-keys way reads
 * a key for each service that is needed. A service that can't be had is stored as an error text in
 * its slot, so building goes on and the phase using that slot deals with it. Store reads go
 * through the store's thread.
 */
#include "route/route.hpp"

#include <optional>
#include <utility>

#include "backend/session.hpp"
#include "byok/anthropic.hpp"
#include "runtime/runtime.hpp"
#include "settings/secure_store.hpp"

namespace route {

namespace {

constexpr std::string_view riot_key_missing = "Riot API 키가 없습니다. 설정에서 키를 입력하세요.";

// The backend's part of a route on a session: one client for everything.
runtime::awaitable<void> fill_backend(Route& r, const settings::Settings& s, std::string session_id, bool is_test,
                                      parts what) {
  r.signed_in = co_await has_session();
  if (!r.signed_in) {
    // All three slots get the login text, including those that `what` does not ask for.
    const auto none = util::unexpected(std::string(backend::client::login_required));
    r.players = none;
    r.ai = none;
    r.speech = none;
    co_return;
  }
  auto made = co_await make_backend_client(s.backendBaseUrl, std::move(session_id), s.region, s.gameCount, is_test);
  // `signed_in` stays true here: a token was found, and the slots tell why there is still no
  // client.
  if (!made) {
    const auto error = util::unexpected(std::move(made.error()));
    r.players = error;
    r.ai = error;
    r.speech = error;
    co_return;
  }
  // Shared and const, because the player source, the AI slot and the speech slot may all hold this
  // one client.
  auto client = std::make_shared<const backend::client::BackendClient>(std::move(*made));
  // The Riot pointer stays null, which keeps the rule that exactly one source is set and sends
  // `fetch` to the backend.
  if (what == parts::game) r.players = player_source{nullptr, client};
  if (what != parts::speech) r.ai = client;
  r.speech = speech_service{way::backend, "", client};
}

}  // namespace

runtime::awaitable<std::string> read_key(std::string entry) {
  co_return co_await secure_store::on_store_thread([&entry] { return secure_store::get_key(entry); });
}

runtime::awaitable<bool> has_session() {
  auto question = backend::session::ask_session_token();
  const auto token = co_await runtime::run(std::move(question));
  co_return token.has_value();
}

runtime::awaitable<util::expected<backend::client::BackendClient, std::string>> make_backend_client(
    std::string base_url, std::string session_id, std::string region, std::uint32_t game_count, bool is_test) {
  // Building the client reads the session token: on the store's thread. Carried
  // in an optional: a result must be default-constructible, the client is not.
  auto made = co_await secure_store::on_store_thread([&] {
    // The strings are moved out of this coroutine's parameters on the store's thread, so they must
    // not be used after this call.
    return std::optional(backend::client::BackendClient::create(std::move(base_url), std::move(session_id),
                                                                std::move(region), game_count, is_test));
  });
  co_return std::move(*made);
}

way way_of(const settings::Settings& settings) {
  // The comparison is exact: an empty or differently cased value means the backend.
  return settings.aiBackendMode == "direct_key" ? way::own_keys : way::backend;
}

// Reads its pointers through `this`, so the source must stay alive until the returned task has
// finished. With no Riot client the backend pointer is used untested and has to be set.
runtime::awaitable<std::vector<stats::PlayerStats>> player_source::fetch(std::vector<stats::LivePlayer> players) const {
  if (riot) co_return co_await riot->fetch_players(std::move(players));
  co_return co_await backend->fetch_players(std::move(players));
}

runtime::awaitable<Route> build(settings::Settings settings, std::string session_id, bool is_test, parts what) {
  Route r;
  r.mode = way_of(settings);
  if (r.mode == way::backend) {
    co_await fill_backend(r, settings, std::move(session_id), is_test, what);
    co_return r;
  }
  // Says only that no session is needed; it is true even when the keys read below turn out empty.
  r.signed_in = true;
  if (what == parts::game) {
    auto riot_key = co_await read_key("riot_key");
    // The one key tested here. A missing one costs only the players slot; AI and speech are still
    // built.
    if (riot_key.empty()) {
      r.players = util::unexpected(std::string(riot_key_missing));
    } else {
      r.players = player_source{std::make_shared<const byok::riot::RiotClient>(byok::riot::RiotClient::create(
                                    std::move(riot_key), settings.region, settings.gameCount)),
                                nullptr};
    }
  }
  if (what != parts::speech) {
    auto anthropic_key = co_await read_key("anthropic_key");  // unchecked: a refusal comes back as a failure
    r.ai = std::make_shared<const byok::anthropic::AnthropicClient>(
        byok::anthropic::AnthropicClient::make(std::move(anthropic_key)));
  }
  auto humelo_key = co_await read_key("humelo_key");  // unchecked
  // Set for every `what`, since each kind of briefing part includes speech.
  r.speech = speech_service{way::own_keys, std::move(humelo_key), nullptr};
  co_return r;
}

}  // namespace route
