#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "backend/session.hpp"
#include "support/services.hpp"

namespace {

using backend::session::token_store;
using secure_store::store_error;

// A memory store that counts its calls and can be told to fail writes.
class counting_store : public secure_store::memory_store {
 public:
  util::expected<std::string, store_error> read(std::string_view entry) override {
    ++reads;
    return memory_store::read(entry);
  }
  util::expected<void, store_error> write(std::string_view entry, std::string_view secret) override {
    if (fail_writes) return util::unexpected(store_error{false, "Platform secure storage failure: locked"});
    return memory_store::write(entry, secret);
  }
  int reads = 0;
  bool fail_writes = false;
};

class SessionToken : public testing::Test {
 protected:
  std::shared_ptr<counting_store> store_ = std::make_shared<counting_store>();
  token_store tokens_{store_};
};

TEST_F(SessionToken, FirstReadAsksTheStoreLaterReadsUseTheCache) {
  ASSERT_TRUE(store_->memory_store::write("session_token", "tok"));
  EXPECT_EQ(tokens_.get(), "tok");
  EXPECT_EQ(tokens_.get(), "tok");
  EXPECT_EQ(store_->reads, 1);
}

TEST_F(SessionToken, MissingOrEmptyTokenIsNoneAndNotCached) {
  EXPECT_EQ(tokens_.get(), std::nullopt);
  ASSERT_TRUE(store_->memory_store::write("session_token", ""));
  EXPECT_EQ(tokens_.get(), std::nullopt);
  EXPECT_EQ(tokens_.get(), std::nullopt);
  EXPECT_EQ(store_->reads, 3);
}

TEST_F(SessionToken, SavedEmptyTokenIsCachedUntilRestart) {
  ASSERT_TRUE(tokens_.save(""));
  EXPECT_EQ(tokens_.get(), "");
  EXPECT_EQ(store_->reads, 0);
  token_store restarted(store_);
  EXPECT_EQ(restarted.get(), std::nullopt);
}

TEST_F(SessionToken, FailedSaveKeepsTheCachedToken) {
  ASSERT_TRUE(tokens_.save("first"));
  store_->fail_writes = true;
  auto r = tokens_.save("second");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Platform secure storage failure: locked");
  EXPECT_EQ(tokens_.get(), "first");
}

TEST_F(SessionToken, ClearEmptiesTheCacheEvenWithoutAStoredToken) {
  tokens_.clear();
  EXPECT_EQ(tokens_.get(), std::nullopt);
  ASSERT_TRUE(tokens_.save("tok"));
  tokens_.clear();
  EXPECT_FALSE(store_->memory_store::read("session_token"));
  EXPECT_EQ(tokens_.get(), std::nullopt);
  EXPECT_EQ(store_->reads, 2);
}

TEST(SessionTokenProcess, UsesTheInstalledStore) {
  auto store = std::make_shared<secure_store::memory_store>();
  wiring::services s;
  s.session = std::make_shared<token_store>(store);
  test_support::installed_services installed(std::move(s));
  ASSERT_TRUE(backend::session::save_session_token("t-1"));
  EXPECT_EQ(store->read("session_token").value(), "t-1");
  EXPECT_EQ(backend::session::get_session_token(), "t-1");
  backend::session::clear_session_token();
  EXPECT_EQ(backend::session::get_session_token(), std::nullopt);
}

}  // namespace
