// The settings window at scale 2 on the test desktop's screen (1280×800
// pixels, so 640×400 logical): the window and its minimum size fit the
// screen, and the longest page scrolls to show its last control. The
// pictures, at twice the pixels, land in the build folder for a person to
// look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <cstdlib>
#include <memory>

#include "tests/ui/settings/support/memory_snippet_persistence.h"
#include "tests/ui/settings/support/settings_fixture.h"
#include "ui/foundation/support/keyboard_focus.h"
#include "ui/settings/snippet_library_handle.h"

namespace pellary::ui {
namespace {

// Before the application object exists: the scale is read once, at its start.
const bool scaledByTwo = [] {
  qputenv("QT_SCALE_FACTOR", "2");
  return true;
}();

class SettingsScaleTwoIntegrationTest : public settings_test::SettingsViewFixture {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    ASSERT_TRUE(scaledByTwo);
    SettingsViewFixture::SetUp();
    library = settings_test::makeSnippetLibrary({}, std::make_shared<settings_test::MemorySnippetPersistence>());
    handle = std::make_unique<SnippetLibraryHandle>(library);
  }
  void TearDown() override {
    settingsWindow.reset();
    SettingsViewFixture::TearDown();
  }

  std::shared_ptr<StaticSnippetLibrary> library;
  std::unique_ptr<SnippetLibraryHandle> handle;
  std::unique_ptr<QObject> settingsWindow;
};

TEST_F(SettingsScaleTwoIntegrationTest, TheWindowFitsTheScreenAndItsPagesScroll) {
  QQmlComponent component(engine_.get());
  component.setData("import Pellary.Foundation\nSettingsWindow {}", QUrl("qrc:/test/Window.qml"));
  settingsWindow.reset(component.createWithInitialProperties(
      {{"model", QVariant::fromValue(&model())}, {"snippetLibrary", QVariant::fromValue(handle.get())}}));
  auto* window = qobject_cast<QQuickWindow*>(settingsWindow.get());
  ASSERT_TRUE(window) << component.errorString().toStdString();
  window->show();
  ASSERT_TRUE(qml_test::waitUntil([&] { return window->isExposed(); }));
  ASSERT_TRUE(qml_test::activate(window));
  ASSERT_EQ(window->devicePixelRatio(), 2.0);

  const QRect screen = window->screen()->availableGeometry();
  EXPECT_LE(window->minimumWidth(), screen.width());
  EXPECT_LE(window->minimumHeight(), screen.height());
  EXPECT_TRUE(screen.contains(window->frameGeometry()))
      << "window " << window->frameGeometry().width() << "×" << window->frameGeometry().height() << " on a screen of "
      << screen.width() << "×" << screen.height();

  // The page that runs furthest below the fold: Tab to its last control.
  model().setSelectedSection(SettingsSection::privacy);
  ASSERT_TRUE(qml_test::drawn(window));
  auto* root = settingsWindow->property("root").value<QQuickItem*>();
  auto* page = root->property("page").value<QQuickItem*>();
  ASSERT_TRUE(page);
  EXPECT_GT(page->property("contentHeight").toReal(), page->height()) << "the page scrolls";
  QQuickItem* last =
      qml_test::tabTo(window, [](QQuickItem* item) { return item->objectName() == "startIncognitoToggle"; });
  ASSERT_TRUE(last) << "Start incognito never reached";
  ASSERT_TRUE(qml_test::drawn(window));
  EXPECT_TRUE(qml_test::wholeInWindow(window, last));
  const QImage picture = qml_test::grab(window);
  EXPECT_EQ(picture.width(), window->width() * 2);
  EXPECT_TRUE(qml_test::ringDrawnAround(picture, last));
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  EXPECT_TRUE(picture.save(PELLARY_SCREENSHOT_DIR "/settings_scale2_privacy_incognito.png"));
}

}  // namespace
}  // namespace pellary::ui
