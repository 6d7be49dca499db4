#include "lcu/watcher.hpp"

#include <exception>
#include <iostream>
#include <utility>

#include "http/websocket.hpp"
#include "json_value/writer.hpp"
#include "lcu/discovery.hpp"
#include "lcu/gameflow.hpp"
#include "lcu/loopback.hpp"
#include "app/events.hpp"
#include "runtime/runtime.hpp"
#include "wiring/services.hpp"

namespace lcu::watcher {

namespace {

using runtime::awaitable;

constexpr std::string_view summoner_path = "/lol-summoner/v1/current-summoner";
constexpr std::string_view session_path = "/lol-gameflow/v1/session";

void set_connected(const lib::app_handle& app, bool connected) {
  if (auto state = app.state<LcuConnectionState>()) state->connected.store(connected);
}

// The body of a 2xx answer to GET `path`, or nothing. Only http and https
// are followed: the address is built from the lockfile's protocol field and
// must stay on 127.0.0.1. The client is asked rarely (once per connection,
// once per game start), so no connection is kept open between requests.
awaitable<std::optional<std::string>> get(const http::client& http, const LcuCredentials& c, std::string_view path,
                                          const options& o) {
  if (c.protocol != "https" && c.protocol != "http") co_return std::nullopt;
  http::request req{
      .url = c.protocol + "://127.0.0.1:" + std::to_string(c.port) + std::string(path),
      .headers = {{"Authorization", basic_auth(c.password)}, {"Connection", "close"}},
      .connect_timeout = o.connect_timeout,
      .timeout = o.request_timeout,
  };
  auto res = co_await http.send(std::move(req));
  if (!res || !res->ok()) co_return std::nullopt;
  co_return std::move(res->body);
}

// One pass up to its pause.
awaitable<void> pass(const lib::app_handle& app, const http::client& http, std::string& last_phase, const options& o) {
  // A search that fails counts as none. The job never throws and holds only
  // a reference: here, with GCC 12, an exception coming back through
  // run_blocking freed the job's copy twice (AddressSanitizer saw it).
  const auto& find = o.find_lockfile;
  const auto search = [&find]() noexcept -> std::optional<std::filesystem::path> {
    try {
      return find();
    } catch (...) {
      return std::nullopt;
    }
  };
  const auto lockfile = co_await runtime::run_blocking(search);
  if (!lockfile) co_return;
  const auto credentials = parse_lockfile(*lockfile);
  if (!credentials) co_return;

  set_connected(app, true);
  try {
    app.publish(lib::LcuConnected{});
    if (auto body = co_await get(http, *credentials, summoner_path, o)) {
      const auto summoner = gameflow::parse_json(*body);
      if (!summoner.is_discarded()) app.publish(lib::LcuSummonerInfo{json_value::writer().value(summoner).take()});
    }
    co_await watch_gameflow(app, http, *credentials, last_phase, o);
  } catch (...) {
    set_connected(app, false);
    throw;
  }
  set_connected(app, false);
  app.publish(lib::LcuDisconnected{});
}

}  // namespace

options options::from_services() {
  const auto s = wiring::current();
  return {
      .find_lockfile = [] { return lcu::find_lockfile(); },
      .connect_timeout = s->endpoints.lcu_connect_timeout,
      .request_timeout = s->endpoints.lcu_timeout,
  };
}

awaitable<void> run(lib::app_handle app) { co_await run(std::move(app), options::from_services()); }

awaitable<void> run(lib::app_handle app, options o) {
  auto http = loopback_http_client(app.executor());
  if (!http) {
    std::cerr << "[바노롤] cannot create the HTTP client for the local League client: " << http.error() << std::endl;
    co_return;
  }
  std::string last_phase;  // survives every reconnection
  for (;;) {
    co_await pass(app, *http, last_phase, o);
    co_await runtime::sleep_for(o.pause);
  }
}

awaitable<void> watch_gameflow(const lib::app_handle& app, const http::client& http, const LcuCredentials& credentials,
                               std::string& last_phase, const options& o) {
  http::websocket::target to{"127.0.0.1", credentials.port, "/"};
  http::header_list headers{{"Authorization", basic_auth(credentials.password)}};
  auto ws =
      co_await http::websocket::connect(std::move(to), std::move(headers), loopback_tls_config(), o.connect_timeout);
  if (!ws) co_return;
  if (auto sent = co_await ws->send_text(std::string(gameflow::subscribe_message)); !sent) co_return;

  // One message at a time: while a game start asks for the game id, later
  // messages wait in the connection, so events leave in the phases' order.
  for (;;) {
    auto message = co_await ws->read();
    if (!message) co_return;
    if (!message->text) continue;
    auto phase = gameflow::phase_of(message->data);
    if (!phase) continue;
    switch (gameflow::advance(last_phase, std::move(*phase))) {
      case gameflow::action::champ_select:
        app.publish(lib::LcuChampSelect{});
        break;
      case gameflow::action::game_start: {
        // GCC 12 miscompiles a co_await inside a braced initialiser.
        auto id = co_await fetch_game_id(http, credentials, o);
        app.publish(lib::LcuGameStart{std::move(id)});
        break;
      }
      case gameflow::action::game_end:
        app.publish(lib::LcuGameEnd{});
        break;
      case gameflow::action::none:
        break;
    }
  }
}

awaitable<std::optional<std::string>> fetch_game_id(const http::client& http, const LcuCredentials& credentials,
                                                    const options& o) {
  const auto body = co_await get(http, credentials, session_path, o);
  if (!body) co_return std::nullopt;
  co_return gameflow::game_id_from_session(*body);
}

}  // namespace lcu::watcher
