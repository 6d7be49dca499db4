#pragma once

// The League-client watcher: the one long-lived task that follows the League
// client for the whole run of the program. Each pass looks for the client's
// lockfile (on the blocking pool); with credentials read from it, it sets
// `LcuConnectionState`, emits "lcu-connected", asks for the current summoner
// ("lcu-summoner-info" when the client answers 2xx with JSON), follows the
// game-flow phase over the client's WebSocket until that connection ends,
// then clears the flag and emits "lcu-disconnected". Every pass, whatever it
// found, ends with a fixed pause of 3 seconds.
//
// The flag changes before the event that announces it, so a reader asking
// "lcu_status" upon either event sees the new value. Failures on this side
// are quiet: no log line, no event; the next pass tries again. Nothing from
// the lockfile (the password, the Authorization value) is ever logged or
// emitted.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "http/client.hpp"
#include "lcu/connection_state.hpp"
#include "lcu/lockfile.hpp"
#include "app/app.hpp"
#include "runtime/asio.hpp"

namespace lcu::watcher {

struct options {
  // Looks for the lockfile; runs on the blocking pool.
  std::function<std::optional<std::filesystem::path>()> find_lockfile;
  // The pause at the end of every pass.
  std::chrono::milliseconds pause{3000};
  // See config::endpoints (lcu_connect_timeout, lcu_timeout).
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds request_timeout{10'000};

  // lcu::find_lockfile over the installed services, and their time-outs.
  static options from_services();
};

// The task body, started once by the setup hook. It never returns while it
// runs: it ends only when aborted, or at once (with a line on the error
// stream) when its HTTP client for the League client cannot be made.
runtime::awaitable<void> run(lib::app_handle app);
runtime::awaitable<void> run(lib::app_handle app, options o);

// Follows one WebSocket connection to the League client until it ends,
// turning changes of the game-flow phase into "lcu-champ-select",
// "lcu-game-start" {"gameId": text or null} and "lcu-game-end".
// `last_phase` belongs to the caller and outlives the connection. The
// WebSocket is always wss, whatever protocol the lockfile names.
runtime::awaitable<void> watch_gameflow(const lib::app_handle& app, const http::client& http,
                                        const LcuCredentials& credentials, std::string& last_phase, const options& o);

// The running game's id from "/lol-gameflow/v1/session"; nothing on any
// failure.
runtime::awaitable<std::optional<std::string>> fetch_game_id(const http::client& http,
                                                             const LcuCredentials& credentials, const options& o);

}  // namespace lcu::watcher
