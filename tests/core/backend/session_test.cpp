#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "backend/session.hpp"
#include "support/services.hpp"

namespace {

using backend::session::token_store;
using secure_store::store_error;

// A memory store that counts its reads and can be told to fail.
class counting_store : public secure_store::memory_store {
 public:
  util::expected<std::string, store_error> read(std::string_view entry) override {
    ++reads;
    if (fail_reads) return util::unexpected(store_error{false, "Platform secure storage failure: locked"});
    return memory_store::read(entry);
  }
  util::expected<void, store_error> write(std::string_view entry, std::string_view secret) override {
    ++writes;
    if (fail_writes) return util::unexpected(store_error{false, "Platform secure storage failure: locked"});
    return memory_store::write(entry, secret);
  }
  util::expected<void, store_error> remove(std::string_view entry) override {
    if (fail_removes) return util::unexpected(store_error{false, "Platform secure storage failure: denied"});
    return memory_store::remove(entry);
  }
  int reads = 0;
  int writes = 0;
  bool fail_reads = false;
  bool fail_writes = false;
  bool fail_removes = false;
};

class SessionToken : public testing::Test {
 protected:
  std::shared_ptr<counting_store> store_ = std::make_shared<counting_store>();
  token_store tokens_{store_};
};

// A question asked while a read is under way, or queued, is answered by that
// read, a failure included, instead of reading again: a keyring that takes
// 25 s to fail costs the page's first question 25 s, not 50. A question asked
// after a failed read reads again, and so does one after a failed delete,
// which left the token in doubt.
TEST_F(SessionToken, AQuestionTakesTheAnswerOfAReadThatEndedSinceItWasAsked) {
  ASSERT_TRUE(store_->memory_store::write("session_token", "tok"));
  store_->fail_reads = true;
  const auto asked = tokens_.ask();
  EXPECT_EQ(tokens_.get(), std::nullopt);  // a read that ends after the question, failing
  EXPECT_EQ(tokens_.answer(asked), std::nullopt);
  EXPECT_EQ(store_->reads, 1);

  // A failure is not remembered for later questions...
  store_->fail_reads = false;
  EXPECT_EQ(tokens_.answer(tokens_.ask()), "tok");
  EXPECT_EQ(store_->reads, 2);

  // ...nor across a delete that failed, which leaves the token in doubt.
  store_->fail_removes = true;
  EXPECT_FALSE(tokens_.clear());
  const auto before_clear = tokens_.ask();
  store_->fail_reads = true;
  EXPECT_EQ(tokens_.get(), std::nullopt);
  EXPECT_FALSE(tokens_.clear());
  store_->fail_reads = false;
  EXPECT_EQ(tokens_.answer(before_clear), "tok");
  EXPECT_EQ(store_->reads, 4);
}

TEST_F(SessionToken, FirstReadAsksTheStoreLaterReadsUseTheCache) {
  ASSERT_TRUE(store_->memory_store::write("session_token", "tok"));
  EXPECT_EQ(tokens_.get(), "tok");
  EXPECT_EQ(tokens_.get(), "tok");
  EXPECT_EQ(store_->reads, 1);
}

// "Not logged in" is an answer too: the page asks at every start, and each
// read is a round trip to the keyring.
TEST_F(SessionToken, MissingTokenIsNoneAndRememberedUntilASave) {
  EXPECT_EQ(tokens_.get(), std::nullopt);
  ASSERT_TRUE(store_->memory_store::write("session_token", "written behind our back"));
  EXPECT_EQ(tokens_.get(), std::nullopt);
  EXPECT_EQ(store_->reads, 1);
  ASSERT_TRUE(tokens_.save("tok"));
  EXPECT_EQ(tokens_.get(), "tok");
  EXPECT_EQ(store_->reads, 1);
}

TEST_F(SessionToken, AStoredEmptyTokenIsNoneAndRemembered) {
  ASSERT_TRUE(store_->memory_store::write("session_token", ""));
  EXPECT_EQ(tokens_.get(), std::nullopt);
  EXPECT_EQ(tokens_.get(), std::nullopt);
  EXPECT_EQ(store_->reads, 1);
}

TEST_F(SessionToken, AFailedReadIsNoneAndAskedAgain) {
  ASSERT_TRUE(store_->memory_store::write("session_token", "tok"));
  store_->fail_reads = true;
  EXPECT_EQ(tokens_.get(), std::nullopt);
  store_->fail_reads = false;
  EXPECT_EQ(tokens_.get(), "tok");
  EXPECT_EQ(store_->reads, 2);
}

// An empty token would look like a login and go out as "Bearer ".
TEST_F(SessionToken, SavingTheEmptyTokenIsRefusedAndChangesNothing) {
  ASSERT_TRUE(tokens_.save("tok"));
  auto r = tokens_.save("");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "빈 세션 토큰은 저장할 수 없습니다.");
  EXPECT_EQ(store_->writes, 1);
  EXPECT_EQ(tokens_.get(), "tok");
  EXPECT_EQ(store_->memory_store::read("session_token").value(), "tok");
}

TEST_F(SessionToken, FailedSaveKeepsTheCachedToken) {
  ASSERT_TRUE(tokens_.save("first"));
  store_->fail_writes = true;
  auto r = tokens_.save("second");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Platform secure storage failure: locked");
  EXPECT_EQ(tokens_.get(), "first");
}

TEST_F(SessionToken, ClearWithoutAStoredTokenSucceedsAndEmptiesTheCache) {
  EXPECT_TRUE(tokens_.clear());
  EXPECT_EQ(tokens_.get(), std::nullopt);
  ASSERT_TRUE(tokens_.save("tok"));
  EXPECT_TRUE(tokens_.clear());
  EXPECT_FALSE(store_->memory_store::read("session_token"));
  EXPECT_EQ(tokens_.get(), std::nullopt);
  EXPECT_EQ(store_->reads, 0) << "a clear that worked leaves no token to look for";
}

// The logout must learn that the token is still stored and may come back.
TEST_F(SessionToken, AFailedDeleteIsReportedButTheCacheIsEmptiedAnyway) {
  ASSERT_TRUE(tokens_.save("tok"));
  store_->fail_removes = true;
  auto r = tokens_.clear();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Platform secure storage failure: denied");
  EXPECT_EQ(store_->reads, 0);
  EXPECT_EQ(tokens_.get(), "tok") << "read again from the store, not from the cache";
  EXPECT_EQ(store_->reads, 1);
}

// A store whose first read takes the secret at once, then waits to be
// released before it returns: a read overlapping whatever the test does
// meanwhile. Later reads do not wait.
class paused_store : public secure_store::memory_store {
 public:
  util::expected<std::string, store_error> read(std::string_view entry) override {
    auto r = memory_store::read(entry);
    if (first_.exchange(false)) {
      reading.set_value();
      release.get_future().wait();
    }
    return r;
  }
  std::promise<void> reading;
  std::promise<void> release;

 private:
  std::atomic<bool> first_ = true;
};

TEST(SessionTokenRace, AReadOverlappingAClearDoesNotPutTheTokenBack) {
  auto store = std::make_shared<paused_store>();
  ASSERT_TRUE(store->memory_store::write("session_token", "old"));
  token_store tokens(store);
  auto reader = std::async(std::launch::async, [&] { return tokens.get(); });
  store->reading.get_future().wait();
  EXPECT_TRUE(tokens.clear());
  store->release.set_value();
  EXPECT_EQ(reader.get(), "old") << "the read began before the clear";
  // What the clear left stands, not what the overlapping read saw.
  EXPECT_EQ(tokens.get(), std::nullopt);
}

TEST(SessionTokenRace, AReadOverlappingASaveKeepsTheNewToken) {
  auto store = std::make_shared<paused_store>();
  ASSERT_TRUE(store->memory_store::write("session_token", "old"));
  token_store tokens(store);
  auto reader = std::async(std::launch::async, [&] { return tokens.get(); });
  store->reading.get_future().wait();
  ASSERT_TRUE(tokens.save("new"));
  store->release.set_value();
  EXPECT_EQ(reader.get(), "old");
  EXPECT_EQ(tokens.get(), "new");
}

TEST(SessionTokenProcess, UsesTheInstalledStore) {
  auto store = std::make_shared<secure_store::memory_store>();
  wiring::services s;
  s.session = std::make_shared<token_store>(store);
  test_support::installed_services installed(std::move(s));
  ASSERT_TRUE(backend::session::save_session_token("t-1"));
  EXPECT_EQ(store->read("session_token").value(), "t-1");
  EXPECT_EQ(backend::session::get_session_token(), "t-1");
  EXPECT_TRUE(backend::session::clear_session_token());
  EXPECT_EQ(backend::session::get_session_token(), std::nullopt);
}

}  // namespace
