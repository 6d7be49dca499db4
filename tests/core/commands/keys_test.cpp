/*
 * Checks the commands that store, read and delete API keys, and the one that tells whether a
 * session token exists, on an in-memory credential store. The session and the key commands share
 * that store, so a test can place a token in it and see that the key commands neither reveal nor
 * change it. Each command is built first and takes effect through run().
 */
#include "commands/keys.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "backend/session.hpp"
#include "settings/secure_store.hpp"
#include "support/services.hpp"

namespace {

using secure_store::memory_store;

wiring::services with_store(std::shared_ptr<secure_store::credential_store> store) {
  wiring::services s;
  // The session takes its copy of the pointer before the next line moves it away; in the other
  // order it would hold null.
  s.session = std::make_shared<backend::session::token_store>(store);
  s.credentials = std::move(store);
  return s;
}

class KeyCommands : public testing::Test {
 protected:
  // Declared before the installed services, whose initializer uses it.
  std::shared_ptr<memory_store> store_ = std::make_shared<memory_store>();
  test_support::installed_services installed_{with_store(store_)};
};

// Reading a missing key gives an empty string, not an error. Blanks at the ends and non-ASCII text
// are kept as they are.
TEST_F(KeyCommands, KeysRoundTripAndEveryReadIsFresh) {
  EXPECT_EQ(secure_store::get_key("riot_key"), "");
  EXPECT_EQ(commands::get_api_key("riot_key").run().value(), "");
  ASSERT_TRUE(commands::set_api_key("riot_key", " RGAPI-키 값 ").run());
  EXPECT_EQ(secure_store::get_key("riot_key"), " RGAPI-키 값 ");
  ASSERT_TRUE(commands::set_api_key("riot_key", "두번째").run());
  EXPECT_EQ(commands::get_api_key("riot_key").run().value(), "두번째");
  ASSERT_TRUE(commands::delete_api_key("riot_key").run());
  EXPECT_EQ(secure_store::get_key("riot_key"), "");
}

// Deleting is stricter than reading: a missing entry is an error with this text.
TEST_F(KeyCommands, DeletingAMissingKeyGivesTheNoEntryText) {
  auto r = commands::delete_api_key("humelo_key").run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No matching entry found in secure storage");
}

TEST_F(KeyCommands, OverlongSecretIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(commands::set_api_key("anthropic_key", "old").run());
  // 640 characters outside the BMP are 1,280 UTF-16 code units: the limit.
  std::string at_limit;
  // Each emoji takes two UTF-16 units of two bytes, so 640 of them fill 640 * 4 = 2560 bytes.
  for (int i = 0; i < 640; ++i) at_limit += "😀";
  ASSERT_TRUE(commands::set_api_key("anthropic_key", at_limit).run());
  // Puts the short value back so that the loop can tell a kept secret from an overwritten one.
  ASSERT_TRUE(commands::set_api_key("anthropic_key", "old").run());
  // Both values are 1,281 units long, one over the limit, although their UTF-8 lengths differ:
  // 2,561 bytes and 1,281.
  for (const std::string& over : {at_limit + "a", std::string(1281, 'a')}) {
    auto r = commands::set_api_key("anthropic_key", over).run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(secure_store::get_key("anthropic_key"), "old");
  }
}

TEST_F(KeyCommands, CommandsServeOnlyTheThreeKeysAndNeverTheSessionToken) {
  // Written straight to the store, because the command refuses this account.
  ASSERT_TRUE(store_->write("session_token", "secret-token"));
  // Names must match exactly; another letter case or a trailing blank is refused like an unknown
  // name.
  for (const char* account : {"session_token", "Riot_key", "riot_key ", "", "other"}) {
    SCOPED_TRACE(account);
    auto got = commands::get_api_key(account).run();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), commands::refused_account_text);
    EXPECT_EQ(got.error().find("secret-token"), std::string::npos);
    auto set = commands::set_api_key(account, "replaced").run();
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), commands::refused_account_text);
    auto del = commands::delete_api_key(account).run();
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error(), commands::refused_account_text);
  }
  // Read after the refused set and delete, so it shows that neither reached the store.
  EXPECT_EQ(store_->read("session_token").value(), "secret-token");
  EXPECT_FALSE(store_->read("other"));
}

// The token is saved through the session functions, and the status turns true without giving its
// value.
TEST_F(KeyCommands, AuthStatusTellsWhetherATokenExistsAndNothingMore) {
  EXPECT_FALSE(commands::auth_status().run());
  ASSERT_TRUE(backend::session::save_session_token("secret-token"));
  EXPECT_TRUE(commands::auth_status().run());
}

}  // namespace
