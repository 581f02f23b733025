/*
 * Builds TabrelKeycapRow and TabrelKeycap items and reads back what they draw and announce. A row
 * splits its shortcut into pieces, turns modifier and key glyphs into key names that can depend on
 * keyContext, and shows a keycap for each key; a keycap on its own draws its text unchanged.
 * Fonts, padding and corner radius are compared with keycapMetrics and keycapFont, so the QML and
 * C++ sides have to agree.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QQmlError>
#include <QQuickItem>

#include "support/qml_fixture.h"
#include "ui/foundation/tabrel_keycaps.h"
#include "ui/foundation/tabrel_palette.h"

namespace pellary::ui {
namespace {

using namespace Qt::StringLiterals;
using qml_test::accessibleIgnored;
using qml_test::accessibleName;
using qml_test::itemNamed;
using qml_test::itemsNamed;

class TabrelKeycapRowTest : public qml_test::QmlFixture {
 protected:
  // Collects the texts in item-tree order, which is the order the expected lists use. Separators
  // carry another object name and are left out. Each keycap must hold exactly one keycapText,
  // because itemNamed returns null for none or several.
  QStringList texts(QQuickItem* row) {
    QStringList out;
    for (QQuickItem* keycap : itemsNamed(row, "keycap"))
      out.append(itemNamed(keycap, "keycapText")->property("text").toString());
    return out;
  }
};

// One shortcut with the texts on its caps and the single name announced for the whole row.
struct RowCase {
  const char* name;
  QString qml;
  QStringList keycaps;
  QString accessibleName;
};

// The context decides what ⌘ means: ⌘1 reads Ctrl+1 by default and Super+1 as a globalHotkey. The
// accessible name joins the key names with plus signs unless a description is set. A description
// is used as written, glyphs included, while the caps still show key names. An empty one counts as
// set too, so ⇧K is then announced as an empty string and not as Shift+K.
TEST_F(TabrelKeycapRowTest, KeycapsShowLinuxKeyNamesAndTheRowReadsAsOne) {
  const RowCase cases[] = {
      {"global search shortcut",
       uR"(TabrelKeycapRow { shortcut: "⇧⌥Space"; keyContext: "globalHotkey" })"_s,
       {u"Shift"_s, u"Alt"_s, u"Space"_s},
       u"Shift+Alt+Space"_s},
      {"command in a window", uR"(TabrelKeycapRow { shortcut: "⌘1" })"_s, {u"Ctrl"_s, u"1"_s}, u"Ctrl+1"_s},
      {"command as a global hotkey",
       uR"(TabrelKeycapRow { shortcut: "⌘1"; keyContext: "globalHotkey" })"_s,
       {u"Super"_s, u"1"_s},
       u"Super+1"_s},
      {"spaced glyphs",
       uR"(TabrelKeycapRow { shortcut: "⌘ ⇧ K" })"_s,
       {u"Ctrl"_s, u"Shift"_s, u"K"_s},
       u"Ctrl+Shift+K"_s},
      {"a word", uR"(TabrelKeycapRow { shortcut: "Return" })"_s, {u"Return"_s}, u"Return"_s},
      {"erase", uR"(TabrelKeycapRow { shortcut: "⌘⌫" })"_s, {u"Ctrl"_s, u"Backspace"_s}, u"Ctrl+Backspace"_s},
      {"empty still draws one keycap", uR"(TabrelKeycapRow { shortcut: "" })"_s, {u""_s}, u""_s},
      {"description wins",
       uR"(TabrelKeycapRow { shortcut: "⇧⌥Space"; accessibilityDescription: "Opens with ⇧⌥Space" })"_s,
       {u"Shift"_s, u"Alt"_s, u"Space"_s},
       u"Opens with ⇧⌥Space"_s},
      {"an empty description is still a description",
       uR"(TabrelKeycapRow { shortcut: "⇧K"; accessibilityDescription: "" })"_s,
       {u"Shift"_s, u"K"_s},
       u""_s},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    QQuickItem* row = create(c.qml);
    ASSERT_TRUE(row);
    EXPECT_EQ(texts(row), c.keycaps);
    EXPECT_EQ(accessibleName(row), c.accessibleName);
    EXPECT_FALSE(accessibleIgnored(row));
    // The row speaks for its caps; if they were announced as well, each key would be read twice.
    for (QQuickItem* keycap : itemsNamed(row, "keycap")) EXPECT_TRUE(accessibleIgnored(keycap));
  }
}

TEST_F(TabrelKeycapRowTest, TheDotBetweenTwoShortcutsIsASeparatorNotAKey) {
  QQuickItem* row = create(uR"(TabrelKeycapRow { shortcut: "⌦ · ⌘D" })"_s);
  ASSERT_TRUE(row);
  // The input yields three caps and one separator: ⌦ becomes Delete, the dot stands between the
  // shortcuts, and ⌘D splits into Ctrl and D.
  EXPECT_EQ(texts(row), (QStringList{u"Delete"_s, u"Ctrl"_s, u"D"_s}));
  const QList<QQuickItem*> separators = itemsNamed(row, "keycapSeparator");
  ASSERT_EQ(separators.size(), 1);
  EXPECT_EQ(separators.front()->property("text").toString(), u"·"_s);
  // The separator contains the same background part as a cap, only hidden, so the test asks for
  // its visibility and not for its absence.
  EXPECT_FALSE(itemNamed(separators.front(), "keycapBackground")->isVisible()) << "no cap round the dot";
}

// Holds each size twice: as the string that QML takes and as the enum case needed to look up its
// metrics.
struct LayoutCase {
  const char* size;
  TabrelKeycapSize value;
  double minimum;
  double spacing;
};

TEST_F(TabrelKeycapRowTest, KeycapsAreAtLeastTheirMinimumAndSpacedBySize) {
  const LayoutCase cases[] = {
      {"small", TabrelKeycapSize::small, 19, 3},
      {"regular", TabrelKeycapSize::regular, 24, 3},
      {"large", TabrelKeycapSize::large, 48, 8},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.size);
    QQuickItem* row = create(QString(R"(TabrelKeycapRow { shortcut: "⇧⌥Space"; size: "%1" })").arg(c.size));
    ASSERT_TRUE(row);
    const QList<QQuickItem*> keycaps = itemsNamed(row, "keycap");
    ASSERT_EQ(keycaps.size(), 3);
    for (qsizetype i = 0; i < keycaps.size(); ++i) {
      QQuickItem* keycap = keycaps[i];
      EXPECT_GE(keycap->width(), c.minimum);
      EXPECT_GE(keycap->height(), c.minimum);
      EXPECT_EQ(keycap->property("size").toString(), c.size);
      EXPECT_FALSE(keycap->property("isOnAccent").toBool());
      // Vertically centred in the row.
      EXPECT_DOUBLE_EQ(keycap->y() + keycap->height() / 2, row->height() / 2);
      // Each cap starts where the one before it ends, plus the spacing. The first has no neighbour
      // to measure from.
      if (i > 0) {
        EXPECT_DOUBLE_EQ(keycap->x(), keycaps[i - 1]->x() + keycaps[i - 1]->width() + c.spacing);
      }
    }
    // "Space" needs more than the minimum: the cap grows with its text.
    QQuickItem* label = itemNamed(keycaps[2], "keycapText");
    const double padding = keycapMetrics(c.value).horizontalPadding;
    // The cap is as wide as its text plus padding on both sides, but no narrower than the minimum.
    // At the regular size, with padding 8 and minimum 24, a label 20 wide gives 36, while one 6
    // wide would give 22 and is raised to 24.
    EXPECT_DOUBLE_EQ(keycaps[2]->width(), std::max(c.minimum, label->implicitWidth() + 2 * padding));
  }
}

// A wrong name must be reported as an engine warning while the row still builds; if building
// failed, create() would fail the test itself.
TEST_F(TabrelKeycapRowTest, AnUnknownSizeOrContextIsAQmlErrorThatNamesIt) {
  QStringList warnings;
  // The warnings are expected here, so they are kept off standard error and collected through the
  // signal instead.
  engine().setOutputWarningsToStandardError(false);
  QObject::connect(&engine(), &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& errors) {
    for (const QQmlError& error : errors) warnings.append(error.toString());
  });
  create(uR"(TabrelKeycapRow { shortcut: "⇧K"; size: "huge" })"_s);
  create(uR"(TabrelKeycapRow { shortcut: "⇧K"; keyContext: "global" })"_s);
  // Searches the joined text, so neither the number of messages nor their order matters, only that
  // the bad value and its enum are named.
  EXPECT_TRUE(warnings.join('\n').contains(u"\"huge\" is no case of TabrelKeycapSize"_s))
      << warnings.join('\n').toStdString();
  EXPECT_TRUE(warnings.join('\n').contains(u"\"global\" is no case of KeyNameContext"_s))
      << warnings.join('\n').toStdString();
}

class TabrelKeycapTest : public qml_test::QmlFixture {};

// A keycap on its own does not translate glyphs: ⌘ stays ⌘, where a row would show Ctrl. The long
// label may be neither cut nor wrapped, so the cap has to widen.
TEST_F(TabrelKeycapTest, DrawsItsTextVerbatimInTheSizeFace) {
  QQuickItem* keycap = create(uR"(TabrelKeycap { text: "⌘ and a long label"; size: "large" })"_s);
  ASSERT_TRUE(keycap);
  QQuickItem* label = itemNamed(keycap, "keycapText");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->property("text").toString(), u"⌘ and a long label"_s);
  EXPECT_EQ(label->property("font").value<QFont>(), keycapFont(TabrelKeycapSize::large));
  EXPECT_EQ(label->property("elide").toInt(), static_cast<int>(Qt::ElideNone));
  EXPECT_EQ(label->property("wrapMode").toInt(), 0);  // Text.NoWrap
  // 16 is the horizontal padding of the large size, so the cap is 32 wider than its label.
  EXPECT_DOUBLE_EQ(keycap->implicitWidth(), label->implicitWidth() + 2 * 16);
  EXPECT_TRUE(accessibleIgnored(keycap));
}

struct ColourCase {
  bool onAccent;
  bool increasedContrast;
  QColor text, fill, outline;
  double outlineWidth;
};

// Works on its own copy, so the colour passed in keeps its alpha.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// The accent flag selects all three colours, and contrast changes only the outline width, from
// 0.75 to 1.0.
TEST_F(TabrelKeycapTest, ColoursFollowTheAccentAndOutlineTheContrast) {
  const ColourCase cases[] = {
      {false, false, TabrelPalette::mutedText(), TabrelPalette::neutralFill(), TabrelPalette::line(), 0.75},
      {false, true, TabrelPalette::mutedText(), TabrelPalette::neutralFill(), TabrelPalette::line(), 1.0},
      {true, false, TabrelPalette::surfaceInset(), withAlpha(TabrelPalette::surfaceInset(), 0.12),
       withAlpha(TabrelPalette::surfaceInset(), 0.34), 0.75},
      {true, true, TabrelPalette::surfaceInset(), withAlpha(TabrelPalette::surfaceInset(), 0.12),
       withAlpha(TabrelPalette::surfaceInset(), 0.34), 1.0},
  };
  for (const ColourCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "on accent " << c.onAccent << ", increased contrast " << c.increasedContrast);
    QQuickItem* keycap = create(QString(R"(TabrelKeycap { text: "K"; isOnAccent: %1;
                                           environment: AppearanceEnvironment { increasedContrast: %2 } })")
                                    .arg(qml_test::qml(c.onAccent))
                                    .arg(qml_test::qml(c.increasedContrast)));
    ASSERT_TRUE(keycap);
    QQuickItem* background = itemNamed(keycap, "keycapBackground");
    QObject* border = background->property("border").value<QObject*>();
    EXPECT_EQ(itemNamed(keycap, "keycapText")->property("color").value<QColor>(), c.text);
    const QColor fill = background->property("color").value<QColor>();
    // rgb() disregards alpha, so the colour has to match exactly and the alpha is compared on its
    // own. The tolerance leaves room for rounding: 0.12 held in eight bits would be 31/255, about
    // 0.1216.
    EXPECT_EQ(fill.rgb(), c.fill.rgb());
    EXPECT_NEAR(fill.alphaF(), c.fill.alphaF(), 0.01);
    const QColor outline = border->property("color").value<QColor>();
    EXPECT_EQ(outline.rgb(), c.outline.rgb());
    EXPECT_NEAR(outline.alphaF(), c.outline.alphaF(), 0.01);
    EXPECT_DOUBLE_EQ(border->property("width").toDouble(), c.outlineWidth);
    // The snippet names no size, so this also shows that a keycap defaults to regular.
    EXPECT_DOUBLE_EQ(background->property("radius").toDouble(), keycapMetrics(TabrelKeycapSize::regular).cornerRadius);
  }
}

}  // namespace
}  // namespace pellary::ui
