/*
 * Tests how the tray controller places its menu window, what it tells the user when there is no
 * tray, and which symbol and colour its icon gets. The controllers are built from a Dependencies
 * struct whose functions stand in for the desktop, so a test decides whether a tray exists,
 * whether a notification is accepted and which colours are announced. The placement and colour
 * rules are checked with tables of cases. Colours are checked both as chosen values and as the
 * pixels that an icon really draws.
 */
#include "app/shell/tray/tabrel_tray_controller.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QSystemTrayIcon>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/tray/tray_menu_model.h"
#include "app/shell/tray/tray_panel_colors.h"
#include "tests/support/gui_application_test.h"
#include "ui/foundation/tabrel_palette_levels.h"

namespace pellary::app {
namespace {

// Qt needs a GUI application before it can make a QPixmap, which drawnColour goes through.
class TabrelTrayControllerTest : public pellary::testing::GuiApplicationTest {};

// The window is centred on the icon, then pushed back inside the available area. An icon at x 600
// and 24 wide has its centre at 612, and 612 - 180 gives 432. The icon at the right edge would
// give 1270 - 180 = 1090, so x stops at 1280 - 360 = 920.
TEST_F(TabrelTrayControllerTest, TheWindowStandsAtTheIconOrThePointerInsideTheScreen) {
  // The area runs from y 30 to 800. A window under the top icon, which ends at y 24, therefore
  // opens at 30, and no window 400 high can start below 400.
  const QRect available(0, 30, 1280, 770);
  const QSize size(360, 400);
  struct Case {
    const char* name;
    // An empty rectangle means that there is no icon to stand at; the pointer then gives the
    // window's top left corner.
    QRect icon;
    QPoint pointer;
    QRect expected;
  };
  const std::vector<Case> cases{
      {"below an icon at the top, centred on it", QRect(600, 0, 24, 24), QPoint(), QRect(432, 30, 360, 400)},
      {"above an icon at the bottom", QRect(600, 776, 24, 24), QPoint(), QRect(432, 376, 360, 400)},
      {"an icon at the right edge", QRect(1260, 0, 20, 24), QPoint(), QRect(920, 30, 360, 400)},
      {"at the pointer without an icon", QRect(), QPoint(200, 150), QRect(200, 150, 360, 400)},
      {"a pointer near the corner", QRect(), QPoint(1270, 790), QRect(920, 400, 360, 400)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TabrelTrayController::menuGeometry(c.icon, c.pointer, available, size), c.expected) << c.name;
  }
}

// The notification is tried first, and its return value decides the rest: true ends the matter,
// false sends the same text and a newline to the output. In both cases the notice counts as given.
TEST_F(TabrelTrayControllerTest, WithoutATrayTheNoticeGoesToANotificationOrElseToTheOutput) {
  TrayMenuModel model({});
  for (const bool notificationServer : {true, false}) {
    std::vector<std::pair<QString, QString>> notifications;
    std::ostringstream output;
    TabrelTrayController::Dependencies dependencies;
    // The model is held by pointer and the lambdas capture by reference, so what they use is
    // declared before the controller and outlives it.
    dependencies.model = &model;
    dependencies.trayAvailable = [] { return false; };
    dependencies.notify = [&](const QString& summary, const QString& body) {
      notifications.emplace_back(summary, body);
      return notificationServer;
    };
    dependencies.noticeOutput = &output;
    TabrelTrayController tray(dependencies);
    tray.start(true);
    tray.start(true);  // once per run
    ASSERT_EQ(notifications.size(), 1u);
    EXPECT_EQ(notifications[0].first, "Pellary");
    EXPECT_EQ(notifications[0].second.toStdString(), TabrelTrayController::noTrayNotice);
    EXPECT_EQ(output.str(), notificationServer ? "" : std::string(TabrelTrayController::noTrayNotice) + "\n");
    EXPECT_TRUE(tray.noticeGiven());
  }
  EXPECT_EQ(std::string(TabrelTrayController::noTrayNotice),
            "Pellary is running without a tray icon. Press Shift+Alt+Space to open the search panel, or run "
            "\"pellary show-menu\" to open the Pellary menu.");
}

// The symbol must change as soon as setIncognito is called, without a second start.
TEST_F(TabrelTrayControllerTest, WithATrayNoNoticeAndTheIconFollowsIncognito) {
  TrayMenuModel model({});
  bool notified = false;
  TabrelTrayController::Dependencies dependencies;
  dependencies.model = &model;
  dependencies.trayAvailable = [] { return true; };
  // The assignment is also the return value, so a call would be recorded and reported as accepted.
  dependencies.notify = [&](const QString&, const QString&) { return notified = true; };
  TabrelTrayController tray(dependencies);
  tray.start(true);
  EXPECT_FALSE(notified);
  EXPECT_EQ(tray.iconSymbol(), "list.bullet.rectangle");
  tray.setIncognito(true);
  EXPECT_EQ(tray.iconSymbol(), "list.bullet.rectangle.fill");
  EXPECT_FALSE(TabrelTrayController::icon(true).isNull());
  EXPECT_FALSE(TabrelTrayController::icon(false).isNull());
}

// The visible pixels of an icon drawn at `side`, averaged.
QColor drawnColour(const QIcon& icon, int side) {
  // pixelColor gives a colour that is not multiplied by its alpha, so a half-transparent edge
  // pixel counts with the stroke's own colour and does not pull the average towards black.
  const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
  long red = 0, green = 0, blue = 0, count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() < 60) continue;  // the smoothed edges of thin strokes count too
      red += pixel.red();
      green += pixel.green();
      blue += pixel.blue();
      ++count;
    }
  }
  // With nothing drawn there is no average; the invalid colour lets the caller tell an empty icon
  // from a black one.
  return count == 0 ? QColor() : QColor(int(red / count), int(green / count), int(blue / count));
}

// The second argument of icon() says whether the panel is dark. Both symbols are drawn at three
// sizes, since thin strokes could fade at a small one.
TEST_F(TabrelTrayControllerTest, TheIconIsLightOnADarkPanelAndDarkOnALightOne) {
  for (const bool incognito : {false, true}) {
    for (const int side : {16, 22, 24}) {
      SCOPED_TRACE(side);
      const QColor onLight = drawnColour(TabrelTrayController::icon(incognito, false), side);
      const QColor onDark = drawnColour(TabrelTrayController::icon(incognito, true), side);
      ASSERT_TRUE(onLight.isValid() && onDark.isValid()) << "the symbol is drawn";
      EXPECT_LT(onLight.lightnessF(), 0.25) << onLight.name().toStdString();
      EXPECT_GT(onDark.lightnessF(), 0.85) << onDark.name().toStdString();
    }
  }
}

// The order of choice is the tray's own colour, then light or dark by the panel, then by the
// desktop. The tray's colour is passed over when it is too near a known panel: 0x2A on 0x1F
// differs by only 11 steps a channel, so light is chosen.
TEST_F(TabrelTrayControllerTest, TheIconsColourStandsOutFromWhatItSitsOn) {
  const QColor light = lightTraySymbolColor();
  const QColor dark = darkTraySymbolColor();
  const QColor amber(0xFF, 0xB0, 0x00);
  struct Case {
    const char* name;
    std::optional<QColor> trayForeground;
    std::optional<QColor> panel;
    bool darkDesktop;
    QColor expected;
  };
  const Case cases[] = {
      {"the tray's colour, the panel unseen", amber, std::nullopt, false, amber},
      {"the tray's colour standing out from the panel", amber, QColor(0x1F, 0x1F, 0x1F), false, amber},
      {"the tray's colour vanishing on the panel", QColor(0x2A, 0x2A, 0x2A), QColor(0x1F, 0x1F, 0x1F), false, light},
      {"a dark panel under a light desktop", std::nullopt, QColor(0x1F, 0x1F, 0x1F), false, light},
      {"a light panel under a dark desktop", std::nullopt, QColor(0xE8, 0xE8, 0xE8), true, dark},
      {"a mid-grey panel", std::nullopt, QColor(0x80, 0x80, 0x80), false, dark},
      {"nothing known, a dark desktop", std::nullopt, std::nullopt, true, light},
      {"nothing known, a light desktop", std::nullopt, std::nullopt, false, dark},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QColor chosen = trayIconColor(c.trayForeground, c.panel, c.darkDesktop);
    EXPECT_EQ(chosen, c.expected) << chosen.name().toStdString();
    // Without a known panel there is nothing to measure the contrast against.
    if (c.panel) {
      EXPECT_GE(ui::contrastRatio(chosen, *c.panel), 3.0);
    }
  }
}

TEST_F(TabrelTrayControllerTest, TheControllerDrawsInTheColourTheTraySays) {
  TrayMenuModel model({});
  TabrelTrayController::Dependencies dependencies;
  dependencies.model = &model;
  std::optional<QColor> announced;
  dependencies.trayForeground = [&announced] { return announced; };
  // No panel colour is known here, so only the tray's colour and the desktop's scheme can decide.
  dependencies.panelBackground = [](const QRect&) { return std::optional<QColor>(); };
  TabrelTrayController tray(dependencies);
  EXPECT_EQ(tray.currentIconColor(), darkTraySymbolColor());
  tray.setDarkPanel(true);
  EXPECT_EQ(tray.currentIconColor(), lightTraySymbolColor());
  // The lambda reads this variable at each call, but the controller is told to ask again through
  // refreshIconColor.
  announced = QColor(0xFF, 0xB0, 0x00);
  tray.refreshIconColor();
  EXPECT_EQ(tray.currentIconColor(), QColor(0xFF, 0xB0, 0x00));
}

// flashIcon returns false when there is no icon to flash, and it must not leave the controller in
// the flashing state.
TEST_F(TabrelTrayControllerTest, WithoutAnIconShownThereIsNothingToFlash) {
  TrayMenuModel model({});
  TabrelTrayController::Dependencies dependencies;
  dependencies.model = &model;
  dependencies.trayAvailable = [] { return true; };
  dependencies.notify = [](const QString&, const QString&) { return true; };
  TabrelTrayController tray(dependencies);
  tray.start(false);
  EXPECT_FALSE(tray.flashIcon()) << "the icon is hidden";
  // This program has no widgets, so no icon is made even when asked for: the
  // caller then confirms another way.
  tray.setIconVisible(true);
  EXPECT_EQ(tray.trayIcon(), nullptr);
  EXPECT_FALSE(tray.flashIcon());
  EXPECT_FALSE(tray.isFlashing());
}

}  // namespace
}  // namespace pellary::app
