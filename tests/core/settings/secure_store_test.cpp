#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "settings/secure_store.hpp"

namespace {

using secure_store::memory_store;

class SecureStore : public testing::Test {
 protected:
  void SetUp() override { secure_store::install(store_); }
  void TearDown() override { secure_store::install(nullptr); }
  std::shared_ptr<memory_store> store_ = std::make_shared<memory_store>();
};

TEST_F(SecureStore, KeysRoundTripAndEveryReadIsFresh) {
  EXPECT_EQ(secure_store::get_key("riot_key"), "");
  EXPECT_EQ(secure_store::get_api_key("riot_key").value(), "");
  ASSERT_TRUE(secure_store::set_api_key("riot_key", " RGAPI-키 값 "));
  EXPECT_EQ(secure_store::get_key("riot_key"), " RGAPI-키 값 ");
  ASSERT_TRUE(secure_store::set_api_key("riot_key", "두번째"));
  EXPECT_EQ(secure_store::get_api_key("riot_key").value(), "두번째");
  ASSERT_TRUE(secure_store::delete_api_key("riot_key"));
  EXPECT_EQ(secure_store::get_key("riot_key"), "");
}

TEST_F(SecureStore, DeletingAMissingKeyGivesTheNoEntryText) {
  auto r = secure_store::delete_api_key("humelo_key");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No matching entry found in secure storage");
}

TEST_F(SecureStore, OverlongSecretIsRefusedAndTheOldOneKept) {
  ASSERT_TRUE(secure_store::set_api_key("anthropic_key", "old"));
  // 640 characters outside the BMP are 1,280 UTF-16 code units: the limit.
  std::string at_limit;
  for (int i = 0; i < 640; ++i) at_limit += "😀";
  ASSERT_TRUE(secure_store::set_api_key("anthropic_key", at_limit));
  ASSERT_TRUE(secure_store::set_api_key("anthropic_key", "old"));
  for (const std::string& over : {at_limit + "a", std::string(1281, 'a')}) {
    auto r = secure_store::set_api_key("anthropic_key", over);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
    EXPECT_EQ(secure_store::get_key("anthropic_key"), "old");
  }
}

TEST_F(SecureStore, OverlongEntryNameIsRefusedByTheStore) {
  auto r = store_->write(std::string(514, 'e'), "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Attribute 'user' is longer than platform limit of 513 chars");
  EXPECT_TRUE(store_->write(std::string(513, 'e'), "x"));
  EXPECT_EQ(secure_store::get_key(std::string(514, 'e')), "");
}

TEST_F(SecureStore, CommandsServeOnlyTheThreeKeysAndNeverTheSessionToken) {
  ASSERT_TRUE(store_->write("session_token", "secret-token"));
  for (const char* account : {"session_token", "Riot_key", "riot_key ", "", "other"}) {
    SCOPED_TRACE(account);
    auto got = secure_store::get_api_key(account);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), secure_store::refused_account_text);
    EXPECT_EQ(got.error().find("secret-token"), std::string::npos);
    auto set = secure_store::set_api_key(account, "replaced");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), secure_store::refused_account_text);
    auto del = secure_store::delete_api_key(account);
    ASSERT_FALSE(del);
    EXPECT_EQ(del.error(), secure_store::refused_account_text);
  }
  EXPECT_EQ(store_->read("session_token").value(), "secret-token");
  EXPECT_FALSE(store_->read("other"));
}

TEST(SecureStoreNotInstalled, ReadsAsEmptyAndWritesFail) {
  secure_store::install(nullptr);
  EXPECT_EQ(secure_store::get_key("riot_key"), "");
  auto r = secure_store::set_api_key("riot_key", "k");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Couldn't access platform secure storage: ", 0), 0u);
}

}  // namespace
