/*
 * Builds TabrelCard items and checks their outline width, colours, painting order and size through
 * the parts named cardFill and cardOutline. The width test gives each card its own environment.
 * The last test instead changes the shared environment that a card uses when it is given none, and
 * sets it back afterwards.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QQuickItem>

#include "support/qml_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui {
namespace {

using qml_test::itemNamed;

class TabrelCardTest : public qml_test::QmlFixture {};

struct OutlineCase {
  bool emphasized;
  bool increasedContrast;
  double width;
};

// Contrast alone changes nothing: a plain card keeps 1.0. It counts only together with emphasis,
// where it raises 1.5 to 2.0.
TEST_F(TabrelCardTest, OutlineWidthFollowsEmphasisAndContrast) {
  const OutlineCase cases[] = {
      {false, false, 1.0},
      {false, true, 1.0},
      {true, false, 1.5},
      {true, true, 2.0},
  };
  for (const OutlineCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "emphasized " << c.emphasized << ", increased contrast "
                                      << c.increasedContrast);
    QQuickItem* card = create(QString("TabrelCard { isEmphasized: %1; environment: AppearanceEnvironment { "
                                      "increasedContrast: %2 } }")
                                  .arg(qml_test::qml(c.emphasized))
                                  .arg(qml_test::qml(c.increasedContrast)));
    ASSERT_TRUE(card);
    QQuickItem* outline = itemNamed(card, "cardOutline");
    ASSERT_TRUE(outline);
    // A Rectangle's border is a grouped property, so C++ reads it as an object first and then asks
    // that object for its width.
    EXPECT_DOUBLE_EQ(outline->property("border").value<QObject*>()->property("width").toDouble(), c.width);
  }
}

TEST_F(TabrelCardTest, FillsBehindAndOutlinesInFrontOfItsContent) {
  QQuickItem* card = create(R"(
    TabrelCard {
      fill: "#112233"; stroke: "#445566"; radius: 9
      Rectangle { objectName: "content"; width: 120; height: 40 }
    })");
  ASSERT_TRUE(card);
  QQuickItem* fill = itemNamed(card, "cardFill");
  QQuickItem* outline = itemNamed(card, "cardOutline");
  QQuickItem* content = itemNamed(card, "content");
  ASSERT_TRUE(fill && outline && content);

  EXPECT_EQ(fill->property("color").value<QColor>(), QColor("#112233"));
  EXPECT_DOUBLE_EQ(fill->property("radius").toDouble(), 9);
  // The outline lies on top of the content, so its interior has to be fully transparent or it
  // would hide the card.
  EXPECT_EQ(outline->property("color").value<QColor>().alpha(), 0);
  EXPECT_EQ(outline->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("#445566"));
  EXPECT_DOUBLE_EQ(outline->property("radius").toDouble(), 9);
  // Painting order: fill, then the content, then the outline.
  const QList<QQuickItem*> layers = card->childItems();
  // Qt Quick paints siblings of equal z in childItems() order, so an index here stands for depth.
  ASSERT_EQ(layers.size(), 3);
  EXPECT_EQ(layers[0], fill);
  EXPECT_EQ(content->parentItem(), layers[1]);
  EXPECT_EQ(layers[2], outline);
  // Sized by its content; both layers cover the card.
  EXPECT_DOUBLE_EQ(card->implicitWidth(), 120);
  EXPECT_DOUBLE_EQ(card->implicitHeight(), 40);
  card->setSize(QSizeF(card->implicitWidth(), card->implicitHeight()));
  EXPECT_EQ(fill->size(), card->size());
  EXPECT_EQ(outline->size(), card->size());
}

TEST_F(TabrelCardTest, ReadsTheSharedEnvironmentByDefault) {
  AppearanceEnvironment* shared = AppearanceEnvironment::shared();
  // Set explicitly, because the shared object keeps its state from one test to the next within a
  // process.
  shared->setIncreasedContrast(false);
  QQuickItem* card = create("TabrelCard { isEmphasized: true }");
  ASSERT_TRUE(card);
  QObject* border = itemNamed(card, "cardOutline")->property("border").value<QObject*>();
  EXPECT_DOUBLE_EQ(border->property("width").toDouble(), 1.5);
  // The border object was fetched before this change, so the new width must arrive through a live
  // binding.
  shared->setIncreasedContrast(true);
  EXPECT_DOUBLE_EQ(border->property("width").toDouble(), 2.0);
  // No fatal assertion stands between raising and lowering the contrast, so a failed check above
  // cannot skip this reset.
  shared->setIncreasedContrast(false);
  // The defaults are the raised surface and the line colour.
  EXPECT_EQ(itemNamed(card, "cardFill")->property("color").value<QColor>(), TabrelPalette::surfaceRaised());
  EXPECT_EQ(border->property("color").value<QColor>(), TabrelPalette::line());
}

}  // namespace
}  // namespace pellary::ui
