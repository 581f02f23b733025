/*
 * Pins down plain values behind the appearance: the numbers of a TabrelAppearanceProfile for each
 * mode and contrast, the names and order of enum cases, and the timing and scale of a
 * TabrelMotionProfile. The tests start no QML engine and no application; they build values
 * directly and compare them.
 */
#include "ui/foundation/tabrel_appearance.h"

#include <gtest/gtest.h>

#include "ui/foundation/design_tokens.h"
#include "ui/foundation/tabrel_motion_profile.h"

namespace pellary::ui {
namespace {

struct ProfileCase {
  TabrelAppearanceMode mode;
  TabrelContrastLevel contrast;
  double separatorOpacity, mutedTextOpacity, outlineWidth;
};

// Mode matters only at standard contrast, where light gives opacities of 0.72 and 0.88 and dark
// 0.82 and 0.92. Increased contrast lifts both to 1.0 and doubles the outline from 0.5 to 1.0 in
// either mode.
TEST(TabrelAppearanceProfileTest, NumbersFollowModeAndContrast) {
  const ProfileCase cases[] = {
      {TabrelAppearanceMode::light, TabrelContrastLevel::standard, 0.72, 0.88, 0.5},
      {TabrelAppearanceMode::dark, TabrelContrastLevel::standard, 0.82, 0.92, 0.5},
      {TabrelAppearanceMode::light, TabrelContrastLevel::increased, 1.0, 1.0, 1.0},
      {TabrelAppearanceMode::dark, TabrelContrastLevel::increased, 1.0, 1.0, 1.0},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(c.mode) << " contrast "
                                      << static_cast<int>(c.contrast));
    const TabrelAppearanceProfile profile(c.mode, c.contrast);
    EXPECT_EQ(profile.mode(), c.mode);
    EXPECT_EQ(profile.contrast(), c.contrast);
    EXPECT_DOUBLE_EQ(profile.separatorOpacity(), c.separatorOpacity);
    EXPECT_DOUBLE_EQ(profile.mutedTextOpacity(), c.mutedTextOpacity);
    EXPECT_DOUBLE_EQ(profile.outlineWidth(), c.outlineWidth);
    // Equality goes by value: a second profile built from the same pair must match.
    EXPECT_EQ(profile, TabrelAppearanceProfile(c.mode, c.contrast));
  }
  // Equal numbers, different mode: not equal.
  EXPECT_NE(TabrelAppearanceProfile(TabrelAppearanceMode::light, TabrelContrastLevel::increased),
            TabrelAppearanceProfile(TabrelAppearanceMode::dark, TabrelContrastLevel::increased));
}

// The vectors are compared element by element, so reordering the cases fails too. Lookup is
// case-sensitive: "inset" finds its case, while "Inset" gives nullopt.
TEST(TabrelAppearanceTest, QmlNamesTheCasesByTheirOwnNames) {
  EXPECT_EQ(allCases<TabrelAppearanceMode>(), (std::vector{TabrelAppearanceMode::light, TabrelAppearanceMode::dark}));
  EXPECT_EQ(rawValue(TabrelAppearanceMode::dark), "dark");
  EXPECT_EQ(allCases<TabrelContrastLevel>(),
            (std::vector{TabrelContrastLevel::standard, TabrelContrastLevel::increased}));
  EXPECT_EQ(rawValue(TabrelContrastLevel::increased), "increased");
  EXPECT_EQ(allCases<TabrelSurfaceLevel>(),
            (std::vector{TabrelSurfaceLevel::primary, TabrelSurfaceLevel::raised, TabrelSurfaceLevel::inset}));
  EXPECT_EQ(fromRawValue<TabrelSurfaceLevel>("inset"), TabrelSurfaceLevel::inset);
  EXPECT_EQ(fromRawValue<TabrelSurfaceLevel>("Inset"), std::nullopt);
}

TEST(TabrelMotionProfileTest, ReducedMotionIsShorterAndDoesNotScale) {
  const TabrelMotionProfile reduced(true);
  EXPECT_TRUE(reduced.reducesMotion());
  EXPECT_DOUBLE_EQ(reduced.duration(), 0.12);
  EXPECT_DOUBLE_EQ(reduced.insertionScale(), 1.0);
  const TabrelMotionProfile full(false);
  EXPECT_FALSE(full.reducesMotion());
  EXPECT_DOUBLE_EQ(full.duration(), 0.18);
  EXPECT_DOUBLE_EQ(full.insertionScale(), 0.985);
  EXPECT_EQ(TabrelMotionProfile(true), reduced);
  EXPECT_NE(reduced, full);
  // Profiles count in seconds and the tokens in milliseconds, so 0.12 is compared as 120 and 0.18
  // as 180. Changing one side alone fails here.
  EXPECT_DOUBLE_EQ(reduced.duration() * 1000, DesignTokens::Motion::fastMilliseconds);
  EXPECT_DOUBLE_EQ(full.duration() * 1000, DesignTokens::Motion::normalMilliseconds);
}

}  // namespace
}  // namespace pellary::ui
