/*
 * Tests reading credentials by name through a store that is installed as part of the process's
 * services. The fixture installs an in-memory store, writes to it directly and reads back through
 * get_key. Without a store, reading throws, so a wiring mistake cannot pass for a missing key.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "settings/secure_store.hpp"
#include "support/services.hpp"

namespace {

using secure_store::memory_store;

wiring::services with_store(std::shared_ptr<secure_store::credential_store> store) {
  wiring::services s;
  s.credentials = std::move(store);
  return s;
}

class SecureStore : public testing::Test {
 protected:
  // Must be declared before installed_, because members are built in this order and the
  // installation takes the store.
  std::shared_ptr<memory_store> store_ = std::make_shared<memory_store>();
  test_support::installed_services installed_{with_store(store_)};
};

TEST_F(SecureStore, ReadsAreFreshAndAMissingKeyReadsAsEmpty) {
  EXPECT_EQ(secure_store::get_key("riot_key"), "");
  ASSERT_TRUE(store_->write("riot_key", " RGAPI-키 값 "));
  // Leading and trailing spaces and non-ASCII text come back exactly as written.
  EXPECT_EQ(secure_store::get_key("riot_key"), " RGAPI-키 값 ");
  ASSERT_TRUE(store_->write("riot_key", "두번째"));
  EXPECT_EQ(secure_store::get_key("riot_key"), "두번째");
}

TEST_F(SecureStore, OverlongEntryNameIsRefusedByTheStore) {
  // One character over the limit: 514 is refused, while 513 below is accepted.
  auto r = store_->write(std::string(514, 'e'), "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Attribute 'user' is longer than platform limit of 513 chars");
  EXPECT_TRUE(store_->write(std::string(513, 'e'), "x"));
  EXPECT_EQ(secure_store::get_key(std::string(514, 'e')), "");
}

TEST(SecureStoreNotInstalled, FailsLoudlyInsteadOfReadingNothing) {
  EXPECT_THROW(secure_store::get_key("riot_key"), std::logic_error);
  // Services are installed here but hold no credential store, which must fail in the same way as
  // having no services at all.
  test_support::installed_services without_store;
  EXPECT_THROW(secure_store::get_key("riot_key"), std::logic_error);
}

}  // namespace
