/*
 * Builds TabrelAdaptiveSurface items and checks the background and foreground they show for each
 * pairing of light or dark appearance and surface level. Light rows expect colours from a system
 * palette that the fixture gives to its own AppearanceEnvironment; dark rows expect TabrelPalette
 * colours. Each surface receives that environment as an initial property, so one object steers
 * them all. The last test changes it under an existing surface.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>
#include <QQuickItem>

#include "support/qml_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui {
namespace {

using qml_test::itemNamed;

class TabrelAdaptiveSurfaceTest : public qml_test::QmlFixture {
 protected:
  // The three roles get distinct colours, so a surface that reads the wrong role fails: WindowText
  // is the light foreground, Window the primary background and Base the raised one.
  void SetUp() override {
    QmlFixture::SetUp();
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor("#010203"));
    palette.setColor(QPalette::Window, QColor("#A0A0A0"));
    palette.setColor(QPalette::Base, QColor("#B0B0B0"));
    environment.setSystemPalette(palette);
  }

  // Outlives the QML objects that hold a pointer to it, because the base TearDown clears them
  // before the members of this class are destroyed.
  AppearanceEnvironment environment;
};

struct SurfaceCase {
  const char* name;
  bool dark;
  bool increasedContrast;
  const char* level;
  QColor background;
  QColor foreground;
};

TEST_F(TabrelAdaptiveSurfaceTest, BackgroundAndForegroundByAppearanceAndLevel) {
  // A factor of 112 divides the HSV value by 1.12, so the window grey of 160 becomes about 143.
  const QColor underPage = QColor("#A0A0A0").darker(112);
  const SurfaceCase cases[] = {
      {"dark primary", true, false, "primary", TabrelPalette::surfacePrimary(), TabrelPalette::text()},
      {"dark raised", true, false, "raised", TabrelPalette::surfaceRaised(), TabrelPalette::text()},
      {"dark inset, readable", true, false, "inset", TabrelPalette::surfaceInset(), TabrelPalette::surfacePrimary()},
      {"light primary", false, false, "primary", QColor("#A0A0A0"), QColor("#010203")},
      {"light raised", false, false, "raised", QColor("#B0B0B0"), QColor("#010203")},
      {"light inset", false, false, "inset", underPage, QColor("#010203")},
      {"contrast changes nothing, dark", true, true, "raised", TabrelPalette::surfaceRaised(), TabrelPalette::text()},
      {"contrast changes nothing, light", false, true, "primary", QColor("#A0A0A0"), QColor("#010203")},
  };
  for (const SurfaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    environment.setDark(c.dark);
    environment.setIncreasedContrast(c.increasedContrast);
    QQuickItem* surface = create(QString("TabrelAdaptiveSurface { level: \"%1\" }").arg(c.level),
                                 {{"environment", QVariant::fromValue(&environment)}});
    ASSERT_TRUE(surface);
    EXPECT_EQ(itemNamed(surface, "surfaceBackground")->property("color").value<QColor>(), c.background);
    EXPECT_EQ(surface->property("foreground").value<QColor>(), c.foreground);
  }
}

TEST_F(TabrelAdaptiveSurfaceTest, RedrawsWhenTheAppearanceChangesAndCoversItsContent) {
  environment.setDark(false);
  // The surface puts its content into an inner item, so parent.parent is what reaches the surface
  // and its foreground.
  QQuickItem* surface = create(R"(
    TabrelAdaptiveSurface {
      level: "raised"
      Text { objectName: "content"; text: "Hello"; color: parent.parent.foreground }
    })",
                               {{"environment", QVariant::fromValue(&environment)}});
  ASSERT_TRUE(surface);
  QQuickItem* background = itemNamed(surface, "surfaceBackground");
  QQuickItem* content = itemNamed(surface, "content");
  ASSERT_TRUE(content);
  EXPECT_EQ(background->property("color").value<QColor>(), QColor("#B0B0B0"));
  EXPECT_EQ(content->property("color").value<QColor>(), QColor("#010203"));
  // Nothing is rebuilt after this: the same two items must show the dark colours, so their
  // bindings have to react to the change.
  environment.setDark(true);
  EXPECT_EQ(background->property("color").value<QColor>(), TabrelPalette::surfaceRaised());
  EXPECT_EQ(content->property("color").value<QColor>(), TabrelPalette::text());
  EXPECT_GT(surface->implicitWidth(), 0);
  EXPECT_DOUBLE_EQ(surface->implicitHeight(), content->implicitHeight());
  surface->setSize(QSizeF(surface->implicitWidth(), surface->implicitHeight()));
  EXPECT_EQ(background->size(), surface->size());
}

}  // namespace
}  // namespace pellary::ui
