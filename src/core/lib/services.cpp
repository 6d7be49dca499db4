/*
 * Gathers the HTTP client, the loopback trust, the catalogues, the session store and the
 * platform's parts into one object that is handed out as const. The two steps that report failure,
 * creating the client and reading the loopback anchor, come first, so an error returns before
 * anything is assembled.
 */
#include "lib/services.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "backend/session.hpp"
#include "byok/riot_limiter.hpp"
#include "champion_data/champion_data.hpp"
#include "http/client.hpp"
#include "item_data/item_data.hpp"
#include "lcu/loopback.hpp"
#include "settings/secure_store.hpp"

namespace lib {

namespace {

// The loopback anchor: the file the endpoints name, else the built-in root.
util::expected<std::string, std::string> loopback_anchor(const config::endpoints& endpoints) {
  // The built-in root serves only when no file is named. A named file that cannot be read or holds
  // no certificate is an error, with no falling back to the built-in root.
  if (endpoints.loopback_ca.empty()) return std::string(lcu::builtin_loopback_anchor());
  const auto& file = endpoints.loopback_ca;
  std::ifstream in(file, std::ios::binary);
  if (!in) return util::unexpected("cannot read the loopback CA file " + file.string() + ": " + std::strerror(errno));
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!http::holds_certificate(pem))
    return util::unexpected("the loopback CA file " + file.string() + " holds no PEM certificate");
  return pem;
}

}  // namespace

util::expected<std::shared_ptr<const wiring::services>, std::string> make_services(
    const asio::any_io_executor& ex, config::endpoints endpoints,
    std::shared_ptr<secure_store::credential_store> credentials, std::shared_ptr<const seams::process_list> processes,
    std::shared_ptr<seams::installer_launcher> installer) {
  auto remote = http::client::create(ex, http::trust::system_roots());
  if (!remote) return util::unexpected(std::move(remote.error()));
  auto anchor = loopback_anchor(endpoints);
  if (!anchor) return util::unexpected(std::move(anchor).error());

  auto s = std::make_shared<wiring::services>();
  // *remote is passed on without being moved from, since both catalogues below are created with it
  // too.
  s->remote = std::make_shared<const http::client>(*remote);
  s->loopback_trust = std::make_shared<const http::trust>(http::trust::loopback(std::move(*anchor)));
  s->processes = std::move(processes);
  s->installer = std::move(installer);
  s->champions = champion_data::catalogue::create(endpoints, *remote);
  s->items = item_data::catalogue::create(endpoints, *remote);
  s->session = std::make_shared<backend::session::token_store>(credentials);
  s->riot_limiter = std::make_shared<byok::riot::RiotLimiter>();
  // The moves of credentials and endpoints come last because the token store and the catalogues
  // are created from them above; moved earlier, the credentials pointer would reach the token
  // store as null.
  s->credentials = std::move(credentials);
  s->endpoints = std::move(endpoints);
  return std::shared_ptr<const wiring::services>(std::move(s));
}

}  // namespace lib
