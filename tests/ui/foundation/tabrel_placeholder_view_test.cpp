/*
 * Builds the placeholder view from one line of QML in each test and finds its symbol, title and
 * shortcut by object name. The tests check what the three show, where they sit when the view has
 * its implicit size, and which colours the texts take from an environment with a palette of its
 * own.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QQuickItem>

#include "support/qml_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/color_from_hex.h"

namespace pellary::ui {
namespace {

using qml_test::accessibleIgnored;
using qml_test::itemNamed;

class TabrelPlaceholderViewTest : public qml_test::QmlFixture {
 protected:
  // Handed to the view by pointer in the colour test only; the other tests create the view without
  // it.
  AppearanceEnvironment environment;
};

TEST_F(TabrelPlaceholderViewTest, SaysReadyAndShowsTheShortcutAsLinuxKeys) {
  QQuickItem* view = create("TabrelPlaceholderView {}");
  ASSERT_TRUE(view);
  QQuickItem* symbol = itemNamed(view, "placeholderSymbol");
  QQuickItem* title = itemNamed(view, "placeholderTitle");
  QQuickItem* shortcut = itemNamed(view, "placeholderShortcut");
  ASSERT_TRUE(symbol && title && shortcut);

  EXPECT_EQ(symbol->property("name").toString(), "list.bullet.rectangle.portrait");
  EXPECT_TRUE(symbol->property("valid").toBool());
  EXPECT_EQ(symbol->property("color").value<QColor>(), colorFromHex("#58D6A9"));
  EXPECT_DOUBLE_EQ(symbol->width(), 36);
  EXPECT_TRUE(accessibleIgnored(symbol));

  EXPECT_EQ(title->property("text").toString(), "Pellary is ready");
  EXPECT_EQ(title->property("font").value<QFont>().weight(), QFont::DemiBold);
  EXPECT_EQ(shortcut->property("text").toString(), "Shift+Alt+Space");
  // The family is asked of the desktop and not written out, since it differs between machines.
  EXPECT_EQ(shortcut->property("font").value<QFont>().family(),
            QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
}

TEST_F(TabrelPlaceholderViewTest, CentresAStackOfThreeWithinItsMinimumAndPadding) {
  QQuickItem* view = create("TabrelPlaceholderView {}");
  ASSERT_TRUE(view);
  // A minimum of 360 by 240 with 64 added each way gives 424 by 304.
  EXPECT_DOUBLE_EQ(view->implicitWidth(), 360 + 64);
  EXPECT_DOUBLE_EQ(view->implicitHeight(), 240 + 64);
  view->setSize(QSizeF(view->implicitWidth(), view->implicitHeight()));
  QQuickItem* symbol = itemNamed(view, "placeholderSymbol");
  QQuickItem* title = itemNamed(view, "placeholderTitle");
  QQuickItem* shortcut = itemNamed(view, "placeholderShortcut");
  // An item's boundingRect is in its own coordinates, so the three boxes are mapped into the view
  // before gaps between them can be measured.
  const QRectF symbolBox = symbol->mapRectToItem(view, symbol->boundingRect());
  const QRectF titleBox = title->mapRectToItem(view, title->boundingRect());
  const QRectF shortcutBox = shortcut->mapRectToItem(view, shortcut->boundingRect());
  EXPECT_DOUBLE_EQ(titleBox.top() - symbolBox.bottom(), 16);
  EXPECT_DOUBLE_EQ(shortcutBox.top() - titleBox.bottom(), 16);
  // Half a pixel of slack allows for positions rounded to whole pixels.
  for (const QRectF& box : {symbolBox, titleBox, shortcutBox}) EXPECT_NEAR(box.center().x(), view->width() / 2, 0.5);
  // The stack is centred as a whole: its middle is halfway between the symbol's top and the
  // shortcut's bottom.
  EXPECT_NEAR((symbolBox.top() + shortcutBox.bottom()) / 2, view->height() / 2, 0.5);
}

TEST_F(TabrelPlaceholderViewTest, TextsUseTheDesktopLabelColours) {
  QPalette palette;
  palette.setColor(QPalette::WindowText, QColor("#E0E0E0"));
  // Set before the view is created, so the texts have this palette from their first binding.
  environment.setSystemPalette(palette);
  QQuickItem* view = create("TabrelPlaceholderView {}", {{"environment", QVariant::fromValue(&environment)}});
  ASSERT_TRUE(view);
  EXPECT_EQ(itemNamed(view, "placeholderTitle")->property("color").value<QColor>(), QColor("#E0E0E0"));
  // rgba() compares eight bits a channel, alpha included; QColor's own equality also looks at
  // finer precision and at how the colour was specified.
  EXPECT_EQ(itemNamed(view, "placeholderShortcut")->property("color").value<QColor>().rgba(),
            environment.secondaryLabelColor().rgba());
}

}  // namespace
}  // namespace pellary::ui
