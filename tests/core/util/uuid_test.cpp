/*
 * Draws 200 identifiers and checks their form, their fixed digits and that none repeats.
 */
#include "util/uuid.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(UuidV4, IsLowerCaseVersion4WithTheRfcVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = util::new_uuid_v4();
    // Stops before the fixed positions below are read from a shorter string.
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-') << id;
      } else {
        EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << id;
    // The variant's top two bits are 10, leaving 8 to b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
