#include "ui/foundation/appearance_environment.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include "support/gui_application.h"

namespace pellary::ui {
namespace {

// How often the environment said it changed.
struct ChangeCount {
  explicit ChangeCount(AppearanceEnvironment& environment) {
    QObject::connect(&environment, &AppearanceEnvironment::changed, [this] { ++count; });
  }
  int count = 0;
};

class AppearanceEnvironmentTest : public ::testing::Test {
 protected:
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
  QPalette palette;
  palette.setColor(QPalette::WindowText, QColor("#eeeeee"));
  palette.setColor(QPalette::Window, QColor("#303030"));
  palette.setColor(QPalette::Base, QColor("#202020"));
  ChangeCount changes(environment);
  environment.setSystemPalette(palette);
  EXPECT_EQ(changes.count, 1);
  EXPECT_EQ(environment.labelColor(), QColor("#eeeeee"));
  EXPECT_EQ(environment.windowBackgroundColor(), QColor("#303030"));
  EXPECT_EQ(environment.controlBackgroundColor(), QColor("#202020"));
  EXPECT_LT(environment.underPageBackgroundColor().lightness(), QColor("#303030").lightness());
  EXPECT_EQ(environment.secondaryLabelColor().rgb(), QColor("#eeeeee").rgb());
  EXPECT_LT(environment.secondaryLabelColor().alphaF(), 1.0);
  EXPECT_EQ(AppearanceEnvironment::systemOrangeColor().alpha(), 255);
}

TEST_F(AppearanceEnvironmentTest, FollowsTheApplicationPaletteUntilOneIsGiven) {
  const QPalette original = QGuiApplication::palette();
  AppearanceEnvironment following;
  AppearanceEnvironment pinned;
  QPalette own;
  own.setColor(QPalette::Window, QColor("#101010"));
  pinned.setSystemPalette(own);

  ChangeCount followingChanges(following);
  QPalette changed = original;
  changed.setColor(QPalette::Window, QColor("#123456"));
  QGuiApplication::setPalette(changed);
  EXPECT_GE(followingChanges.count, 1);
  EXPECT_EQ(following.windowBackgroundColor(), QColor("#123456"));
  EXPECT_EQ(pinned.windowBackgroundColor(), QColor("#101010"));
  QGuiApplication::setPalette(original);
}

}  // namespace
}  // namespace pellary::ui
