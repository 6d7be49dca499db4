#include "lib/services.hpp"

#include "backend/session.hpp"
#include "byok/riot_limiter.hpp"
#include "champion_data/champion_data.hpp"
#include "http/client.hpp"
#include "item_data/item_data.hpp"
#include "settings/secure_store.hpp"

namespace lib {

util::expected<std::shared_ptr<const wiring::services>, std::string> make_services(
    const asio::any_io_executor& ex, config::endpoints endpoints,
    std::shared_ptr<secure_store::credential_store> credentials) {
  auto remote = http::client::create(ex, http::trust::system_roots());
  if (!remote) return util::unexpected(std::move(remote.error()));

  auto s = std::make_shared<wiring::services>();
  s->remote = std::make_shared<const http::client>(*remote);
  s->champions = champion_data::catalogue::create(endpoints, *remote);
  s->items = item_data::catalogue::create(endpoints, *remote);
  s->session = std::make_shared<backend::session::token_store>(credentials);
  s->riot_limiter = std::make_shared<byok::riot::RiotLimiter>();
  s->credentials = std::move(credentials);
  s->endpoints = std::move(endpoints);
  return std::shared_ptr<const wiring::services>(std::move(s));
}

}  // namespace lib
