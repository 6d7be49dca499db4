/*
 * Runs the Secret Service credential store through the layers above it: the key commands, the
 * plain key lookup and the session token store. The fixture installs one store as the process's
 * credentials, so what a command writes can be read back by the lookup or from the store directly,
 * and removes the entries after each test. The last test goes without the fixture and checks, in a
 * child process, what happens when the bus cannot be reached.
 */
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "backend/session.hpp"
#include "commands/keys.hpp"
#include "secret_store.hpp"
#include "settings/secure_store.hpp"
#include "support/services.hpp"

namespace {

class SecretService : public testing::Test {
 protected:
  static wiring::services with_store(std::shared_ptr<secure_store::credential_store> store) {
    wiring::services s;
    s.credentials = std::move(store);
    return s;
  }
  void TearDown() override {
    // The result is dropped because a test need not have written all four entries. Without the
    // removal, a leftover riot_key would break the test that expects it missing at first.
    for (const char* entry : {"riot_key", "anthropic_key", "humelo_key", "session_token"}) (void)store_->remove(entry);
  }
  std::shared_ptr<secure_store::credential_store> store_ = platform::make_secret_service_store();
  // Declared after store_, which must be initialised before it is passed on here.
  test_support::installed_services installed_{with_store(store_)};
};

TEST_F(SecretService, StoresReadsReplacesAndDeletes) {
  auto missing = store_->read("riot_key");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().not_found) << missing.error().message;
  // The lookup turns a missing entry into an empty string; only the store's own read tells it
  // apart, by not_found.
  EXPECT_EQ(secure_store::get_key("riot_key"), "");

  ASSERT_TRUE(commands::set_api_key("riot_key", "RGAPI-첫번째 키").run());
  EXPECT_EQ(commands::get_api_key("riot_key").run().value(), "RGAPI-첫번째 키");
  ASSERT_TRUE(commands::set_api_key("riot_key", "두번째 😀").run());
  EXPECT_EQ(secure_store::get_key("riot_key"), "두번째 😀");
  // Other entries are separate items.
  EXPECT_EQ(secure_store::get_key("anthropic_key"), "");

  ASSERT_TRUE(commands::delete_api_key("riot_key").run());
  EXPECT_EQ(secure_store::get_key("riot_key"), "");
  // A second delete is an error, not a silent success.
  auto again = commands::delete_api_key("riot_key").run();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No matching entry found in secure storage");
}

TEST_F(SecretService, OverlongSecretIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(commands::set_api_key("humelo_key", "old").run());
  // The limit counts UTF-16 bytes: 1280 letters take 2560, just allowed, while 1281 take 2562 and
  // are refused.
  ASSERT_TRUE(commands::set_api_key("humelo_key", std::string(1280, 'k')).run());
  // Puts the short value back, so that the last check shows what a refused write leaves behind.
  ASSERT_TRUE(commands::set_api_key("humelo_key", "old").run());
  auto r = commands::set_api_key("humelo_key", std::string(1281, 'k')).run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  EXPECT_EQ(secure_store::get_key("humelo_key"), "old");
}

TEST_F(SecretService, KeyCommandsNeverReachTheSessionToken) {
  ASSERT_TRUE(backend::session::token_store(store_).save("session-secret"));
  // The entry exists by now, so these failures do not come from its absence.
  EXPECT_FALSE(commands::get_api_key("session_token").run());
  EXPECT_FALSE(commands::set_api_key("session_token", "replaced").run());
  EXPECT_FALSE(commands::delete_api_key("session_token").run());
  // A fresh cache reads the store itself.
  EXPECT_EQ(backend::session::token_store(store_).get(), "session-secret");
  EXPECT_TRUE(backend::session::token_store(store_).clear());
  // Another new instance, so the token is gone from the store and not just from one cache.
  EXPECT_EQ(backend::session::token_store(store_).get(), std::nullopt);
}

TEST(SecretServiceUnreachable, ReadsAsEmptyAndWritesFailWithoutAFallback) {
  // This style runs the test binary anew for the child instead of only forking. The child answers
  // through its exit code: 0 needs an empty read, a failed write with the expected message, and an
  // empty read again after it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a fresh process, so that no earlier connection to the bus is reused.
  EXPECT_EXIT(
      {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/varnolol-bus", 1);
        wiring::services services;
        services.credentials = platform::make_secret_service_store();
        wiring::install(std::make_shared<const wiring::services>(std::move(services)));
        bool ok = secure_store::get_key("riot_key").empty();
        auto r = commands::set_api_key("riot_key", "k").run();
        ok = ok && !r && r.error().rfind("Couldn't access platform secure storage: ", 0) == 0;
        ok = ok && secure_store::get_key("riot_key").empty();
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
