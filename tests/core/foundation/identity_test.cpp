/*
 * Checks the text forms of identifiers, digests and numbers. Each must come out the same on every
 * machine, so letter case, leading zeros and the decimal sign are fixed here, and parsers return
 * no value for anything they cannot read in full.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/foundation/digest.h"
#include "core/foundation/numbers.h"
#include "core/foundation/uuid.h"

namespace pellary {
namespace {

TEST(Uuid, RandomIsVersionFourAndWrittenUpperCase) {
  std::set<Uuid> seen;
  for (int i = 0; i < 100; ++i) {
    const Uuid u = Uuid::random();
    const std::string text = u.text();
    ASSERT_EQ(text.size(), 36u);
    // Index 14 starts the third group and holds the version.
    EXPECT_EQ(text[14], '4');
    // Index 19 starts the fourth group. Its top two bits are 10, which leaves 8, 9, A or B.
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(Uuid::parse(text), u);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(Uuid, ParsesEitherCaseAndRejectsMalformedText) {
  const auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  // Both are dereferenced below, so the test has to stop here if either is empty.
  ASSERT_TRUE(upper && lower);
  EXPECT_EQ(*upper, *lower);
  EXPECT_EQ(lower->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(upper->lowercased(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  // Missing hyphens, a digit short, braces, a letter that is not hexadecimal, and an underscore in
  // place of a hyphen.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                          "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                          "E621E1F8-C36C-495A-93FC_0C247A3E6E5F"}) {
    EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
  }
}

TEST(Digest, Sha256HexOfKnownInputs) {
  EXPECT_EQ(sha256Hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex(std::string_view("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 0x00 and 0x0f keep their leading zeros, so each byte gives two digits.
  EXPECT_EQ(hexDigest(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

TEST(Numbers, FormatAndParseIgnoreTheLocale) {
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma-decimal locale when installed; harmless otherwise
  EXPECT_EQ(formatDouble(2.5), "2.5");
  EXPECT_EQ(formatDouble(0.1), "0.1");
  // Rounds to the nearest value; cutting off would give 0.501.
  EXPECT_EQ(formatFixed(0.50196, 3), "0.502");
  EXPECT_EQ(formatInt(-42), "-42");
  EXPECT_EQ(parseDouble("2.5"), 2.5);
  EXPECT_EQ(parseInt64("9223372036854775807"), INT64_MAX);
  for (const char* bad : {"", "2,5", " 2", "2 ", "+2", "1e", "abc"}) EXPECT_FALSE(parseDouble(bad).has_value()) << bad;
  // One above the largest 64-bit value: overflow gives no value and does not wrap or clamp.
  EXPECT_FALSE(parseInt64("9223372036854775808").has_value());
  EXPECT_FALSE(parseInt64("1.0").has_value());
  // The locale belongs to the whole process, so later tests would inherit it.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace pellary
