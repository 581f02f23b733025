// The tray icon in a real tray host with a dark panel (run inside
// scripts/with-desktop): drawn light there, so that it shows, and dark on a
// light panel; it flashes and comes back. A picture of the panel goes to the
// build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSystemTrayIcon>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/shell/tray/tabrel_tray_controller.h"
#include "app/shell/tray/tray_menu_model.h"
#include "tests/support/outside_programs.h"
#include "tests/support/wait_for.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;

constexpr int panelWidth = 120;
constexpr int panelHeight = 24;

// The panel as the X server shows it.
QImage panelPicture() {
  QProcess import;
  import.start(testing::outsideProgram("import"),
               {"-window", "root", "-crop", QStringLiteral("%1x%2+0+0").arg(panelWidth).arg(panelHeight), "png:-"});
  if (!import.waitForFinished(10'000)) return {};
  return QImage::fromData(import.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

struct PanelColours {
  QColor panel;  // the commonest colour
  double brightest = 0;
  double darkest = 1;
};

PanelColours coloursOf(const QImage& picture) {
  std::map<QRgb, int> counts;
  PanelColours colours;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      ++counts[pixel.rgb()];
      colours.brightest = std::max(colours.brightest, double(pixel.lightnessF()));
      colours.darkest = std::min(colours.darkest, double(pixel.lightnessF()));
    }
  }
  if (!counts.empty()) {
    colours.panel = QColor(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
  }
  return colours;
}

class TabrelTrayIconIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "pellary-tray-icon-test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
  }

  template <class Condition>
  static bool waitFor(Condition condition, std::chrono::milliseconds limit = 10s) {
    return pellary::testing::waitFor(condition, limit,
                                     [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
  }
};

TEST_F(TabrelTrayIconIntegrationTest, OnADarkPanelTheIconIsDrawnLight) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
  QProcess trayer;
  trayer.start(testing::outsideProgram("trayer"),
               {"--edge",        "top",      "--align",       "left",
                "--widthtype",   "pixel",    "--width",       QString::number(panelWidth),
                "--heighttype",  "pixel",    "--height",      QString::number(panelHeight),
                "--SetDockType", "false",    "--transparent", "true",
                "--tint",        "0x202020", "--alpha",       "0"});
  ASSERT_TRUE(trayer.waitForStarted(5'000)) << "install trayer (scripts/install-deps)";
  ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "the tray host is up";
  ASSERT_TRUE(waitFor([] { return coloursOf(panelPicture()).panel.lightnessF() < 0.2; })) << "the panel is dark";

  TrayMenuModel model({});
  TabrelTrayController::Dependencies dependencies;
  dependencies.model = &model;
  TabrelTrayController tray(dependencies);
  tray.setDarkPanel(true);
  tray.start(true);
  ASSERT_NE(tray.trayIcon(), nullptr);
  // The icon shows once the host has embedded and drawn it.
  EXPECT_TRUE(waitFor([] { return coloursOf(panelPicture()).brightest > 0.8; })) << "a light icon on the dark panel";
  const QImage picture = panelPicture();
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(QStringLiteral(PELLARY_SCREENSHOT_DIR "/tray_icon_dark_panel.png")));

  // Flashing changes the icon and gives the panel's one back.
  ASSERT_TRUE(tray.flashIcon());
  EXPECT_TRUE(waitFor([&] { return !tray.isFlashing(); }, 5s));
  EXPECT_TRUE(waitFor([] { return coloursOf(panelPicture()).brightest > 0.8; }));

  // Drawn for a light panel, the icon nearly vanishes on this one: what the dark drawing avoids.
  tray.setDarkPanel(false);
  EXPECT_TRUE(waitFor([] { return coloursOf(panelPicture()).brightest < 0.3; }));

  trayer.kill();
  trayer.waitForFinished(5'000);
}

}  // namespace
}  // namespace pellary::app
