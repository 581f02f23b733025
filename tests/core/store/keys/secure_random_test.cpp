/*
 * Checks that the system random generator returns as many bytes as asked for, even none, and that
 * two draws differ.
 */
#include "core/store/keys/secure_random.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

TEST(SystemSecureRandomGeneratorTest, GivesTheCountAskedFor) {
  SystemSecureRandomGenerator random;
  const Bytes first = random.bytes(32);
  const Bytes second = random.bytes(32);
  EXPECT_EQ(first.size(), 32u);
  EXPECT_NE(first, second);
  EXPECT_TRUE(random.bytes(0).empty());
}

}  // namespace
}  // namespace pellary
