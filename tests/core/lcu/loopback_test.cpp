// The trust of the loopback endpoints, for the HTTP client and the WebSocket
// alike, against the fake League client.

#include "lcu/loopback.hpp"

#include <gtest/gtest.h>

#include "lcu/gameflow.hpp"
#include "lcu/lockfile.hpp"
#include "runtime/runtime.hpp"
#include "support/async.hpp"
#include "support/fake_league_client.hpp"
#include "support/proxy_env.hpp"
#include "support/services.hpp"
#include "support/test_certs.hpp"

namespace {

using test_support::fake_league_client;
using certificate = fake_league_client::certificate;

wiring::services with_loopback_anchor(std::string pem) {
  wiring::services s;
  s.loopback_trust = std::make_shared<const http::trust>(http::trust::loopback(std::move(pem)));
  return s;
}

// GET the current summoner over HTTPS trusting `t`; the failure, if any.
http::result<http::response> fetch(const fake_league_client& client, http::trust t) {
  auto http = *http::client::create(runtime::executor(), std::move(t));
  http::request req{
      .url = "https://127.0.0.1:" + std::to_string(client.port()) + "/lol-summoner/v1/current-summoner",
      .headers = {{"Authorization", lcu::basic_auth(client.password())}},
  };
  return test_support::run_async(http.send(std::move(req)));
}

// Opens the client's WebSocket with `tls` and subscribes.
http::result<void> subscribe(const fake_league_client& client, std::shared_ptr<const http::websocket_tls> tls) {
  return test_support::run_async([&]() -> runtime::awaitable<http::result<void>> {
    http::websocket::target to{"127.0.0.1", client.port(), "/"};
    http::header_list headers{{"Authorization", lcu::basic_auth(client.password())}};
    auto ws =
        co_await http::websocket::connect(std::move(to), std::move(headers), std::move(tls), std::chrono::seconds(10));
    if (!ws) co_return util::unexpected(ws.error());
    co_return co_await ws->send_text(std::string(lcu::gameflow::subscribe_message));
  }());
}

TEST(loopback_trust, verifies_a_chain_like_the_real_root_and_nothing_else) {
  const auto& legacy = test_support::legacy_certs();
  // Its leaf is signed with SHA-1 under a version 1 root, and is named
  // "rclient", not 127.0.0.1.
  fake_league_client client(certificate::legacy);

  const test_support::installed_services trusted(with_loopback_anchor(legacy.ca_pem));
  auto ok = fetch(client, *lcu::loopback_trust());
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->status, 200);
  auto ws = subscribe(client, lcu::loopback_tls_config());
  EXPECT_TRUE(ws) << ws.error().message;
  ASSERT_TRUE(client.wait_subscriptions(1));

  // The same leaf under an unrelated root.
  const test_support::installed_services unrelated(with_loopback_anchor(legacy.other_ca_pem));
  auto refused = fetch(client, *lcu::loopback_trust());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::error_kind::tls);
  ws = subscribe(client, lcu::loopback_tls_config());
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().kind, http::error_kind::tls);

  // Only the loopback profile lowers the security level: the same anchor
  // with the usual level refuses the SHA-1 chain.
  refused = fetch(client, http::trust::anchor(legacy.ca_pem, /*check_host=*/false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::error_kind::tls);
}

TEST(loopback_trust, the_websocket_announces_the_twelve_schemes_in_order_and_no_server_name) {
  fake_league_client client;
  const test_support::installed_services trusted(with_loopback_anchor(test_support::test_certs().ca_pem));
  auto ws = subscribe(client, lcu::loopback_tls_config());
  ASSERT_TRUE(ws) << ws.error().message;
  const auto hello = client.last_client_hello();
  ASSERT_TRUE(hello);
  const std::vector<std::uint16_t> twelve{0x0201, 0x0203, 0x0401, 0x0403, 0x0501, 0x0503,
                                          0x0601, 0x0603, 0x0804, 0x0805, 0x0806, 0x0807};
  EXPECT_EQ(hello->signature_schemes, twelve);
  EXPECT_FALSE(hello->server_name);
}

TEST(loopback_trust, a_server_that_signs_only_with_ed448_fails_the_websocket_handshake) {
  fake_league_client client(certificate::ed448_only);
  const test_support::installed_services trusted(with_loopback_anchor(test_support::test_certs().ca_pem));
  auto ws = subscribe(client, lcu::loopback_tls_config());
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().kind, http::error_kind::tls);
  // The chain itself is trusted: the HTTP client, announcing its library's
  // usual schemes (ed448 among them), gets through.
  auto ok = fetch(client, *lcu::loopback_trust());
  EXPECT_TRUE(ok) << ok.error().message;
}

// A proxy in the environment is for remote services: the League client's
// REST requests and its WebSocket go straight to 127.0.0.1, so neither the
// request nor the lockfile password reaches the proxy.
TEST(loopback_trust, a_proxy_in_the_environment_is_never_used) {
  fake_league_client client;
  const test_support::installed_services trusted(with_loopback_anchor(test_support::test_certs().ca_pem));
  test_support::proxy_in_environment proxy;
  auto http = lcu::loopback_http_client(runtime::executor());
  ASSERT_TRUE(http);
  http::request req{
      .url = "https://127.0.0.1:" + std::to_string(client.port()) + "/lol-summoner/v1/current-summoner",
      .headers = {{"Authorization", lcu::basic_auth(client.password())}},
  };
  const auto res = test_support::run_async(http->send(std::move(req)));
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200);
  auto ws = subscribe(client, lcu::loopback_tls_config());
  EXPECT_TRUE(ws) << ws.error().message;
  EXPECT_EQ(proxy.connections(), 0u);
}

}  // namespace
