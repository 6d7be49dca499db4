#pragma once

// A Riot client pointed at the fake Riot API, with its HTTP client living on
// an I/O thread of its own, so that tests can await it from run_async.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "byok/riot_client.hpp"
#include "byok/riot_limiter.hpp"
#include "config/endpoints.hpp"
#include "http/client.hpp"
#include "support/async.hpp"
#include "support/fake_riot.hpp"
#include "support/test_certs.hpp"

namespace test_support {

class riot_fixture : public testing::Test {
 protected:
  using RiotClient = byok::riot::RiotClient;
  using RiotLimiter = byok::riot::RiotLimiter;

  config::endpoints riot_endpoints() const {
    config::endpoints e;
    e.riot = riot.riot_base();
    return e;
  }

  RiotClient make_client(std::shared_ptr<RiotLimiter> limiter = std::make_shared<RiotLimiter>(),
                         std::string region = "kr", std::uint32_t match_count = 20) const {
    return RiotClient(riot.api_key(), std::move(region), match_count, std::move(limiter), http, endpoints);
  }

  // The address of `path` on the platform host "kr".
  std::string url(std::string_view path) const { return endpoints.riot_base("kr") + std::string(path); }

  fake_riot riot;
  io_thread io;
  http::client http = *http::client::create(io.executor(), http::trust::anchor(test_certs().ca_pem));
  config::endpoints endpoints = riot_endpoints();
};

}  // namespace test_support
