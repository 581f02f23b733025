/*
 * Checks the C++ functions behind the keycaps: how a shortcut string is split into texts, which
 * glyphs count as modifiers, and the metrics and font of each size. Splitting leaves glyphs as
 * they are and does not turn them into key names. Only the font test starts the application.
 */
#include "ui/foundation/tabrel_keycaps.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

#include "support/gui_application.h"

namespace pellary::ui {
namespace {

using namespace Qt::StringLiterals;

struct SplitCase {
  const char* name;
  QString shortcut;
  QStringList keycaps;
};

// White space separates pieces, then modifier glyphs come off the front of each piece until
// another character follows. In ⌘K⇧ the K ends that run, so the result is ⌘ and K⇧. A range such
// as ⌘1…⌘9 stays whole. Empty or blank input comes back unchanged as the single entry, so the list
// is never empty in these rows. A glyph with a combining mark is another character and is not
// split off.
TEST(TabrelKeycapsTest, SplitsLeadingModifierGlyphsOffEachPiece) {
  const SplitCase cases[] = {
      {"stored search shortcut", u"⇧⌥Space"_s, {u"⇧"_s, u"⌥"_s, u"Space"_s}},
      {"three glyphs", u"⌘⇧K"_s, {u"⌘"_s, u"⇧"_s, u"K"_s}},
      {"only leading glyphs", u"⌘K⇧"_s, {u"⌘"_s, u"K⇧"_s}},
      {"glyphs only", u"⌘⇧"_s, {u"⌘"_s, u"⇧"_s}},
      {"with spaces", u"⌘ ⇧ K"_s, {u"⌘"_s, u"⇧"_s, u"K"_s}},
      {"runs of other white space", u"\t⌘\u00A0\u2003⇧\nK  "_s, {u"⌘"_s, u"⇧"_s, u"K"_s}},
      {"a word", u"Return"_s, {u"Return"_s}},
      {"erase is no modifier", u"⌘⌫"_s, {u"⌘"_s, u"⌫"_s}},
      {"erase leading is no modifier", u"⌫⌘"_s, {u"⌫⌘"_s}},
      {"caps lock and control", u"⇪⌃A"_s, {u"⇪"_s, u"⌃"_s, u"A"_s}},
      {"range with an ellipsis", u"⌘1…⌘9"_s, {u"⌘1…⌘9"_s}},
      {"range with an en dash", u"⌘1–⌘9"_s, {u"⌘1–⌘9"_s}},
      {"range beside other pieces", u"⇧ ⌘1…⌘9"_s, {u"⇧"_s, u"⌘1…⌘9"_s}},
      {"arrows", u"↑ ↓"_s, {u"↑"_s, u"↓"_s}},
      {"empty", u""_s, {u""_s}},
      {"three spaces", u"   "_s, {u"   "_s}},
      {"glyph with a combining mark stays whole", u"⌘\u0301K"_s, {u"⌘\u0301K"_s}},
      {"emoji after a glyph", u"⌘😀"_s, {u"⌘"_s, u"😀"_s}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keycapTexts(c.shortcut), c.keycaps);
  }
}

// The whole string must be one modifier glyph, so the empty string and the pair ⌘⇧ are both
// refused.
TEST(TabrelKeycapsTest, TheModifierGlyphsAreExactlyFive) {
  for (const QString& glyph : {u"⌘"_s, u"⇧"_s, u"⌥"_s, u"⌃"_s, u"⇪"_s}) {
    EXPECT_TRUE(isKeycapModifierGlyph(glyph)) << glyph.toStdString();
  }
  for (const QString& other : {u"⌫"_s, u"⏎"_s, u"⎋"_s, u"K"_s, u""_s, u"⌘⇧"_s}) {
    EXPECT_FALSE(isKeycapModifierGlyph(other)) << other.toStdString();
  }
}

TEST(TabrelKeycapsTest, SizesAreNamedByTheirCases) {
  EXPECT_EQ(allCases<TabrelKeycapSize>(),
            (std::vector{TabrelKeycapSize::small, TabrelKeycapSize::regular, TabrelKeycapSize::large}));
  EXPECT_EQ(rawValue(TabrelKeycapSize::regular), "regular");
  EXPECT_EQ(fromRawValue<TabrelKeycapSize>("large"), TabrelKeycapSize::large);
}

struct MetricsCase {
  TabrelKeycapSize size;
  TabrelKeycapMetrics metrics;
};

// The last two numbers of each row, such as 19 and 3, are the minimum side and the spacing that
// the row layout test expects.
TEST(TabrelKeycapsTest, MetricsBySize) {
  const MetricsCase cases[] = {
      {TabrelKeycapSize::small, {9.5, 5, 6, 19, 3}},
      {TabrelKeycapSize::regular, {11, 6, 8, 24, 3}},
      {TabrelKeycapSize::large, {17, 14, 16, 48, 8}},
  };
  for (const MetricsCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.size));
    EXPECT_EQ(keycapMetrics(c.size), c.metrics);
  }
}

TEST(TabrelKeycapsTest, FacesAreSemiboldAtTheMetricSizeAndBuiltOnce) {
  // Must come first: there is no primary screen to ask for its resolution until the application
  // exists.
  qml_test::application();
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  for (TabrelKeycapSize size : {TabrelKeycapSize::small, TabrelKeycapSize::regular, TabrelKeycapSize::large}) {
    SCOPED_TRACE(static_cast<int>(size));
    const QFont& font = keycapFont(size);
    EXPECT_EQ(font.weight(), QFont::DemiBold);
    // pixelSize() is -1 for a font set in points, so points are converted at 72 to the inch: at 96
    // dpi, 7.125 points are 9.5 pixels.
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * dpi / 72.0;
    EXPECT_NEAR(pixels, keycapMetrics(size).fontSize, 1e-9);
    // Compares addresses, so a second call has to return the very same font object and not an
    // equal copy.
    EXPECT_EQ(&keycapFont(size), &font);
  }
}

}  // namespace
}  // namespace pellary::ui
