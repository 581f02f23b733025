/*
 * Checks base64 in both directions: the standard alphabet with strict decoding, and the URL
 * alphabet, where padding is optional. Malformed text comes back as an empty optional.
 */
#include "core/foundation/base64.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

TEST(Base64, EncodesStandardVectors) {
  // Lengths 0 to 6 cover each remainder modulo 3, and so two, one and no padding signs.
  const std::pair<const char*, const char*> cases[] = {{"", ""},
                                                       {"f", "Zg=="},
                                                       {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},
                                                       {"foob", "Zm9vYg=="},
                                                       {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64Encode(bytesFromString(plain)), encoded);
    EXPECT_EQ(base64Decode(encoded), bytesFromString(plain)) << encoded;
  }
  // The bits split into 62, 63 and 60, which reaches both symbols that differ between the
  // alphabets.
  EXPECT_EQ(base64Encode(Bytes{0xfb, 0xff}), "+/8=");
}

TEST(Base64, StrictDecodingRejectsAnythingNonCanonical) {
  // "Zh==" has the right shape but sets a bit beyond the single byte; only "Zg==" is canonical.
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm9v====", "Z===", "Zh==", "Zm9-", "Zm=v", "****"}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}

TEST(Base64, UrlSafeDecodingTakesItsAlphabetWithOrWithoutPadding) {
  EXPECT_EQ(base64UrlDecode("-_8"), (Bytes{0xfb, 0xff}));
  EXPECT_EQ(base64UrlDecode("-_8="), (Bytes{0xfb, 0xff}));
  EXPECT_FALSE(base64UrlDecode("+/8=").has_value());
  // One character holds six bits, too few for a byte.
  EXPECT_FALSE(base64UrlDecode("Z").has_value());
}

}  // namespace
}  // namespace pellary
