// The search panel's window on an X server (inside scripts/with-desktop):
// what the window manager is told, placement, focus, hiding, and a picture
// of the panel with three entries for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/windows/tabrel_search_panel_controller.h"
#include "core/clip/clipboard_writer.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/outside_programs.h"
#include "tests/support/temporary_directory.h"
#include "tests/ui/search/support/clips.h"
#include "tests/ui/search/support/search_view_window.h"
#include "ui/foundation/qml_import.h"
#include "ui/search/tabrel_search_view_model.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;

// Runs one of the outside X tools to its end and returns what it wrote to standard output,
// trailing newline included; standard error is left out. The wait is capped at ten seconds, and
// running past it is a non-fatal failure: the caller still gets whatever output there was.
std::string run(const QString& tool, const QStringList& arguments) {
  QProcess process;
  process.start(outsideProgram(tool), arguments);
  EXPECT_TRUE(process.waitForFinished(10'000)) << tool.toStdString();
  return process.readAllStandardOutput().toStdString();
}

// Window id as 0x and base 16 digits, the form xprop is given: 4194311 becomes 0x400007.
std::string hex(WId id) {
  return QString("0x%1").arg(id, 0, 16).toStdString();
}

// Gives the controller the writer it is constructed with while the desktop's clipboard stays
// untouched: both overloads drop the clips and return a default receipt.
class NullWriter final : public ClipboardWriting {
 public:
  ClipboardWriteReceipt write(const ClipPayload&, ClipboardWriteMode) override { return {}; }
  ClipboardWriteReceipt write(const std::vector<ClipPayload>&, const std::string&, ClipboardWriteMode) override {
    return {};
  }
};

class TabrelSearchPanelWindowTest : public pellary::testing::GuiApplicationTest {
 protected:
  // Order matters: the import path is set on the engine before the controller can load QML with
  // it, and the model is filled before the controller receives its pointer. A fatal failure here
  // makes GoogleTest skip the test body.
  void SetUp() override {
    // The tests hand winId() to X tools, which only means something when Qt itself talks to the X
    // server.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    ui::addPellaryQmlImportPath(engine);
    Clip first = ui::search_test::clip("Quarterly report draft: revenue up 12 % on last year", ClipKind::text, 120);
    first.sourceAppName = "Text Editor";
    Clip second = ui::search_test::clip("https://example.org/harbour/timetable", ClipKind::url, 3'600);
    second.sourceAppName = "Web Browser";
    Clip third = ui::search_test::clip("git log --oneline --graph", ClipKind::code, 7'200);
    third.sourceAppName = "Terminal";
    model = std::make_unique<ui::TabrelSearchViewModel>();
    model->replaceRecentClips({first, second, third});
    TabrelSearchPanelController::Environment environment;
    // The controller borrows the fixture's engine through this call, so the engine has to outlive
    // it.
    environment.engine = [&] { return &engine; };
    // Settings go to a file in the test's own temporary folder, so no run depends on what another
    // left behind.
    environment.defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    controller =
        std::make_unique<TabrelSearchPanelController>(model.get(), std::make_shared<NullWriter>(), environment);
  }
  // The controller holds a raw pointer to the model and so goes first. The engine and the folder
  // are fixture members and outlast both.
  void TearDown() override {
    controller.reset();
    model.reset();
  }

  // Shows the panel and waits until it is both exposed and active: being on the screen does not
  // yet mean having the keyboard. The window is asked for after show(), because the showing may be
  // what makes it.
  QQuickWindow* showPanel() {
    controller->show();
    QQuickWindow* window = controller->window();
    EXPECT_TRUE(waitFor([&] { return window->isExposed() && window->isActive(); }));
    return window;
  }

  pellary::testing::TemporaryDirectory folder{"pellary-search-panel-window"};
  QQmlEngine engine;
  std::unique_ptr<ui::TabrelSearchViewModel> model;
  std::unique_ptr<TabrelSearchPanelController> controller;
};

TEST_F(TabrelSearchPanelWindowTest, ComesUpAboveOnEveryDesktopWithTheKeyboard) {
  QQuickWindow* window = showPanel();
  ASSERT_NE(window, nullptr);
  const std::string id = hex(window->winId());
  // Asks the X server, not Qt, so that the checks see what is really set on the window. The states
  // are looked for one by one, as their order in the list does not matter; desktop 4294967295
  // (0xFFFFFFFF) is the window manager convention for "on all desktops".
  const std::string properties = run("xprop", {"-id", QString::fromStdString(id), "_NET_WM_STATE", "_NET_WM_DESKTOP"});
  for (const char* expected : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                               "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_DESKTOP(CARDINAL) = 4294967295"}) {
    EXPECT_NE(properties.find(expected), std::string::npos) << expected << " in " << properties;
  }
  // xdotool prints the id in decimal, and stoul stops at the newline after it.
  EXPECT_EQ(std::stoul(run("xdotool", {"getwindowfocus"})), window->winId());
  // Xvfb's 1280x800 screen, nothing reserved: centred, 22 % of 800 below the top.
  EXPECT_EQ(window->geometry(), QRect(250, 176, 780, 520));
  EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(TabrelSearchPanelWindowTest, HidesWithoutClosingOnACloseRequestOrFocusLoss) {
  QQuickWindow* window = showPanel();
  window->close();
  EXPECT_FALSE(controller->isVisible());
  // The same pointer as before: the close request hid the window, and the controller still has it
  // to show again.
  EXPECT_EQ(controller->window(), window);

  window = showPanel();
  // Another window takes the keyboard: the root window here.
  const std::string rootId = run("xwininfo", {"-root"});
  // The id stands between "Window id: ", 11 characters long, and the next space. With the label
  // found at 11, the id starts at 22; a space at 27 gives a length of 27 - 11 - 11 = 5, as in
  // 0x50d.
  const auto at = rootId.find("Window id: ");
  ASSERT_NE(at, std::string::npos);
  run("xdotool", {"windowfocus", QString::fromStdString(rootId.substr(at + 11, rootId.find(' ', at + 11) - at - 11))});
  // Polled, unlike the close above: the loss of focus reaches the program later, as an event from
  // the X server.
  EXPECT_TRUE(waitFor([&] { return !controller->isVisible(); }));
}

TEST_F(TabrelSearchPanelWindowTest, PictureWithThreeEntries) {
  QQuickWindow* window = showPanel();
  auto* list = window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList"));
  ASSERT_NE(list, nullptr);
  // The picture waits for the list to hold the three clips from SetUp; grabbed earlier, it could
  // show an empty panel.
  ASSERT_TRUE(waitFor([&] { return list->property("count").toInt() == 3; }));
  QImage picture;
  ASSERT_TRUE(waitFor([&] {
    picture = window->grabWindow();
    return !picture.isNull();
  }));
  // Window sizes are in logical pixels, the picture in device pixels: 780 × 520 at ratio 1, 1560 ×
  // 1040 at ratio 2.
  EXPECT_EQ(picture.size(), QSize(780, 520) * window->devicePixelRatio());
  // QImage::save does not create missing directories.
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/search_panel_window.png"));
}

// At any scale the panel lies on its screen, and cannot be made larger than
// it by its minimum: at scale 2 the desktop's 1280 × 800 screen holds 640 × 400.
TEST_F(TabrelSearchPanelWindowTest, FitsTheScreenItOpensOn) {
  QQuickWindow* window = showPanel();
  ASSERT_NE(window, nullptr);
  // In logical pixels like the window's geometry, so the two compare directly at whatever scale
  // the test runs.
  const QRect area = window->screen()->availableGeometry();
  EXPECT_TRUE(area.contains(window->geometry())) << window->x() << "," << window->y() << " " << window->width() << "x"
                                                 << window->height() << " on " << area.width() << "x" << area.height();
  EXPECT_LE(window->minimumWidth(), area.width());
  EXPECT_LE(window->minimumHeight(), area.height());
  auto* list = window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return list->property("count").toInt() == 3; }));
  QImage picture;
  ASSERT_TRUE(waitFor([&] {
    picture = window->grabWindow();
    return !picture.isNull();
  }));
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  // The ratio is part of the name, so runs at different scales keep separate pictures: scale1,
  // scale2.
  ASSERT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/search_panel_window_fitted_scale" +
                           QString::number(window->devicePixelRatio()) + ".png"));
}

// Made ahead, hidden, the window has laid out its rows already; its first
// showing draws them at the size it comes up at.
TEST_F(TabrelSearchPanelWindowTest, AWindowMadeAheadHasItsRowsBeforeItsFirstShowing) {
  QQuickWindow* made = controller->prepareWindow();
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(made->isVisible());
  // Rows are items of the list, not its objects' children: looked for among the items.
  const auto rowOf = [&](const Clip& clip) -> QQuickItem* {
    // Two rows for one clip count as a failure just as none does: both give null.
    const QList<QQuickItem*> rows =
        ui::search_test::itemsNamed(made->contentItem(), "tabrel-entry-" + QString::fromStdString(clip.uuid.text()));
    return rows.size() == 1 ? rows.front() : nullptr;
  };
  const std::vector<Clip> clips = model->clips();
  for (const Clip& clip : clips) EXPECT_NE(rowOf(clip), nullptr) << "a row made before any showing";

  QQuickWindow* window = showPanel();
  ASSERT_EQ(window, made);
  auto* list = window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return list->property("count").toInt() == 3; }));
  for (const Clip& clip : clips) {
    // Looked up afresh, not kept from before the showing, so a row that was rebuilt in between
    // passes too.
    QQuickItem* row = rowOf(clip);
    ASSERT_NE(row, nullptr);
    // The row's size may settle only after the window is active, so it is polled: full list width
    // and some height.
    EXPECT_TRUE(waitFor([&] { return row->width() == list->width() && row->height() > 0; }));
    EXPECT_TRUE(row->isVisible());
  }
  QImage picture;
  ASSERT_TRUE(waitFor([&] {
    picture = window->grabWindow();
    return !picture.isNull();
  }));
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/search_panel_window_made_ahead.png"));
}

// A view prepared ahead makes no window; the first showing makes it, laid
// out at the size it comes up at, with the keyboard, and typing reaches its
// field.
TEST_F(TabrelSearchPanelWindowTest, AViewPreparedAheadMakesNoWindowUntilTheFirstShowing) {
  controller->prepareView();
  EXPECT_TRUE(controller->hasPreparedView());
  EXPECT_EQ(controller->window(), nullptr);
  EXPECT_FALSE(controller->isVisible());

  QQuickWindow* window = showPanel();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(controller->hasPreparedView()) << "the window holds the view from here on";
  // Centred across: (1280 - 780) / 2 = 250. Down: 22 % of 800 = 176.
  EXPECT_EQ(window->geometry(), QRect(250, 176, 780, 520));
  EXPECT_EQ(std::stoul(run("xdotool", {"getwindowfocus"})), window->winId());
  auto* list = window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return list->property("count").toInt() == 3; }));
  for (const Clip& clip : model->clips()) {
    const QList<QQuickItem*> rows =
        ui::search_test::itemsNamed(window->contentItem(), "tabrel-entry-" + QString::fromStdString(clip.uuid.text()));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(waitFor([&] { return rows.front()->width() == list->width() && rows.front()->height() > 0; }));
    EXPECT_TRUE(rows.front()->isVisible());
  }
  QImage picture;
  ASSERT_TRUE(waitFor([&] {
    picture = window->grabWindow();
    return !picture.isNull();
  }));
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/search_panel_window_from_loaded_view.png"));

  // Keys go through the X server to whichever window has the focus, and the test never clicks or
  // focuses the field: the panel must have done so itself. Typing comes after the picture, which
  // therefore shows the list with no query.
  run("xdotool", {"type", "--delay", "20", "git"});
  EXPECT_TRUE(waitFor([&] { return model->query() == QStringLiteral("git"); })) << model->query().toStdString();
  controller->prepareView();
  EXPECT_FALSE(controller->hasPreparedView()) << "nothing loaded again beside the window";
  EXPECT_EQ(controller->window(), window);
}

// Hiding gives back what the window drew with and ran; the next showing
// draws it all again. The caret may blink in between, so a few pixels may
// differ.
TEST_F(TabrelSearchPanelWindowTest, DrawsTheSameAfterHidingGaveItsMemoryBack) {
  QQuickWindow* window = showPanel();
  auto* list = window->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(waitFor([&] { return list->property("count").toInt() == 3; }));
  // Both pictures are brought to one pixel format, so that the comparison below sees differences
  // in colour alone. The check inside is EXPECT because ASSERT cannot be used in a lambda that
  // returns a value.
  const auto grab = [&] {
    QImage picture;
    EXPECT_TRUE(waitFor([&] {
      picture = window->grabWindow();
      return !picture.isNull();
    }));
    return picture.convertToFormat(QImage::Format_RGB32);
  };
  const QImage before = grab();
  int releases = 0;
  // Connected before hide(), so the signal cannot be missed. Waiting for it makes sure the panel
  // is not shown again before the release has happened.
  QObject::connect(controller.get(), &TabrelSearchPanelController::memoryReleased, [&] { ++releases; });
  controller->hide();
  ASSERT_TRUE(waitFor([&] { return releases == 1; }));
  int frames = 0;
  // Counting starts after the release, so a count above zero means a frame drawn since then, not
  // one left from the first showing.
  QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
  window = showPanel();
  ASSERT_TRUE(waitFor([&] { return frames > 0; }));
  const QImage after = grab();
  // Fatal, since the loop reads both pictures at the same coordinates and a smaller one would be
  // read outside its bounds.
  ASSERT_EQ(after.size(), before.size());
  qsizetype differing = 0;
  for (int y = 0; y < after.height(); ++y) {
    for (int x = 0; x < after.width(); ++x) differing += after.pixel(x, y) != before.pixel(x, y);
  }
  // Fewer than half a percent may differ: at 780 × 520 that is 405600 / 200 = 2028 pixels, so 2027
  // still pass. Being non-fatal, it lets the picture be saved for a look even when the limit is
  // passed.
  EXPECT_LT(differing, after.width() * after.height() / 200) << differing << " pixels differ";
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(after.save(PELLARY_SCREENSHOT_DIR "/search_panel_window_reopened.png"));
}

}  // namespace
}  // namespace pellary::app
