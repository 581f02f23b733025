/*
 * Checks that QML sees the same colours, fonts, tokens, keycap texts and appearance as C++ does.
 * evaluate puts an expression into a throwaway Item and returns the value it got, which the tests
 * compare with the C++ call or a literal. The last two tests change the shared
 * AppearanceEnvironment, which outlives them, and look at the effect from QML.
 */
#include "ui/foundation/foundation_singletons.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFont>
#include <QQmlComponent>

#include "support/qml_fixture.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/design_tokens.h"
#include "ui/foundation/tabrel_keycaps.h"
#include "ui/foundation/tabrel_palette.h"
#include "ui/foundation/tabrel_palette_levels.h"
#include "ui/foundation/tabrel_typography.h"

namespace pellary::ui {
namespace {

using namespace Qt::StringLiterals;

// QML reads the same values as C++, through the singletons.
class FoundationSingletonsTest : public qml_test::QmlFixture {
 protected:
  // The expression is pasted into QML source as a binding, so it must be valid there, quotes
  // included. If no item comes back, the result is an invalid QVariant, which converts to an empty
  // or zero value.
  QVariant evaluate(const QString& expression) {
    QQuickItem* item = create(u"Item { property var value: "_s + expression + u" }"_s);
    return item ? item->property("value") : QVariant();
  }
};

TEST_F(FoundationSingletonsTest, PaletteTypographyAndTokens) {
  EXPECT_EQ(evaluate("TabrelPalette.accent").value<QColor>(), TabrelPalette::accent());
  EXPECT_EQ(evaluate("TabrelPalette.neutralFill").value<QColor>(), TabrelPalette::neutralFill());
  // The QML function must follow the same rules as colorFromHex: extra hashes are dropped, while
  // the leading space in the next line makes the text unreadable and gives black.
  EXPECT_EQ(evaluate("TabrelPalette.colorFromHex(\"##38C794\")").value<QColor>(), TabrelPalette::accent());
  EXPECT_EQ(evaluate("TabrelPalette.colorFromHex(\" 38C794\")").value<QColor>(), QColor(Qt::black));
  EXPECT_EQ(evaluate("TabrelTypography.monoCaption").value<QFont>(), TabrelTypography::monoCaption());
  EXPECT_EQ(evaluate("TabrelTypography.display").value<QFont>(), TabrelTypography::display());
  EXPECT_EQ(evaluate("DesignTokens.color.accentStrong").toString(), "#2FBF8B");
  EXPECT_EQ(evaluate("DesignTokens.font.mono").toString(), "SFMono-Regular, SF Mono, ui-monospace, monospace");
  EXPECT_DOUBLE_EQ(evaluate("DesignTokens.space.s9").toDouble(), DesignTokens::Space::s9);
  EXPECT_DOUBLE_EQ(evaluate("DesignTokens.radius.pill").toDouble(), 999);
  EXPECT_DOUBLE_EQ(evaluate("DesignTokens.motion.slowMilliseconds").toDouble(), 320);
}

TEST_F(FoundationSingletonsTest, KeycapsIconsAndMotion) {
  EXPECT_EQ(evaluate(uR"(TabrelKeycaps.keycapTexts("⇧⌥Space"))"_s).toStringList(),
            (QStringList{u"⇧"_s, u"⌥"_s, u"Space"_s}));
  // The second argument decides what the command symbol becomes: Ctrl for "window", but Super for
  // "globalHotkey" in the next check.
  EXPECT_EQ(evaluate(uR"(TabrelKeycaps.displayTexts("⌘1", "window"))"_s).toStringList(), (QStringList{"Ctrl", "1"}));
  EXPECT_EQ(evaluate(uR"(TabrelKeycaps.joinedKeyNames("⌘⇧⌥Space", "globalHotkey"))"_s).toString(),
            "Super+Shift+Alt+Space");
  EXPECT_EQ(evaluate(uR"(TabrelKeycaps.displayText("⌘3", "window"))"_s).toString(), "Ctrl+3");
  EXPECT_DOUBLE_EQ(evaluate(R"(TabrelKeycaps.metrics("large").minimumSize)").toDouble(), 48);
  EXPECT_DOUBLE_EQ(evaluate(R"(TabrelKeycaps.metrics("small").fontSize)").toDouble(), 9.5);
  // QML passes the size as a string, which has to lead to the same font as the C++ enum value.
  EXPECT_EQ(evaluate(R"(TabrelKeycaps.font("regular"))").value<QFont>(), keycapFont(TabrelKeycapSize::regular));

  EXPECT_EQ(evaluate("TabrelIcons.allCases").toStringList(),
            (QStringList{"clipboard", "emptyTabrel", "noResults", "loading", "warning", "encrypted", "sync", "offline",
                         "success"}));
  EXPECT_EQ(evaluate(R"(TabrelIcons.symbolName("offline"))").toString(), "wifi.slash");
  EXPECT_EQ(evaluate(R"(TabrelIcons.accessibilityLabel("success"))").toString(), "Complete");

  const QVariantMap reduced = evaluate("TabrelMotion.profile(true)").toMap();
  EXPECT_EQ(reduced.value("reducesMotion").toBool(), true);
  EXPECT_DOUBLE_EQ(reduced.value("duration").toDouble(), 0.12);
  // A scale of exactly 1 means that nothing grows on insertion when motion is reduced; the normal
  // profile starts at 0.985.
  EXPECT_DOUBLE_EQ(reduced.value("insertionScale").toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(evaluate("TabrelMotion.profile(false).insertionScale").toDouble(), 0.985);
}

TEST_F(FoundationSingletonsTest, AppearanceIsTheApplicationsSharedEnvironment) {
  AppearanceEnvironment* shared = AppearanceEnvironment::shared();
  // Compares pointers: QML must hand out the very object that C++ uses, not a second environment.
  EXPECT_EQ(evaluate("Appearance").value<QObject*>(), shared);
  // evaluate makes a new item at each call, so this proves that the value is read correctly, not
  // that an existing binding updates.
  shared->setDark(true);
  EXPECT_EQ(evaluate("Appearance.mode").toString(), "dark");
  shared->setDark(false);
  EXPECT_EQ(evaluate("Appearance.mode").toString(), "light");
  EXPECT_EQ(evaluate("Appearance.contrast").toString(), "standard");
  EXPECT_DOUBLE_EQ(evaluate("Appearance.separatorOpacity").toDouble(), 0.72);
  // The engine does not own it: it outlives every engine.
  engine().collectGarbage();
  EXPECT_EQ(AppearanceEnvironment::shared(), shared);
}

TEST_F(FoundationSingletonsTest, PaletteBindingsFollowTheSharedLookLive) {
  AppearanceEnvironment* shared = AppearanceEnvironment::shared();
  shared->setTheme(TabrelTheme::light);
  // One item lives through all the steps, so its bindings have to update themselves when the look
  // changes. The theme is set to light first, because an earlier test may have left another one.
  QQuickItem* item =
      create("Item { property color surface: TabrelPalette.surfacePrimary; property color text: TabrelPalette.text }");
  ASSERT_NE(item, nullptr);
  const TabrelPaletteLevels& dark = TabrelPaletteLevels::forMode(TabrelAppearanceMode::dark);
  struct Step {
    const char* name;
    TabrelTheme theme;
    bool desktopDark;
    QColor surface, text;
  };
  // The first two rows give the desktop the opposite look, to show that an explicit theme wins
  // over it; in the system rows the desktop decides. The expected light colours are read here
  // once, before the loop changes the theme.
  const Step steps[] = {
      {"light", TabrelTheme::light, true, TabrelPalette::surfacePrimary(), TabrelPalette::text()},
      {"dark", TabrelTheme::dark, false, dark.surfacePrimary, dark.text},
      {"system on a light desktop", TabrelTheme::system, false, TabrelPalette::surfacePrimary(), TabrelPalette::text()},
      {"system, the desktop turns dark", TabrelTheme::system, true, dark.surfacePrimary, dark.text},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    shared->setTheme(step.theme);
    shared->setDesktopDark(step.desktopDark);
    // Read straight after the setters without waiting: change signals on the same thread update
    // the bindings before the setter returns.
    EXPECT_EQ(item->property("surface").value<QColor>(), step.surface);
    EXPECT_EQ(item->property("text").value<QColor>(), step.text);
  }
  // Puts the shared environment back to a light desktop and theme, since the last step leaves it
  // dark for whatever runs next.
  shared->setDesktopDark(false);
  shared->setTheme(TabrelTheme::light);
}

}  // namespace
}  // namespace pellary::ui
