#pragma once

// The program's wiring. Two homes hold what the modules share:
//
// - The services value (here): what is built once, at start-up, from the
//   endpoints table and what the platform provides, and never replaced
//   during a run: the endpoints, the HTTP client with its connection cache,
//   the loopback trust, the catalogues, the credential and session stores,
//   the Riot rate limiter, the process list and the update installer.
//   `lib::run_with` builds it once (`lib::make_services`) and installs it;
//   tests install one of their own with loopback addresses. An object inside
//   may hold data that fills in later (a catalogue loads on first use), but
//   the value never points at another one.
// - The application state (`lib::app_handle::state<T>()`): what changes
//   during a run and is announced to the page when it does: the settings
//   record (`lib::SharedSettings`), the League client's connection
//   (`LcuConnectionState`) and the update's progress
//   (`commands::UpdateState`).
//
// The free functions of the modules (`champion_data::load`,
// `secure_store::get_key`, `backend::session::get_session_token`, ...) are
// thin front ends over the installed value. Without one they throw
// std::logic_error: a test that forgot to install services fails loudly
// instead of reaching a real address.
//
// This header names the service types without including them, so that any
// module can depend on it.

#include <memory>

#include "config/endpoints.hpp"

namespace http {
class client;
struct trust;
}  // namespace http
namespace champion_data {
class catalogue;
}
namespace item_data {
class catalogue;
}
namespace secure_store {
class credential_store;
}
namespace backend::session {
class token_store;
}
namespace byok::riot {
class RiotLimiter;
}
namespace seams {
class process_list;
class installer_launcher;
}

namespace wiring {

struct services {
  config::endpoints endpoints;
  // For the remote services, trusting the system's roots; one connection cache.
  std::shared_ptr<const http::client> remote;
  // Whom the clients of this machine's loopback services (the League client,
  // the game's Live Client Data) trust: the loopback anchor and nothing else.
  std::shared_ptr<const http::trust> loopback_trust;
  std::shared_ptr<champion_data::catalogue> champions;
  std::shared_ptr<item_data::catalogue> items;
  std::shared_ptr<secure_store::credential_store> credentials;
  std::shared_ptr<backend::session::token_store> session;
  // Spaces and bounds every Riot Games Web API request of the program.
  std::shared_ptr<byok::riot::RiotLimiter> riot_limiter;
  // The system's process list, where the League client is looked for.
  std::shared_ptr<const seams::process_list> processes;
  // Starts the installer of a downloaded update (none in tests that need none).
  std::shared_ptr<seams::installer_launcher> installer;
};

// Replaces the installed services (null removes them). Users that already
// hold the previous value keep it alive.
void install(std::shared_ptr<const services> s);

// The installed services; throws std::logic_error when there are none.
std::shared_ptr<const services> current();

[[noreturn]] void throw_missing(const char* what);

// `member` of the installed services; throws std::logic_error naming `what`
// when it is not set.
template <class T>
std::shared_ptr<T> require(std::shared_ptr<T> services::*member, const char* what) {
  auto s = current();
  auto p = (*s).*member;
  if (!p) throw_missing(what);
  return p;
}

}  // namespace wiring
