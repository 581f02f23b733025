// The cycle display: where it goes on which screen, and its window offscreen,
// found by objectName.
#include "app/shell/windows/clipboard_cycle_hud_controller.h"

#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>

#include "tests/app/shell/support/clipboard_cycle_hud_label.h"
#include "tests/support/gui_application_test.h"
#include "ui/foundation/qml_import.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::clipboardCycleHUDLabelOf;

TEST(ClipboardCycleHUDPlacementTest, CentredNearTheBottomOfThePointersScreen) {
  const QSize size = ClipboardCycleHUDController::size;
  // Side by side: a 1920x1080 screen with a 40-pixel bottom panel, and a
  // 1280x1024 one to its right with a 24-pixel top bar.
  const std::vector<SearchPanelScreen> screens{
      {QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)},
      {QRect(1920, 0, 1280, 1024), QRect(1920, 24, 1280, 1000)},
  };
  struct Case {
    const char* name;
    std::vector<SearchPanelScreen> screens;
    QPoint pointer;
    std::optional<std::size_t> fallback;
    std::optional<QPoint> origin;
  };
  // x = V.centre - 66; y = V.bottom - 0.18 * V.height - 54.
  const Case cases[] = {
      {"the first screen", screens, QPoint(100, 100), 0, QPoint(894, 1040 - 187 - 54)},
      {"the second screen", screens, QPoint(2000, 500), 0, QPoint(1920 + 574, 1024 - 180 - 54)},
      {"the pointer off every screen: the main one", screens, QPoint(-50, -50), 1, QPoint(1920 + 574, 1024 - 180 - 54)},
      {"no main screen named: the first", screens, QPoint(-50, -50), std::nullopt, QPoint(894, 1040 - 187 - 54)},
      {"no screen at all", {}, QPoint(0, 0), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(placeClipboardCycleHUD(c.screens, c.pointer, c.fallback, size), c.origin);
  }
}

class ClipboardCycleHUDControllerTest : public pellary::testing::GuiApplicationTest {};

TEST_F(ClipboardCycleHUDControllerTest, ShowsThePositionUntilAShortWhileAfterTheLastShow) {
  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  ClipboardCycleHUDController hud([&] { return &engine; });
  EXPECT_EQ(hud.window(), nullptr) << "made on the first step";
  QQuickWindow* window = hud.prepareWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(hud.prepareWindow(), window) << "made once";
  EXPECT_EQ(window->objectName(), "clipboardCycleHUD");
  EXPECT_FALSE(window->isVisible()) << "hidden until the first step";
  const Qt::WindowFlags flags = window->flags();
  for (Qt::WindowType flag : {Qt::ToolTip, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                              Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput}) {
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  }
  EXPECT_EQ(window->size(), QSize(132, 54));

  hud.show(2, 3);
  auto* label = clipboardCycleHUDLabelOf(window);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->property("text").toString(), "2 of 3");
  EXPECT_TRUE(window->isVisible());
  EXPECT_NE(QGuiApplication::focusWindow(), window) << "never focused";
  EXPECT_LE(label->width(), window->width()) << "the text fits";

  // A second show half-way restarts the countdown.
  waitFor([] { return false; }, 500ms);
  hud.show(3, 3);
  waitFor([] { return false; }, 500ms);
  EXPECT_TRUE(window->isVisible()) << "0.8 s counts from the second show";
  EXPECT_EQ(label->property("text").toString(), "3 of 3");
  EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }, 1s));
  EXPECT_FALSE(hud.isShowing());
}

TEST_F(ClipboardCycleHUDControllerTest, LargeCountsKeepTheTextInsideAndFollowTheLocale) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(ClipboardCycleHUDController::text(200, 200), "200 of 200");
  QLocale::setDefault(QLocale(QLocale::Dutch, QLocale::Netherlands));
  EXPECT_EQ(ClipboardCycleHUDController::text(3, 1200), "3 of 1.200");
  QLocale::setDefault(QLocale::c());

  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  ClipboardCycleHUDController hud([&] { return &engine; });
  hud.show(200, 200);
  auto* label = clipboardCycleHUDLabelOf(hud.window());
  ASSERT_NE(label, nullptr);
  EXPECT_LE(label->width(), 132 - 8);
}

TEST(ClipboardCycleHUDContentTest, ShowsTheFirstFortyCharactersOnOneLine) {
  auto textClip = [](std::optional<std::string> preview, std::optional<std::string> full, bool masked = false) {
    Clip clip;
    clip.previewText = std::move(preview);
    clip.fullText = std::move(full);
    clip.isMasked = masked;
    return clip;
  };
  const std::string forty(40, 'x');
  const std::string huge = "line one\n" + std::string(20 * 1024 * 1024, 'y');
  struct Case {
    const char* name;
    Clip clip;
    QString shown;
  };
  const Case cases[] = {
      {"short text as it is", textClip("Invoice 2041", "Invoice 2041"), "Invoice 2041"},
      {"exactly forty", textClip(forty, forty), QString::fromStdString(forty)},
      {"cut after forty", textClip(forty + "z", forty + "z"), QString::fromStdString(forty) + QChar(0x2026)},
      {"lines and tabs on one line", textClip("a\n\tb\r\nc", std::nullopt), "a b c"},
      {"a huge entry, read from its head only", textClip(std::nullopt, huge),
       "line one " + QString(31, 'y') + QChar(0x2026)},
      {"accents and emoji count as one character each",
       textClip(std::string("caf\u00e9 ") + std::string(36, 'e') + "\U0001F600\U0001F600", std::nullopt),
       QString::fromUtf8("caf\u00e9 ") + QString(35, 'e') + QChar(0x2026)},
      {"a masked entry: bullets, not its length", textClip("hunter2", "hunter2", true), QString(8, QChar(0x2022))},
      {"no text (an image)", textClip(std::nullopt, std::nullopt), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClipboardCycleHUDController::contentText(c.clip), c.shown) << c.name;
  }
}

TEST_F(ClipboardCycleHUDControllerTest, ContentWidensTheDisplayAndAConfirmationSaysCopied) {
  QQmlEngine engine;
  ui::addPellaryQmlImportPath(engine);
  ClipboardCycleHUDController hud([&] { return &engine; });
  hud.show(1, 3, "Invoice 2041");
  QQuickWindow* window = hud.window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->size(), ClipboardCycleHUDController::sizeWithContent);
  QQuickItem* content = testing::clipboardCycleHUDItemOf(window, "clipboardCycleHUDContent");
  ASSERT_NE(content, nullptr);
  EXPECT_TRUE(content->isVisible());
  EXPECT_EQ(content->property("text").toString(), "Invoice 2041");
  EXPECT_LE(content->width(), window->width());

  hud.showConfirmation();
  EXPECT_EQ(clipboardCycleHUDLabelOf(window)->property("text").toString(), "Copied");
  EXPECT_EQ(window->size(), ClipboardCycleHUDController::size) << "no content, the small display";
  EXPECT_FALSE(content->isVisible());
}

}  // namespace
}  // namespace pellary::app
