// The pellary program under the theme "system" follows the desktop's colour
// scheme while it runs (inside scripts/with-desktop, a stand-in for the
// desktop portal on the session bus): an open window turns light and dark
// with the desktop, and a window first opened after a change opens in the
// new look. The look is read from the screen's pixels.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <string>

#include "core/settings/settings_store.h"
#include "tests/support/fake_desktop_portal.h"
#include "tests/support/pellary_program.h"
#include "tests/support/screen_pixels.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::FakeDesktopPortal;
using pellary::testing::grabScreen;
using pellary::testing::pellaryProgram;
using pellary::testing::runTool;
using pellary::testing::windowGeometry;
using pellary::testing::windowGone;
using pellary::testing::windowNamed;
using pellary::testing::within;
using Profile = pellary::testing::PellaryProfile;
using RunningProgram = pellary::testing::RunningPellary;

const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
constexpr unsigned prefersDark = 1;
constexpr unsigned prefersLight = 2;

enum class Look { light, dark, unreadable };

// The look of a window by the surfaces at its corners (away from a scroll
// bar): pages, headers and footers are drawn dark or light as the whole
// window is.
Look lookOf(const std::string& window) {
  const QRect box = windowGeometry(window);
  const QImage picture = grabScreen(box);
  if (picture.isNull()) return Look::unreadable;
  int dark = 0;
  int light = 0;
  for (const QPoint at : {QPoint(box.width() - 3, 3), QPoint(box.width() - 3, box.height() - 3),
                          QPoint(box.width() / 2, box.height() - 3)}) {
    const float lightness = picture.pixelColor(at).lightnessF();
    if (lightness < 0.3f) ++dark;
    if (lightness > 0.8f) ++light;
  }
  if (dark == 3) return Look::dark;
  if (light == 3) return Look::light;
  return Look::unreadable;
}

bool turns(const std::string& window, Look look) {
  return within(10s, [&] { return lookOf(window) == look; });
}

class PellaryDesktopSchemeIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-desktop-scheme-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
  }
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(pellaryProgram())) << "build the pellary target first";
    ASSERT_TRUE(portal.registered()) << "the session bus has a portal already";
  }

  FakeDesktopPortal portal;
};

TEST_F(PellaryDesktopSchemeIntegrationTest, EveryWindowFollowsTheDesktopsColourSchemeWhileItRuns) {
  Profile profile;
  SettingsSnapshot snapshot = SettingsSnapshot::defaultSnapshot();
  snapshot.hasCompletedOnboarding = true;
  snapshot.general.theme = TabrelTheme::system;
  DefaultsSettingsStore(profile.defaults(), "pellary.settings.v1").save(encodeSettingsDocument(snapshot));
  portal.set(appearance, colorScheme, prefersDark);

  RunningProgram pellary(profile);
  ASSERT_TRUE(pellary.waitUntilSays("keeping the clipboard history")) << pellary.errors();
  const QString program = QString::fromStdString(pellaryProgram().string());
  ASSERT_EQ(runTool(program, {"settings"}, {}, profile.environment()).exitCode, 0);
  const std::string settings = windowNamed("Pellary Settings");
  ASSERT_FALSE(settings.empty()) << pellary.errors();
  EXPECT_TRUE(turns(settings, Look::dark)) << "a dark desktop at the start";

  // The desktop turns light, then dark again, with the window open.
  ASSERT_TRUE(portal.change(appearance, colorScheme, prefersLight));
  EXPECT_TRUE(turns(settings, Look::light)) << "the open window did not follow the desktop to light";
  ASSERT_TRUE(portal.change(appearance, colorScheme, prefersDark));
  EXPECT_TRUE(turns(settings, Look::dark)) << "the open window did not follow the desktop to dark";

  // A window made after the change opens in the desktop's look.
  ASSERT_TRUE(portal.change(appearance, colorScheme, prefersLight));
  EXPECT_TRUE(turns(settings, Look::light));
  runTool("xdotool", {"key", "shift+alt+space"});
  const std::string panel = windowNamed("Pellary");
  ASSERT_FALSE(panel.empty()) << pellary.errors();
  EXPECT_TRUE(turns(panel, Look::light)) << "the panel opened after the change in the old look";
  ASSERT_TRUE(portal.change(appearance, colorScheme, prefersDark));
  EXPECT_TRUE(turns(panel, Look::dark)) << "the open panel did not follow the desktop";
  runTool("xdotool", {"key", "Escape"});
  EXPECT_TRUE(windowGone("Pellary"));

  ASSERT_TRUE(pellary.quit()) << pellary.errors();
}

}  // namespace
}  // namespace pellary::app
