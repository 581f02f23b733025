// The cycle display and the tray window on the X server, light and dark as
// the theme says: their backgrounds are the look's and their text stands out
// from them. The pictures go to the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/shell/tray/tray_menu_model.h"
#include "app/shell/windows/clipboard_cycle_hud_controller.h"
#include "tests/app/shell/support/item_named.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/screenshot_file.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/qml_import.h"
#include "ui/foundation/tabrel_palette_levels.h"

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;
using testing::itemNamed;

// One pass of each test's loop. The name goes into the failure trace and the picture's file name,
// the theme is what gets set, and `dark` says which side of the lightness limit in grabInLook the
// background must fall on.
struct Look {
  const char* name;
  TabrelTheme theme;
  bool dark;
};
constexpr Look looks[] = {{"light", TabrelTheme::light, false}, {"dark", TabrelTheme::dark, true}};

// The strongest contrast of any pixel of the item with `background`: the
// core of its glyphs. The picture is in device pixels, the item in logical ones.
double textContrast(const QImage& picture, QQuickItem* item, QColor background) {
  const qreal ratio = picture.devicePixelRatio();
  const QRectF logical = item->mapRectToScene(item->boundingRect());
  // At a ratio of 2 an item at (10, 5) sized 40 × 20 covers the device pixels from (20, 10) on, 80
  // × 40 of them. toAlignedRect rounds outwards, so pixels the item covers only in part count too.
  const QRect box = QRectF(logical.topLeft() * ratio, logical.size() * ratio).toAlignedRect();
  // 1 is the contrast of a colour with itself. An item that lies wholly outside the picture, or is
  // empty, keeps this value and fails the limits the tests set.
  double strongest = 1;
  // An item may reach past the window's edge, and pixelColor needs coordinates inside the picture.
  // QRect::bottom() and right() are the last row and column inside the box, hence the `<=`.
  for (int y = std::max(0, box.top()); y <= std::min(picture.height() - 1, box.bottom()); ++y) {
    for (int x = std::max(0, box.left()); x <= std::min(picture.width() - 1, box.right()); ++x) {
      // The maximum is taken, not a mean: the gaps between glyphs and their smoothed edges are
      // close to the background and would pull a mean down even for strong text.
      strongest = std::max(strongest, ui::contrastRatio(picture.pixelColor(x, y), background));
    }
  }
  return strongest;
}

// `n` has to be a single digit, since it fills the last place of the uuid. It is also the age in
// minutes: entry(1) is newer than entry(2), so a list in rising order is newest first.
Clip entry(int n, bool masked = false) {
  Clip clip;
  clip.uuid = *Uuid::parse("00000000-0000-4000-8000-00000000000" + std::to_string(n));
  clip.kind = ClipKind::text;
  clip.isMasked = masked;
  clip.fullText = "Meeting notes " + std::to_string(n);
  clip.previewText = clip.fullText;
  clip.createdAt = Date::now() - 60.0 * n;
  clip.modifiedAt = clip.createdAt;
  clip.byteSize = 2'048;
  return clip;
}

class ShellWindowsLookIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    // A fatal failure here skips the test's body, but TearDown still runs; resetting the engine
    // that was never made does nothing.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    engine = std::make_unique<QQmlEngine>();
    ui::addPellaryQmlImportPath(*engine);
  }
  void TearDown() override {
    // The appearance object is shared by the whole process and both looks end on dark, so without
    // this the next test would start with the dark theme.
    ui::AppearanceEnvironment::shared()->setTheme(TabrelTheme::light);
    // The windows are locals of the test bodies, so they are gone before the engine that made them
    // is.
    engine.reset();
  }

  // Grabs the window until its background at `probe` (logical pixels) is
  // what the look draws.
  QImage grabInLook(QQuickWindow& window, QPoint probe, const Look& look) {
    ui::AppearanceEnvironment* shared = ui::AppearanceEnvironment::shared();
    QImage picture;
    const bool drawn = waitFor([&] {
      // QColor's equality also compares alpha and the colour's spec. RGB32 makes each pixel
      // opaque, and toRgb() below brings the look's colour to the same spec.
      picture = window.grabWindow().convertToFormat(QImage::Format_RGB32);
      const QColor background = backgroundAt(picture, probe);
      // Equality alone could be met by a window that has not changed yet, as long as the shared
      // colour has not changed either. The lightness must therefore also be on the look's side of
      // 0.3.
      return background == shared->windowBackgroundColor().toRgb() && (background.lightnessF() < 0.3f) == look.dark;
    });
    // When the wait runs out the last picture is still returned, so the test goes on to save it
    // and the failure can be looked at.
    EXPECT_TRUE(drawn) << backgroundAt(picture, probe).name().toStdString();
    return picture;
  }

  static QColor backgroundAt(const QImage& picture, QPoint probe) {
    // The probe is in logical pixels: (100, 3) reads the device pixel (200, 6) at a ratio of 2.
    return picture.pixelColor((QPointF(probe) * picture.devicePixelRatio()).toPoint());
  }

  static void save(const QImage& picture, const QString& name) {
    EXPECT_TRUE(picture.save(pellary::testing::screenshotFile(name)));
  }

  std::unique_ptr<QQmlEngine> engine;
};

TEST_F(ShellWindowsLookIntegrationTest, TheCycleDisplayLightAndDark) {
  // The controller gets the engine through a callback and as a plain pointer; the fixture keeps
  // the ownership.
  ClipboardCycleHUDController hud([this] { return engine.get(); });
  QQuickWindow* window = hud.prepareWindow();
  ASSERT_NE(window, nullptr);
  // Shown by hand: the controller would hide it again before the pictures.
  window->setProperty("text", ClipboardCycleHUDController::text(2, 3));
  window->setProperty("content", QStringLiteral("Invoice 2041: the second reminder"));
  // The properties are set directly on the window, so the size that goes with a content line has
  // to be set by hand as well.
  window->resize(ClipboardCycleHUDController::sizeWithContent);
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    ui::AppearanceEnvironment::shared()->setTheme(look.theme);
    // The probe must lie on bare background, here the middle of the top edge: its colour is the
    // reference for both contrasts below.
    const QImage picture = grabInLook(*window, QPoint(window->width() / 2, 3), look);
    save(picture, QStringLiteral("clipboard_cycle_hud_%1").arg(QLatin1String(look.name)));
    const QColor background = backgroundAt(picture, QPoint(window->width() / 2, 3));
    QQuickItem* label = itemNamed(window->contentItem(), "clipboardCycleHUDLabel");
    QQuickItem* content = itemNamed(window->contentItem(), "clipboardCycleHUDContent");
    // itemNamed's results are dereferenced by textContrast, so a missing item has to end the test
    // here.
    ASSERT_TRUE(label && content);
    // The label is held to a stricter limit than the content line: a contrast of 5 would pass for
    // the content and fail for the label.
    EXPECT_GE(textContrast(picture, label, background), 7.0);
    EXPECT_GE(textContrast(picture, content, background), 3.0);
  }
}

TEST_F(ShellWindowsLookIntegrationTest, TheTrayWindowLightAndDark) {
  TrayMenuModel::Dependencies dependencies;
  // Work the model hands over for the background is dropped, so what the window draws comes from
  // the calls made in this test.
  dependencies.runInBackground = [](std::function<void()>) {};
  TrayMenuModel model(std::move(dependencies));
  model.setRecentClips({entry(1), entry(2), entry(3, true)});
  QQmlComponent component(engine.get(), QUrl("qrc:/qt/qml/Pellary/Foundation/TrayMenuWindow.qml"));
  // Declared after the model and the component, the window is destroyed before them. It needs the
  // model for as long as it lives, as it holds only a pointer to it.
  std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{"menuModel", QVariant::fromValue<QObject*>(&model)}}));
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  // A component that fails to load yields a null object, the cast passes the null on, and
  // errorString() then tells why.
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    ui::AppearanceEnvironment::shared()->setTheme(look.theme);
    const QImage picture = grabInLook(*window, QPoint(window->width() - 3, window->height() - 3), look);
    save(picture, QStringLiteral("tray_window_%1").arg(QLatin1String(look.name)));
    const QColor background = backgroundAt(picture, QPoint(window->width() - 3, window->height() - 3));
    for (const char* name : {"menuRecentHeader", "menuSettings", "menuQuit"}) {
      QQuickItem* part = itemNamed(window->contentItem(), name);
      ASSERT_TRUE(part) << name;
      EXPECT_GE(textContrast(picture, part, background), 4.5) << name;
    }
  }
}

TEST_F(ShellWindowsLookIntegrationTest, TheTrayPreviewLightAndDark) {
  TrayMenuModel::Dependencies dependencies;
  dependencies.runInBackground = [](std::function<void()>) {};
  // Takes the place of a timer: tasks are kept with their delays ignored, and the test decides
  // when they run. It is declared before the model because the model's schedule callback refers to
  // it.
  std::vector<std::function<void()>> scheduled;
  dependencies.schedule = [&](std::chrono::milliseconds, std::function<void()> task) {
    scheduled.push_back(std::move(task));
  };
  TrayMenuModel model(std::move(dependencies));
  Clip note = entry(1);
  // Only the full text gets the second line; previewText stays "Meeting notes 1".
  note.fullText = "Meeting notes 1\nAgenda: the harbour timetable, the ferry's new stops, and who takes the minutes.";
  model.setRecentClips({note, entry(2)});
  QQmlComponent component(engine.get(), QUrl("qrc:/qt/qml/Pellary/Foundation/TrayMenuWindow.qml"));
  std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{"menuModel", QVariant::fromValue<QObject*>(&model)}}));
  auto* window = qobject_cast<QQuickWindow*>(object.get());
  ASSERT_NE(window, nullptr) << component.errorString().toStdString();
  window->show();
  ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
  // The pointer is not moved: the model is told of the hover directly, by the entry's uuid as
  // text. Running the collected tasks then replaces waiting for their delays.
  model.hoverChanged(QString::fromStdString(note.uuid.text()), true);
  for (auto& task : scheduled) task();
  auto* preview = window->findChild<QQuickWindow*>("menuPreviewWindow");
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(waitFor([&] { return preview->isExposed(); }));
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    ui::AppearanceEnvironment::shared()->setTheme(look.theme);
    // The middle of the bottom edge, six logical pixels up, where the bare surface is expected.
    const QPoint corner(preview->width() / 2, preview->height() - 6);
    QImage picture;
    // The preview lies on the raised surface and not on the window background, so grabInLook does
    // not fit. The expected colour comes from the palette of the look's own mode, which makes a
    // separate lightness check needless.
    const ui::TabrelPaletteLevels& levels =
        ui::TabrelPaletteLevels::forMode(look.dark ? ui::TabrelAppearanceMode::dark : ui::TabrelAppearanceMode::light);
    const bool drawn = waitFor([&] {
      picture = preview->grabWindow().convertToFormat(QImage::Format_RGB32);
      return backgroundAt(picture, corner) == levels.surfaceRaised.toRgb();
    });
    EXPECT_TRUE(drawn) << "the preview is not on the look's surface: "
                       << backgroundAt(picture, corner).name().toStdString();
    save(picture, QStringLiteral("tray_preview_%1").arg(QLatin1String(look.name)));
    QQuickItem* text = itemNamed(preview->contentItem(), "textPreviewText");
    ASSERT_TRUE(text);
    EXPECT_GE(textContrast(picture, text, levels.surfaceRaised), 7.0);
  }
}

}  // namespace
}  // namespace pellary::app
