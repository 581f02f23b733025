/*
 * One table pairs each palette accessor with its expected hex value, and the three tests walk it
 * in turn: for how the colours are built and shared, for their values, and against the exported
 * design tokens. The accessors return references to colours that live for the whole process, so
 * the tests share them, and builtCount carries over from one test to the next.
 */
#include "ui/foundation/tabrel_palette.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ui/foundation/design_tokens.h"

namespace pellary::ui {
namespace {

struct ColorCase {
  const char* name;
  const QColor& (*member)();
  const char* hex;
};

const ColorCase colorCases[] = {
    {"surfacePrimary", TabrelPalette::surfacePrimary, "#f4f2ec"},
    {"surfaceRaised", TabrelPalette::surfaceRaised, "#ffffff"},
    {"surfaceInset", TabrelPalette::surfaceInset, "#17211d"},
    {"text", TabrelPalette::text, "#17211d"},
    {"mutedText", TabrelPalette::mutedText, "#5e6b65"},
    {"line", TabrelPalette::line, "#d6ddd8"},
    {"accent", TabrelPalette::accent, "#38c794"},
    {"warning", TabrelPalette::warning, "#b86b16"},
    {"accentForeground", TabrelPalette::accentForeground, "#0f7a56"},
    {"accentTint", TabrelPalette::accentTint, "#e6f5ee"},
    {"warningForeground", TabrelPalette::warningForeground, "#96570f"},
    {"warningTint", TabrelPalette::warningTint, "#fbf0de"},
    {"neutralFill", TabrelPalette::neutralFill, "#ebe8e0"},
};

// First in this file, so that the racing first reads are the ones that build.
TEST(TabrelPaletteTest, EveryColourIsBuiltOnceAndSharedByAllReads) {
  // Sized up front: each thread writes through a reference to its own inner vector, so no lock is
  // needed, but the outer one must not grow while they run.
  std::vector<std::vector<const QColor*>> seen(4);
  std::vector<std::thread> readers;
  for (auto& addresses : seen) {
    readers.emplace_back([&addresses] {
      for (int round = 0; round < 2; ++round) {
        // Thirteen colours read twice leave 26 addresses per thread, in table order, so whole
        // vectors can be compared.
        for (const ColorCase& c : colorCases) addresses.push_back(&c.member());
      }
    });
  }
  for (auto& reader : readers) reader.join();
  for (const auto& addresses : seen) EXPECT_EQ(addresses, seen.front());
  EXPECT_EQ(TabrelPalette::builtCount(), TabrelPalette::colorCount);
  for (const ColorCase& c : colorCases) (void)c.member();
  EXPECT_EQ(TabrelPalette::builtCount(), TabrelPalette::colorCount);
}

TEST(TabrelPaletteTest, EachColourIsItsOpaqueHexValue) {
  // A colour added to the palette without a row in the table stops the build.
  static_assert(std::size(colorCases) == TabrelPalette::colorCount);
  for (const ColorCase& c : colorCases) {
    SCOPED_TRACE(c.name);
    // QColor::name() gives lower-case #rrggbb without the alpha, so the table is in lower case and
    // the alpha is checked apart.
    EXPECT_EQ(c.member().name(), c.hex);
    EXPECT_EQ(c.member().alpha(), 255);
  }
  // Same value, two members.
  EXPECT_EQ(TabrelPalette::surfaceInset(), TabrelPalette::text());
  EXPECT_NE(&TabrelPalette::surfaceInset(), &TabrelPalette::text());
}

TEST(TabrelPaletteTest, NoPaletteColourIsAnExportedToken) {
  const std::string_view tokens[] = {
      DesignTokens::Color::ink,    DesignTokens::Color::paper,        DesignTokens::Color::paperRaised,
      DesignTokens::Color::line,   DesignTokens::Color::text,         DesignTokens::Color::textMuted,
      DesignTokens::Color::accent, DesignTokens::Color::accentStrong, DesignTokens::Color::warning,
      DesignTokens::Color::danger,
  };
  for (const ColorCase& c : colorCases) {
    for (std::string_view token : tokens) {
      // The token is lowered to match the table; otherwise a mere difference of case would hide an
      // equal colour.
      EXPECT_NE(QString::fromLatin1(c.hex), QString::fromLatin1(token.data(), token.size()).toLower()) << c.name;
    }
  }
}

}  // namespace
}  // namespace pellary::ui
