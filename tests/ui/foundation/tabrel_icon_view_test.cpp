/*
 * Builds TabrelIconView items, each with an AppearanceEnvironment of its own, and inspects the
 * parts named symbol and badge. The tests cover the drawing and spoken label of each icon, the
 * frame around the symbol, the badge that marks a warning without relying on colour, and the
 * symbol's colour. The geometry tests first give the view its implicit size, since centring is
 * measured against that frame.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>

#include "support/qml_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/color_from_hex.h"
#include "ui/foundation/tabrel_icon.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui {
namespace {

using qml_test::accessibleIgnored;
using qml_test::accessibleName;
using qml_test::itemNamed;

class TabrelIconViewTest : public qml_test::QmlFixture {
 protected:
  // Both arguments are pasted in as QML source, with semicolons between several properties. An
  // empty environment leaves the AppearanceEnvironment at its defaults. The two-argument arg()
  // fills both places in one pass, so a percent sign inside the properties is not taken for a
  // placeholder.
  QQuickItem* icon(const QString& properties, const QString& environment = {}) {
    return create(
        QString("TabrelIconView { %1; environment: AppearanceEnvironment { %2 } }").arg(properties, environment));
  }
};

// Walks the table itself, so an icon added there without a drawing fails here with no change to
// the test.
TEST_F(TabrelIconViewTest, EveryIconDrawsItsBundledSymbolAndIsAnnouncedByLabel) {
  for (const TabrelIconEntry& entry : tabrelIcons) {
    SCOPED_TRACE(entry.symbolName.data());
    QQuickItem* view =
        icon(QString("icon: \"%1\"; size: 16; isWarning: false").arg(QString::fromLatin1(entry.rawValue)));
    ASSERT_TRUE(view);
    QQuickItem* symbol = itemNamed(view, "symbol");
    ASSERT_TRUE(symbol);
    EXPECT_EQ(symbol->property("name").toString(), symbolName(entry.icon));
    EXPECT_TRUE(symbol->property("valid").toBool()) << "no drawing for " << entry.symbolName;
    EXPECT_EQ(accessibleName(view), accessibilityLabel(entry.icon));
    // Only the view carries the label; the symbol inside stays out of the accessibility tree so
    // that the icon is not announced twice.
    EXPECT_TRUE(accessibleIgnored(symbol));
  }
}

// The frame is the larger of the requested size and 24, and it is square.
struct SizeCase {
  double size;
  double frame;
};

TEST_F(TabrelIconViewTest, OccupiesAtLeastTwentyFourSquareWithTheSymbolCentred) {
  const SizeCase cases[] = {{16, 24}, {24, 24}, {40, 40}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    QQuickItem* view = icon(QString("icon: \"success\"; size: %1; isWarning: false").arg(c.size));
    ASSERT_TRUE(view);
    EXPECT_DOUBLE_EQ(view->implicitWidth(), c.frame);
    EXPECT_DOUBLE_EQ(view->implicitHeight(), c.frame);
    view->setSize(QSizeF(view->implicitWidth(), view->implicitHeight()));
    QQuickItem* symbol = itemNamed(view, "symbol");
    EXPECT_DOUBLE_EQ(symbol->width(), c.size);
    EXPECT_DOUBLE_EQ(symbol->height(), c.size);
    // For size 16 in a frame of 24 the symbol has to start at 4, because 4 + 8 is 12, half the
    // frame.
    EXPECT_DOUBLE_EQ(symbol->x() + symbol->width() / 2, c.frame / 2);
    EXPECT_DOUBLE_EQ(symbol->y() + symbol->height() / 2, c.frame / 2);
  }
}

struct BadgeCase {
  bool differentiate;
  bool warning;
  bool badge;
};

// Covers all four combinations: the badge shows only if both flags are set. The item exists in
// each case and merely changes visibility, which is why it can be looked up even when hidden.
TEST_F(TabrelIconViewTest, OnlyAWarningWithoutColourWearsTheBadge) {
  const BadgeCase cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  for (const BadgeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "differentiate " << c.differentiate << ", warning " << c.warning);
    QQuickItem* view = icon(QString("icon: \"warning\"; size: 16; isWarning: %1").arg(qml_test::qml(c.warning)),
                            QString("differentiateWithoutColor: %1").arg(qml_test::qml(c.differentiate)));
    ASSERT_TRUE(view);
    QQuickItem* badge = itemNamed(view, "badge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->isVisible(), c.badge);
    EXPECT_TRUE(accessibleIgnored(badge));
  }
}

struct BadgeLineCase {
  const char* environment;
  double lineWidth;
  QColor colour;
};

TEST_F(TabrelIconViewTest, TheBadgeCirclesTheFrameSixBeyondItsEdges) {
  // Drops any application palette set earlier. It has to come before the table, whose first row
  // reads WindowText from the palette.
  QGuiApplication::setPalette(QPalette());
  const BadgeLineCase cases[] = {
      {"dark: false", 0.5, QGuiApplication::palette().color(QPalette::WindowText)},
      {"dark: true", 0.5, TabrelPalette::text()},
      {"dark: true; increasedContrast: true", 1.0, TabrelPalette::text()},
  };
  for (const BadgeLineCase& c : cases) {
    SCOPED_TRACE(c.environment);
    QQuickItem* view = icon("icon: \"warning\"; size: 16; isWarning: true",
                            QString("differentiateWithoutColor: true; %1").arg(c.environment));
    ASSERT_TRUE(view);
    view->setSize(QSizeF(view->implicitWidth(), view->implicitHeight()));
    QQuickItem* badge = itemNamed(view, "badge");
    QObject* border = badge->property("border").value<QObject*>();
    EXPECT_DOUBLE_EQ(border->property("width").toDouble(), c.lineWidth);
    EXPECT_EQ(border->property("color").value<QColor>(), c.colour);
    // The line's centre runs on a circle of diameter 24 + 12 around the frame's centre.
    EXPECT_DOUBLE_EQ(badge->width(), 36 + c.lineWidth);
    // A Rectangle draws its border inside its bounds, which costs half a line width on each side.
    // With a line of 0.5 the item is 36.5 wide, and the middle of the line runs on a diameter of
    // 36.5 - 0.5 = 36.
    EXPECT_DOUBLE_EQ(badge->height(), 36 + c.lineWidth);
    EXPECT_DOUBLE_EQ(badge->property("radius").toDouble(), badge->width() / 2);
    // The frame is 24 wide, so its centre is at 12 and the badge starts outside it: 12 - 36.5 / 2
    // = -6.25 for the thin line.
    EXPECT_DOUBLE_EQ(badge->x() + badge->width() / 2, 12);
    EXPECT_DOUBLE_EQ(badge->y() + badge->height() / 2, 12);
  }
}

struct ColourCase {
  const char* name;
  bool warning;
  const char* environment;
  QColor colour;
};

// A warning's colour depends on the appearance, and in the dark rows increased contrast leaves it
// alone. Other symbols keep the accent in light and dark and change only with increased contrast.
TEST_F(TabrelIconViewTest, SymbolColourByWarningAppearanceAndContrast) {
  const ColourCase cases[] = {
      {"warning, light", true, "dark: false", AppearanceEnvironment::systemOrangeColor()},
      {"warning, dark", true, "dark: true", TabrelPalette::warning()},
      {"warning, dark, increased contrast", true, "dark: true; increasedContrast: true", TabrelPalette::warning()},
      {"state, standard contrast", false, "dark: false", TabrelPalette::accent()},
      {"state, dark", false, "dark: true", TabrelPalette::accent()},
      {"state, increased contrast", false, "increasedContrast: true", colorFromHex("#2FBF8B")},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(c.name);
    QQuickItem* view =
        icon(QString("icon: \"sync\"; size: 20; isWarning: %1").arg(qml_test::qml(c.warning)), c.environment);
    ASSERT_TRUE(view);
    EXPECT_EQ(itemNamed(view, "symbol")->property("color").value<QColor>(), c.colour);
  }
}

}  // namespace
}  // namespace pellary::ui
