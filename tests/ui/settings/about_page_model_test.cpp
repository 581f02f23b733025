/*
 * Checks the version line and the about page. A table of hand-made maps pins how the line is built
 * and when its fallbacks step in, a second test looks at the map the build itself supplies, and
 * the view test loads the page and reads its texts back. The view's expected line is computed from
 * the build's map, so a new version number does not break it.
 */
#include "ui/settings/about_page_model.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include "tests/ui/settings/support/settings_fixture.h"

namespace pellary::ui {
namespace {

TEST(AppVersionLineTest, ReadsBothKeysWithTheirFallbacks) {
  const QString version = "CFBundleShortVersionString";
  const QString build = "CFBundleVersion";
  struct Case {
    const char* name;
    std::optional<QVariantMap> info;
    QString line;
  };
  // The keys fall back separately: a map with only build 41 gives 0.1.0 for the version and keeps
  // 41. The values 2.3 and 41 as numbers count as absent, but an empty string counts as present
  // and leaves its place in the line blank.
  const Case cases[] = {
      {"both", QVariantMap{{version, "2.3"}, {build, "41"}}, "Version 2.3, build 41"},
      {"no version", QVariantMap{{build, "41"}}, "Version 0.1.0, build 41"},
      {"no build", QVariantMap{{version, "2.3"}}, "Version 2.3, build 1"},
      {"empty map", QVariantMap{}, "Version 0.1.0, build 1"},
      {"no map", std::nullopt, "Version 0.1.0, build 1"},
      {"numbers are not strings", QVariantMap{{version, 2.3}, {build, 41}}, "Version 0.1.0, build 1"},
      {"empty strings count", QVariantMap{{version, ""}, {build, ""}}, "Version , build "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(appVersionLine(c.info), c.line);
  }
}

TEST(AppVersionLineTest, TheBuildInfoCarriesTheProjectVersion) {
  // An empty value would not trigger the fallback, and "Version , build " would still pass the
  // prefix check below, so both values are checked for text first.
  const QVariantMap info = buildInfo();
  EXPECT_FALSE(info.value("CFBundleShortVersionString").toString().isEmpty());
  EXPECT_FALSE(info.value("CFBundleVersion").toString().isEmpty());
  EXPECT_TRUE(AboutPageModel().versionLine().startsWith("Version "));
}

class AboutSettingsViewTest : public settings_test::SettingsViewFixture {};

TEST_F(AboutSettingsViewTest, ShowsTheVersionTheClaimsAndTheLinks) {
  QQuickItem* view = createView("AboutSettingsView", {{"model", QVariant()}});
  ASSERT_TRUE(view);
  EXPECT_EQ(text(named("pageTitle")), "About Pellary");
  EXPECT_EQ(text(named("versionLine")), appVersionLine(buildInfo()));
  EXPECT_EQ(text(named("freeBadge")), "COMPLETELY FREE");
  EXPECT_TRUE(rowTitled("No permissions"));
  EXPECT_TRUE(rowTitled("No analytics"));
  for (const char* link : {"websiteLink", "supportLink", "privacyLink"}) EXPECT_TRUE(named(link)->isEnabled()) << link;
  // The button stays disabled, so the same sentence has to reach the user twice: as the link's
  // help text and as a visible note.
  EXPECT_FALSE(named("licensesButton")->isEnabled()) << "never enabled";
  EXPECT_EQ(named("licensesLink")->property("helpText").toString(), "This version of Pellary has no license viewer.");
  EXPECT_TRUE(named("licensesNote")->isVisible()) << "the reason is on the page, not only in a tooltip";
  EXPECT_EQ(text(named("licensesNote")), "This version of Pellary has no license viewer.");
  AboutPageModel page;
  EXPECT_EQ(page.websiteURL().toString(), "https://pellary.app");
  EXPECT_EQ(page.supportURL().toString(), "https://pellary.app/support");
  EXPECT_EQ(page.privacyURL().toString(), "https://pellary.app/privacy");
}

}  // namespace
}  // namespace pellary::ui
