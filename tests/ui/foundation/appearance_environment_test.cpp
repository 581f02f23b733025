/*
 * Checks how an AppearanceEnvironment turns a theme name, the desktop's scheme, a palette and the
 * accessibility settings into a look, a set of colours and change signals. Tests set inputs
 * through the setters, read the result back through the getters, and use ChangeCount where the
 * number of signals matters. Tables cover the combinations of theme and desktop, and of look and
 * palette. The last test works on the fixed dark colour levels alone and holds each text and
 * background pair to a contrast floor.
 */
#include "ui/foundation/appearance_environment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include "support/gui_application.h"

namespace pellary::ui {
namespace {

// How often the environment said it changed.
struct ChangeCount {
  // The lambda keeps this object's address and the connection names no receiver that would end it.
  // A ChangeCount must therefore stay where it was built, and its environment must not emit once
  // it is gone. Signals sent before construction are not counted.
  explicit ChangeCount(AppearanceEnvironment& environment) {
    QObject::connect(&environment, &AppearanceEnvironment::changed, [this] { ++count; });
  }
  int count = 0;
};

class AppearanceEnvironmentTest : public ::testing::Test {
 protected:
  // The palette calls in these tests need a GUI application object to exist first.
  void SetUp() override { qml_test::application(); }
};

TEST_F(AppearanceEnvironmentTest, AFreshEnvironmentIsLightStandardAndColourful) {
  AppearanceEnvironment environment;
  EXPECT_FALSE(environment.dark());
  EXPECT_FALSE(environment.increasedContrast());
  EXPECT_FALSE(environment.reduceMotion());
  EXPECT_FALSE(environment.differentiateWithoutColor());
  EXPECT_EQ(environment.profile(), TabrelAppearanceProfile(TabrelAppearanceMode::light, TabrelContrastLevel::standard));
}

TEST_F(AppearanceEnvironmentTest, TheFourSettingsDriveTheProfilesAndNotifyOnlyOnChange) {
  AppearanceEnvironment environment;
  ChangeCount changes(environment);
  environment.setDark(true);
  environment.setIncreasedContrast(true);
  environment.setReduceMotion(true);
  environment.setDifferentiateWithoutColor(true);
  // One signal for each of the four setters. Setting dark to the value it already has, just below,
  // must leave the count at 4.
  EXPECT_EQ(changes.count, 4);
  environment.setDark(true);
  EXPECT_EQ(changes.count, 4);

  EXPECT_EQ(environment.mode(), TabrelAppearanceMode::dark);
  EXPECT_EQ(environment.modeName(), "dark");
  EXPECT_EQ(environment.contrastName(), "increased");
  EXPECT_EQ(environment.contrast(), TabrelContrastLevel::increased);
  EXPECT_EQ(environment.profile(), TabrelAppearanceProfile(TabrelAppearanceMode::dark, TabrelContrastLevel::increased));
  EXPECT_DOUBLE_EQ(environment.outlineWidth(), 1.0);
  EXPECT_EQ(environment.motionProfile(), TabrelMotionProfile(true));
  EXPECT_TRUE(environment.differentiateWithoutColor());
}

TEST_F(AppearanceEnvironmentTest, SemanticColoursComeFromThePaletteGiven) {
  AppearanceEnvironment environment;
  // The look has to be dark before this palette is given, because a palette that does not fit the
  // look is replaced by built-in colours, as a later test shows. It is also set before the counter
  // exists, so it does not add to the count.
  environment.setDesktopDark(true);
  QPalette palette;
  palette.setColor(QPalette::WindowText, QColor("#eeeeee"));
  palette.setColor(QPalette::Window, QColor("#303030"));
  palette.setColor(QPalette::Base, QColor("#202020"));
  ChangeCount changes(environment);
  environment.setSystemPalette(palette);
  // Three colours differ from the default, but the palette is applied as a whole and signals once.
  EXPECT_EQ(changes.count, 1);
  EXPECT_EQ(environment.labelColor(), QColor("#eeeeee"));
  EXPECT_EQ(environment.windowBackgroundColor(), QColor("#303030"));
  EXPECT_EQ(environment.controlBackgroundColor(), QColor("#202020"));
  EXPECT_LT(environment.underPageBackgroundColor().lightness(), QColor("#303030").lightness());
  // QColor::rgb() reports the alpha as opaque, so this compares the hue alone; the transparency
  // that sets the secondary label apart is checked on the next line.
  EXPECT_EQ(environment.secondaryLabelColor().rgb(), QColor("#eeeeee").rgb());
  EXPECT_LT(environment.secondaryLabelColor().alphaF(), 1.0);
  EXPECT_EQ(AppearanceEnvironment::systemOrangeColor().alpha(), 255);
}

TEST_F(AppearanceEnvironmentTest, FollowsTheApplicationPaletteUntilOneIsGiven) {
  // The application palette is shared by the whole process, so it is kept here and put back at the
  // end. The checks in between are EXPECTs, which let a failing run still reach that last line.
  const QPalette original = QGuiApplication::palette();
  AppearanceEnvironment following;
  AppearanceEnvironment pinned;
  QPalette own;
  own.setColor(QPalette::Window, QColor("#F0F0F0"));
  pinned.setSystemPalette(own);

  ChangeCount followingChanges(following);
  QPalette changed = original;
  changed.setColor(QPalette::Window, QColor("#D2DCE6"));
  QGuiApplication::setPalette(changed);
  // How many signals one palette change causes is left open; only silence fails.
  EXPECT_GE(followingChanges.count, 1);
  // A fresh environment has the light look and this colour is light too, so it comes through
  // unchanged. The pinned environment got its own palette before the change and must not move.
  EXPECT_EQ(following.windowBackgroundColor(), QColor("#D2DCE6"));
  EXPECT_EQ(pinned.windowBackgroundColor(), QColor("#F0F0F0"));
  QGuiApplication::setPalette(original);
}

TEST_F(AppearanceEnvironmentTest, TheThemeSettingAndTheDesktopMakeTheLook) {
  struct Case {
    const char* name;
    TabrelTheme theme;
    bool desktopDark;
    TabrelAppearanceMode look;
  };
  // Theme and desktop are crossed in full: only the system theme lets the desktop decide, the
  // other two give the same look on either desktop.
  const Case cases[] = {
      {"system on a light desktop", TabrelTheme::system, false, TabrelAppearanceMode::light},
      {"system on a dark desktop", TabrelTheme::system, true, TabrelAppearanceMode::dark},
      {"light on a light desktop", TabrelTheme::light, false, TabrelAppearanceMode::light},
      {"light forces light on a dark desktop", TabrelTheme::light, true, TabrelAppearanceMode::light},
      {"dark forces dark on a light desktop", TabrelTheme::dark, false, TabrelAppearanceMode::dark},
      {"dark on a dark desktop", TabrelTheme::dark, true, TabrelAppearanceMode::dark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The free function and the object are held to the same table, so the rule cannot drift apart
    // between them. The object is given the theme by its raw name, the free function as an enum
    // value.
    EXPECT_EQ(resolvedAppearance(c.theme, c.desktopDark), c.look);
    AppearanceEnvironment environment;
    environment.setThemeName(QString::fromLatin1(rawValue(c.theme)));
    environment.setDesktopDark(c.desktopDark);
    EXPECT_EQ(environment.theme(), c.theme);
    EXPECT_EQ(environment.mode(), c.look);
    EXPECT_EQ(environment.dark(), c.look == TabrelAppearanceMode::dark);
  }
}

TEST_F(AppearanceEnvironmentTest, TheDesktopsSchemeReachesTheLookOnlyUnderTheSystemTheme) {
  AppearanceEnvironment environment;
  ChangeCount changes(environment);
  environment.setDesktopDark(true);
  EXPECT_TRUE(environment.dark());
  environment.setThemeName("light");
  EXPECT_FALSE(environment.dark());
  environment.setThemeName("no such theme");
  EXPECT_EQ(environment.themeName(), "light");
  environment.setThemeName("system");
  EXPECT_TRUE(environment.dark());
  // Counted step by step: the dark desktop makes 1, "light" makes 2, the unknown name is ignored
  // and adds nothing, and "system" makes 3. The last step works because the desktop's scheme is
  // remembered while the light theme overrides it.
  EXPECT_EQ(changes.count, 3);
}

TEST_F(AppearanceEnvironmentTest, SemanticColoursFitTheLookWhateverTheDesktopsPalette) {
  QPalette lightDesktop;
  lightDesktop.setColor(QPalette::Window, QColor("#EFEFEF"));
  lightDesktop.setColor(QPalette::WindowText, QColor("#101010"));
  lightDesktop.setColor(QPalette::Base, QColor("#FFFFFF"));
  QPalette darkDesktop;
  darkDesktop.setColor(QPalette::Window, QColor("#2A2A2A"));
  darkDesktop.setColor(QPalette::WindowText, QColor("#E0E0E0"));
  darkDesktop.setColor(QPalette::Base, QColor("#1E1E1E"));
  const TabrelPaletteLevels& light = TabrelPaletteLevels::forMode(TabrelAppearanceMode::light);
  const TabrelPaletteLevels& dark = TabrelPaletteLevels::forMode(TabrelAppearanceMode::dark);
  struct Case {
    const char* name;
    // A reference, so the palettes above must outlive the table.
    const QPalette& desktop;
    bool darkLook;
    QColor label, window, control;
  };
  // The desktop's colours are used only when its palette suits the look. On a mismatch all three
  // come from the built-in levels together, since mixing the two sources could put dark text on a
  // dark window.
  const Case cases[] = {
      {"light look, light desktop: the desktop's", lightDesktop, false, QColor("#101010"), QColor("#EFEFEF"),
       QColor("#FFFFFF")},
      {"dark look, dark desktop: the desktop's", darkDesktop, true, QColor("#E0E0E0"), QColor("#2A2A2A"),
       QColor("#1E1E1E")},
      {"dark look, light desktop: ours", lightDesktop, true, dark.text, dark.surfacePrimary, dark.surfaceRaised},
      {"light look, dark desktop: ours", darkDesktop, false, light.text, light.surfacePrimary, light.surfaceRaised},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppearanceEnvironment environment;
    environment.setSystemPalette(c.desktop);
    environment.setDark(c.darkLook);
    EXPECT_EQ(environment.labelColor(), c.label);
    EXPECT_EQ(environment.windowBackgroundColor(), c.window);
    EXPECT_EQ(environment.controlBackgroundColor(), c.control);
    EXPECT_GE(contrastRatio(environment.labelColor(), environment.windowBackgroundColor()), 4.5);
  }
}

TEST_F(AppearanceEnvironmentTest, TheDarkLevelsKeepTextReadable) {
  const TabrelPaletteLevels& dark = TabrelPaletteLevels::forMode(TabrelAppearanceMode::dark);
  // Lightness runs from 0 to 1, so 0.2 is 51 on the 0 to 255 scale.
  EXPECT_LT(dark.surfacePrimary.lightnessF(), 0.2);
  EXPECT_LT(dark.surfaceRaised.lightnessF(), 0.2);
  struct Case {
    const char* name;
    QColor foreground, background;
    double least;
  };
  // Several colours serve in more than one role, so adjusting one can break another pair. The
  // accent foreground is text on its tint, the fill below a button's label and the focus ring on a
  // card. The raised surface is the card background, but also the label colour on a filled button.
  const Case cases[] = {
      {"text on the window", dark.text, dark.surfacePrimary, 7.0},
      {"text on a card", dark.text, dark.surfaceRaised, 7.0},
      {"muted text on a card", dark.mutedText, dark.surfaceRaised, 4.5},
      {"accent text on its tint", dark.accentForeground, dark.accentTint, 4.5},
      {"warning text on its tint", dark.warningForeground, dark.warningTint, 4.5},
      {"a selected row's text on the accent", dark.surfaceInset, dark.accent, 4.5},
      {"a filled button's label", dark.surfaceRaised, dark.accentForeground, 4.5},
      {"greyed text on a card", dark.disabledText, dark.surfaceRaised, 3.0},
      {"a focus ring on a card", dark.accentForeground, dark.surfaceRaised, 3.0},
      {"text on a chip", dark.text, dark.neutralFill, 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GE(contrastRatio(c.foreground, c.background), c.least);
  }
}

}  // namespace
}  // namespace pellary::ui
