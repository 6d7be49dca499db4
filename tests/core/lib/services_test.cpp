// The services' loopback trust: the built-in root or the endpoints' file,
// for the loopback clients only.

#include "lib/services.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "http/client.hpp"
#include "lcu/loopback.hpp"
#include "settings/secure_store.hpp"
#include "support/async.hpp"
#include "support/fake_league_client.hpp"
#include "support/temp_home.hpp"
#include "support/test_certs.hpp"

namespace {

namespace fs = std::filesystem;

class services_trust : public ::testing::Test {
 protected:
  ~services_trust() override { fs::remove_all(dir_); }

  // The in-memory store keeps the tests away from the desktop's credential store. The endpoints
  // are taken by value, so a test can change its own copy and call again.
  util::expected<std::shared_ptr<const wiring::services>, std::string> make(config::endpoints e) {
    return lib::make_services(io_.executor(), std::move(e), std::make_shared<secure_store::memory_store>());
  }

  // The clients' home; its thread ends with the test, so OpenSSL's state
  // for it goes too.
  test_support::io_thread io_;
  fs::path dir_ = test_support::make_temp_dir("services-");
};

TEST_F(services_trust, the_loopback_anchor_is_the_built_in_root_unless_the_endpoints_name_one) {
  auto s = make(config::endpoints{});
  ASSERT_TRUE(s) << s.error();
  const auto& t = *(*s)->loopback_trust;
  EXPECT_EQ(t.anchor_pem, std::string(lcu::builtin_loopback_anchor()));
  // The root is also parsed, since equal text alone would not show that it holds a certificate.
  EXPECT_TRUE(http::holds_certificate(*t.anchor_pem));
  EXPECT_FALSE(t.check_host);
  EXPECT_TRUE(t.legacy_algorithms);
}

TEST_F(services_trust, a_named_ca_is_trusted_by_the_loopback_clients_and_never_by_the_remote_one) {
  test_support::fake_league_client client;
  config::endpoints e;
  e.loopback_ca = dir_ / "ca.pem";
  // The temporary stream closes at the end of this statement, so the file is complete before make
  // reads it.
  std::ofstream(e.loopback_ca) << test_support::test_certs().ca_pem;
  auto s = make(e);
  ASSERT_TRUE(s) << s.error();

  const http::request req{.url = "https://127.0.0.1:" + std::to_string(client.port()) + "/lol-gameflow/v1/session"};
  const auto loopback = *http::client::create(io_.executor(), *(*s)->loopback_trust);
  auto answer = test_support::run_async(loopback.send(req));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 401);  // no password: the client answered, over trusted TLS

  // The same request to the same server, now through the services' remote client. It has to fail
  // in TLS, before any status arrives; a 401 here would mean that the CA named for loopback had
  // reached this client too.
  auto refused = test_support::run_async((*s)->remote->send(req));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::error_kind::tls);
}

TEST_F(services_trust, an_unusable_ca_file_stops_the_services) {
  config::endpoints e;
  e.loopback_ca = dir_ / "missing.pem";
  auto s = make(e);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "cannot read the loopback CA file " + e.loopback_ca.string() + ": No such file or directory");

  // This file can be read but holds a private key, so it gets past the first failure and is
  // stopped by the check for a certificate. The message then carries no system error.
  e.loopback_ca = dir_ / "key.pem";
  std::ofstream(e.loopback_ca) << test_support::test_certs().leaf.key_pem;
  s = make(e);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "the loopback CA file " + e.loopback_ca.string() + " holds no PEM certificate");
}

}  // namespace
