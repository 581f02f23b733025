/*
 * Checks the conversions between hex, RGB and HSL colors and the NSColor literal with one table of
 * inputs and exact outputs. runCases sends each row through expectCase, which expects either the
 * given text or a ClipTransformError with invalidColor. The table runs twice: under the locale the
 * process already has, and under one with a decimal comma, where number parsing and printing that
 * follow the locale would go wrong. The second run first finds or builds such a locale and resets
 * the process afterwards, because the locale is shared by the whole process.
 */
#include "core/snippets/color_transforms.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

struct Case {
  std::shared_ptr<ClipTransform> transform;
  std::string input;
  std::optional<std::string> expected;  // nothing: fails with invalidColor
};

// Holds one object per conversion behind the common base, so rows for different classes fit in one
// table and reuse the same object.
struct Transforms {
  std::shared_ptr<ClipTransform> hexToRGB = std::make_shared<HEXToRGBTransform>();
  std::shared_ptr<ClipTransform> hexToHSL = std::make_shared<HEXToHSLTransform>();
  std::shared_ptr<ClipTransform> rgbToHEX = std::make_shared<RGBToHEXTransform>();
  std::shared_ptr<ClipTransform> rgbToHSL = std::make_shared<RGBToHSLTransform>();
  std::shared_ptr<ClipTransform> hslToHEX = std::make_shared<HSLToHEXTransform>();
  std::shared_ptr<ClipTransform> hslToRGB = std::make_shared<HSLToRGBTransform>();
  std::shared_ptr<ClipTransform> literal = std::make_shared<ColorToNSColorLiteralTransform>();
};

// An exception of another type is not caught here and fails the test. The trace names the
// transform and the input, since the rows share the same few check lines.
void expectCase(const Case& c) {
  SCOPED_TRACE(c.transform->id() + " of \"" + c.input + "\"");
  if (c.expected) {
    EXPECT_EQ(c.transform->transform(c.input), *c.expected);
    return;
  }
  try {
    auto output = c.transform->transform(c.input);
    ADD_FAILURE() << "expected invalidColor, got \"" << output << "\"";
  } catch (const ClipTransformError& error) {
    EXPECT_EQ(error.code(), ClipTransformError::Code::invalidColor);
  }
}

void runCases(const Transforms& t) {
  const std::optional<std::string> fails;
  // Alpha is printed with three decimals and left out when opaque: 0x80 is 128 / 255 = 0.502, and
  // the short digit 8 doubles to 0x88, 136 / 255 = 0.533. Going to hex, channels are rounded:
  // 127.5 gives 128, which is 80, and alpha 0.9995 gives 254.87, so 255, and is dropped as opaque.
  // A hue of 359.76 for rgb(255, 0, 1) prints as 360 and does not wrap to 0. The input "-fffff"
  // has six characters, but a sign is no hex digit.
  const Case cases[] = {
      {t.hexToRGB, "#fff", "rgb(255, 255, 255)"},
      {t.hexToRGB, "fff", "rgb(255, 255, 255)"},
      {t.hexToRGB, "#ff000080", "rgba(255, 0, 0, 0.502)"},
      {t.hexToRGB, "#FF0000FF", "rgb(255, 0, 0)"},
      {t.hexToRGB, "#f008", "rgba(255, 0, 0, 0.533)"},
      {t.hexToRGB, " \n#00fF7f\r\n", "rgb(0, 255, 127)"},
      {t.hexToRGB, "#fffff", fails},
      {t.hexToRGB, "#fffffff", fails},
      {t.hexToRGB, "#ggg", fails},
      {t.hexToRGB, "-fffff", fails},
      {t.hexToRGB, "", fails},
      {t.hexToHSL, "#ff0000", "hsl(0, 100%, 50%)"},
      {t.hexToHSL, "#00000080", "hsla(0, 0%, 0%, 0.502)"},
      {t.rgbToHEX, "rgb(255, 0, 0)", "#FF0000"},
      {t.rgbToHEX, "255 0 0", "#FF0000"},
      {t.rgbToHEX, "rgba(0, 0, 0, 0.5)", "#00000080"},
      {t.rgbToHEX, "rgba(0, 0, 0, 0.9995)", "#000000"},
      {t.rgbToHEX, "rgba(127.5, 0, 1., .5)", "#80000180"},
      {t.rgbToHEX, "rgb(300, 0, 0)", fails},
      {t.rgbToHEX, "rgb(-1, 0, 0)", fails},
      {t.rgbToHEX, "rgba(0, 0, 0, 2)", fails},
      {t.rgbToHEX, "rgb(1, 2)", fails},
      {t.rgbToHEX, "1 2 3 0.5 5", fails},
      {t.rgbToHEX, "red", fails},
      {t.rgbToHSL, "rgb(255, 0, 0)", "hsl(0, 100%, 50%)"},
      {t.rgbToHSL, "rgb(128, 128, 128)", "hsl(0, 0%, 50%)"},
      {t.rgbToHSL, "rgb(255, 0, 1)", "hsl(360, 100%, 50%)"},
      {t.rgbToHSL, "rgb(0, 0, 255, 0.25)", "hsla(240, 100%, 50%, 0.250)"},
      {t.hslToRGB, "hsl(120, 100%, 25%)", "rgb(0, 128, 0)"},
      {t.hslToRGB, "hsla(240, 100%, 50%, 0.5)", "rgba(0, 0, 255, 0.500)"},
      {t.hslToRGB, "hsl(361, 100%, 50%)", fails},
      {t.hslToRGB, "hsl(0, 101%, 50%)", fails},
      {t.hslToHEX, "hsl(0, 0%, 50%)", "#808080"},
      {t.hslToHEX, "hsl(300, 100%, 75%)", "#FF80FF"},
      {t.literal, "#ff0000", "NSColor(red: 1.000, green: 0.000, blue: 0.000, alpha: 1.000)"},
      {t.literal, " \t#ff000080", "NSColor(red: 1.000, green: 0.000, blue: 0.000, alpha: 0.502)"},
      {t.literal, "HSL(120, 100%, 25%)", "NSColor(red: 0.000, green: 0.500, blue: 0.000, alpha: 1.000)"},
      {t.literal, "rgb(0, 51, 255)", "NSColor(red: 0.000, green: 0.200, blue: 1.000, alpha: 1.000)"},
      // After a line break the "#" is not seen, so the text goes to the RGB
      // reader.
      {t.literal, "\n#ff0000", fails},
      {t.literal, "\n# 10 20 30", "NSColor(red: 0.039, green: 0.078, blue: 0.118, alpha: 1.000)"},
  };
  for (const auto& c : cases) expectCase(c);
}

TEST(ColorTransformsTest, ConvertsBetweenNotations) {
  runCases(Transforms{});
}

// A comma-decimal locale made for the test from the locale sources (the
// Debian package locales), for a machine that has none installed: an empty
// name when it cannot be made.
std::string madeCommaDecimalLocale(const testing::TemporaryDirectory& folder) {
  // The option -c makes localedef write its output despite warnings. The path is quoted because
  // the command goes through a shell.
  const std::string command = "localedef -c -i de_DE -f UTF-8 '" + (folder.path() / "de_DE.UTF-8").string() + "'";
  // Here -1 means that no child process could be created. Another status is not judged, because
  // the file check below tells whether a usable locale was written.
  if (std::system(command.c_str()) == -1) return {};
  if (!std::filesystem::exists(folder.path() / "de_DE.UTF-8" / "LC_NUMERIC")) return {};
  ::setenv("LOCPATH", folder.path().c_str(), 1);
  // LOCPATH has to be set before this call, as it tells the C library where to look for the new
  // locale.
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr ? "de_DE.UTF-8" : "";
}

// Numbers must be read and written the same way when the process runs under
// a locale whose decimal separator is a comma.
TEST(ColorTransformsTest, ConvertsTheSameUnderACommaDecimalLocale) {
  // Systems spell the same locale differently, and one match is enough.
  const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "nl_NL.UTF-8", "nl_NL.utf8", "fr_FR.UTF-8",
                              "fr_FR.utf8",  "de_DE",      "nl_NL",       "fr_FR"};
  std::string chosen;
  for (const char* name : candidates) {
    // A name that is not installed returns null and leaves the current locale as it was.
    if (std::setlocale(LC_ALL, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  // Lives in the test and not in the helper, because std::locale looks the name up again below and
  // the files must still be there.
  testing::TemporaryDirectory folder("pellary-locale");
  if (chosen.empty()) chosen = madeCommaDecimalLocale(folder);
  // Without such a locale the test fails instead of being skipped, so a machine cannot pass
  // without having made the check.
  ASSERT_FALSE(chosen.empty()) << "no comma-decimal locale is installed and none could be made with localedef: "
                                  "install the Debian package locales (scripts/install-deps installs it)";
  // Installing a named locale this way also sets the C locale, so stream output and functions such
  // as strtod and printf are both affected.
  std::locale previous = std::locale::global(std::locale(chosen));
  // Proves that the comma is really in force; otherwise the run below would merely repeat the test
  // above.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  runCases(Transforms{});
  std::locale::global(previous);
  // Puts the C side back to its plain state for the tests that run later in this process.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

}  // namespace
}  // namespace pellary
