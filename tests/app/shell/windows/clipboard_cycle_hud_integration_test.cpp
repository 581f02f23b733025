// The cycle display on a real X server (run inside scripts/with-desktop): it
// leaves the keyboard focus where it was, sits near the bottom of the screen
// under the pointer, and a picture of it showing "2 of 3" goes to the build
// folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/shell/windows/clipboard_cycle_hud_controller.h"
#include "tests/app/shell/support/clipboard_cycle_hud_label.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/outside_programs.h"
#include "ui/foundation/qml_import.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::clipboardCycleHUDLabelOf;

std::string xdotool(const QStringList& arguments) {
  QProcess process;
  process.start(outsideProgram("xdotool"), arguments);
  EXPECT_TRUE(process.waitForFinished(10'000));
  return process.readAllStandardOutput().trimmed().toStdString();
}

class ClipboardCycleHUDIntegrationTest : public pellary::testing::GuiApplicationTest {};

TEST_F(ClipboardCycleHUDIntegrationTest, TheDisplayTakesNoFocusAndShowsThePosition) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");

  // Another window has the keyboard.
  QWindow holder;
  holder.setTitle("Focus holder");
  holder.resize(300, 200);
  holder.show();
  ASSERT_TRUE(waitFor([&] { return holder.isExposed(); }));
  const QString holderID = QString::number(holder.winId());
  xdotool({"windowfocus", "--sync", holderID});
  ASSERT_EQ(xdotool({"getwindowfocus"}), holderID.toStdString());

  xdotool({"mousemove", "200", "150"});
  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  ClipboardCycleHUDController hud([&] { return &engine; });
  QQuickWindow* window = hud.prepareWindow();
  ASSERT_NE(window, nullptr);
  int frames = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
  hud.show(2, 3);
  ASSERT_TRUE(waitFor([&] { return window->isExposed() && frames > 0; }));
  waitFor([] { return false; }, 100ms);

  EXPECT_EQ(xdotool({"getwindowfocus"}), holderID.toStdString()) << "the focus stays where it was";
  EXPECT_NE(QGuiApplication::focusWindow(), window);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(window->position(), placeClipboardCycleHUD({{QGuiApplication::primaryScreen()->geometry(), available}},
                                                       QPoint(200, 150), 0, ClipboardCycleHUDController::size));
  EXPECT_EQ(window->x() + window->width() / 2, available.x() + available.width() / 2);

  auto* label = clipboardCycleHUDLabelOf(window);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->property("text").toString(), "2 of 3");
  const QImage picture = window->grabWindow();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.size(), QSize(132, 54) * window->devicePixelRatio());
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(QStringLiteral(PELLARY_SCREENSHOT_DIR "/clipboard_cycle_hud.png")));

  EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }, 2s)) << "gone 0.8 s later";
  EXPECT_EQ(xdotool({"getwindowfocus"}), holderID.toStdString());
}

TEST_F(ClipboardCycleHUDIntegrationTest, WithContentTheEntrysLineShowsBelowThePosition) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  ClipboardCycleHUDController hud([&] { return &engine; });
  QQuickWindow* window = hud.prepareWindow();
  ASSERT_NE(window, nullptr);
  int frames = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
  Clip entry;
  entry.previewText = "Invoice 2041: the second reminder goes out on Friday morning";
  hud.show(2, 3, ClipboardCycleHUDController::contentText(entry));
  ASSERT_TRUE(waitFor([&] { return window->isExposed() && frames > 0; }));
  waitFor([] { return false; }, 100ms);

  QQuickItem* content = testing::clipboardCycleHUDItemOf(window, "clipboardCycleHUDContent");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(content->property("text").toString(), "Invoice 2041: the second reminder goes o\u2026");
  EXPECT_FALSE(content->property("truncated").toBool()) << "the whole line fits";
  const QImage picture = window->grabWindow();
  EXPECT_EQ(picture.size(), ClipboardCycleHUDController::sizeWithContent * window->devicePixelRatio());
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(QStringLiteral(PELLARY_SCREENSHOT_DIR "/clipboard_cycle_hud_content.png")));
}

}  // namespace
}  // namespace pellary::app
