// The tray icon in a real tray host with a dark panel (run inside
// scripts/with-desktop): drawn light there, so that it shows, even when the
// desktop says light; in the tray's own colours where it announces them and
// they show; it flashes and comes back. Pictures of the panel go to the build
// folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSystemTrayIcon>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>

#include "app/runtime/x11/xcb_support.h"
#include "app/shell/tray/tabrel_tray_controller.h"
#include "app/shell/tray/tray_menu_model.h"
#include "tests/support/outside_programs.h"
#include "tests/support/wait_for.h"
#include "ui/foundation/tabrel_palette_levels.h"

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

// The tray manager's window: the owner of the screen's tray selection.
xcb_window_t trayManager(xcb_connection_t* connection) {
  const xcb_atom_t selection = app::xcb::internAtom(connection, "_NET_SYSTEM_TRAY_S0");
  app::xcb::Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
  return owner ? owner->owner : XCB_NONE;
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

  // Starts a dark tray panel along the top left of the screen and waits
  // until it hosts icons.
  void startDarkPanel(QProcess& trayer) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    trayer.start(testing::outsideProgram("trayer"),
                 {"--edge",        "top",      "--align",       "left",
                  "--widthtype",   "pixel",    "--width",       QString::number(panelWidth),
                  "--heighttype",  "pixel",    "--height",      QString::number(panelHeight),
                  "--SetDockType", "false",    "--transparent", "true",
                  "--tint",        "0x202020", "--alpha",       "0"});
    ASSERT_TRUE(trayer.waitForStarted(5'000)) << "install trayer (scripts/install-deps)";
    // The new panel owns the tray once the server says so: Qt may still
    // remember the panel an earlier test closed.
    ASSERT_TRUE(waitFor([] {
      auto opened = app::xcb::openDisplay();
      return opened && trayManager(opened->connection) != XCB_NONE;
    })) << "the panel manages the tray";
    ASSERT_TRUE(waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); })) << "the tray host is up";
    ASSERT_TRUE(waitFor([] { return coloursOf(panelPicture()).panel.lightnessF() < 0.2; })) << "the panel is dark";
  }
};

TEST_F(TabrelTrayIconIntegrationTest, OnADarkPanelTheIconIsDrawnLight) {
  QProcess trayer;
  ASSERT_NO_FATAL_FAILURE(startDarkPanel(trayer));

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

  // A light desktop with this dark panel: the grabbed panel wins over the
  // desktop's scheme, and the icon stays light.
  tray.setDarkPanel(false);
  tray.refreshIconColor();
  EXPECT_TRUE(waitFor([] { return coloursOf(panelPicture()).brightest > 0.8; }));
  EXPECT_GE(ui::contrastRatio(tray.currentIconColor(), coloursOf(panelPicture()).panel), 3.0);

  trayer.kill();
  trayer.waitForFinished(5'000);
}

// Sets (or with nothing, removes) the tray manager's colours, as a desktop's
// panel announces them: foreground, error, warning, success, 16 bits a channel.
void announceTrayColours(std::optional<QColor> foreground) {
  auto opened = app::xcb::openDisplay();
  ASSERT_TRUE(opened);
  xcb_connection_t* connection = opened->connection;
  const xcb_window_t manager = trayManager(connection);
  ASSERT_NE(manager, static_cast<xcb_window_t>(XCB_NONE));
  const xcb_atom_t colours = app::xcb::internAtom(connection, "_NET_SYSTEM_TRAY_COLORS");
  if (foreground) {
    std::array<std::uint32_t, 12> values{};
    values.fill(0x8000);
    values[0] = static_cast<std::uint32_t>(foreground->red()) * 257;
    values[1] = static_cast<std::uint32_t>(foreground->green()) * 257;
    values[2] = static_cast<std::uint32_t>(foreground->blue()) * 257;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, manager, colours, XCB_ATOM_CARDINAL, 32, values.size(),
                        values.data());
  } else {
    xcb_delete_property(connection, manager, colours);
  }
  app::xcb::Reply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

// Share of the panel's pixels near `colour`.
double shareNear(const QImage& picture, QColor colour) {
  int near = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
              std::abs(pixel.blue() - colour.blue()) <=
          24) {
        ++near;
      }
    }
  }
  return picture.isNull() ? 0 : double(near) / (picture.width() * picture.height());
}

TEST_F(TabrelTrayIconIntegrationTest, TheTraysOwnColoursWinUnlessTheyVanishOnThePanel) {
  QProcess trayer;
  ASSERT_NO_FATAL_FAILURE(startDarkPanel(trayer));
  announceTrayColours(std::nullopt);

  TrayMenuModel model({});
  TabrelTrayController::Dependencies dependencies;
  dependencies.model = &model;
  TabrelTrayController tray(dependencies);
  tray.setDarkPanel(false);  // a light desktop, as in the case reported
  tray.start(true);
  ASSERT_NE(tray.trayIcon(), nullptr);

  struct Case {
    const char* name;
    std::optional<QColor> trayForeground;
    QColor drawn;
  };
  const Case cases[] = {
      {"no tray colours: light on the grabbed dark panel", std::nullopt, QColor(0xF4, 0xF2, 0xEC)},
      {"the tray's amber", QColor(0xFF, 0xB0, 0x00), QColor(0xFF, 0xB0, 0x00)},
      {"the tray's near-black would vanish: light instead", QColor(0x24, 0x24, 0x24), QColor(0xF4, 0xF2, 0xEC)},
      {"the tray's light blue", QColor(0xA0, 0xD0, 0xFF), QColor(0xA0, 0xD0, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    announceTrayColours(c.trayForeground);
    tray.refreshIconColor();
    EXPECT_EQ(tray.currentIconColor(), c.drawn);
    // The host draws the icon again in the new colour.
    EXPECT_TRUE(waitFor([&] { return shareNear(panelPicture(), c.drawn) > 0.01; }));
    const QImage picture = panelPicture();
    EXPECT_GE(ui::contrastRatio(c.drawn, coloursOf(picture).panel), 3.0);
    if (c.trayForeground == QColor(0xFF, 0xB0, 0x00)) {
      QDir().mkpath(PELLARY_SCREENSHOT_DIR);
      EXPECT_TRUE(picture.save(QStringLiteral(PELLARY_SCREENSHOT_DIR "/tray_icon_tray_colours.png")));
    }
  }
  announceTrayColours(std::nullopt);
  trayer.kill();
  trayer.waitForFinished(5'000);
}

}  // namespace
}  // namespace pellary::app
