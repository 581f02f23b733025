/*
 * Pins down how colorFromHex turns text into an opaque colour. Hashes at both ends are dropped,
 * one plus sign is accepted, and the rest is read as a single hexadecimal number whose low 24 bits
 * give red, green and blue. Text that can't be read that way gives black.
 */
#include "ui/foundation/color_from_hex.h"

#include <gtest/gtest.h>

#include <string>

namespace pellary::ui {
namespace {

struct Case {
  const char* name;
  std::string text;
  int red, green, blue;
};

TEST(ColorFromHexTest, ReadsTheLowTwentyFourBitsOrGivesBlack) {
  // "#FFF" is the number 0x000FFF, hence 0x00, 0x0F, 0xFF. Sixteen digits fill 64 bits; a
  // seventeenth significant one gives black instead of being cut off.
  const Case cases[] = {
      {"hash and six digits", "#38C794", 0x38, 0xC7, 0x94},
      {"no hash", "38C794", 0x38, 0xC7, 0x94},
      {"lower case", "#38c794", 0x38, 0xC7, 0x94},
      {"two hashes at each end", "##38C794##", 0x38, 0xC7, 0x94},
      {"plus sign", "+38C794", 0x38, 0xC7, 0x94},
      {"hash then plus sign", "#+38C794", 0x38, 0xC7, 0x94},
      {"three digits are a number, not shorthand", "#FFF", 0x00, 0x0F, 0xFF},
      {"eight digits keep the last six", "#FF38C794", 0x38, 0xC7, 0x94},
      {"sixteen digits fit", "#FFFFFFFFFF38C794", 0x38, 0xC7, 0x94},
      {"leading zeros are not significant", "#000000000000000000038C794", 0x38, 0xC7, 0x94},
      {"seventeen significant digits overflow", "#1FFFFFFFFFF38C794", 0, 0, 0},
      {"minus sign before zeros", "-000", 0, 0, 0},
      {"minus sign before other digits", "-38C794", 0, 0, 0},
      {"non-hex digit", "#38C79G", 0, 0, 0},
      {"space before the digits", " 38C794", 0, 0, 0},
      {"space after the digits", "38C794 ", 0, 0, 0},
      {"hash in the middle", "38#C794", 0, 0, 0},
      {"empty", "", 0, 0, 0},
      {"hash alone", "#", 0, 0, 0},
      {"sign alone", "+", 0, 0, 0},
      {"two signs", "+-38C794", 0, 0, 0},
      {"white", "#FFFFFF", 0xFF, 0xFF, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QColor color = colorFromHex(c.text);
    // A default-constructed QColor also reports 0, 0, 0 and alpha 255, so this check is what tells
    // real black from an invalid colour.
    EXPECT_EQ(color.spec(), QColor::Rgb);
    EXPECT_EQ(color.red(), c.red);
    EXPECT_EQ(color.green(), c.green);
    EXPECT_EQ(color.blue(), c.blue);
    EXPECT_EQ(color.alpha(), 255);
  }
}

TEST(ColorFromHexTest, ChannelsAreTheBytesOverTwoHundredFiftyFive) {
  const QColor color = colorFromHex("#38C794");
  // 0x38 is 56, so the channel is 56 / 255, about 0.22.
  EXPECT_DOUBLE_EQ(color.redF(), 0x38 / 255.0f);
  EXPECT_DOUBLE_EQ(color.greenF(), 0xC7 / 255.0f);
  EXPECT_DOUBLE_EQ(color.blueF(), 0x94 / 255.0f);
  EXPECT_EQ(colorFromHex("#38C794"), colorFromHex("38C794"));
  EXPECT_EQ(colorFromHex("+38C794"), colorFromHex("38C794"));
}

}  // namespace
}  // namespace pellary::ui
