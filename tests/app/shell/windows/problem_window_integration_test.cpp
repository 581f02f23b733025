// The "Pellary is not recording" window in a real window on the X server:
// what it says, to the eye and to a screen reader, its two buttons, and a
// picture of it in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/shell/launch/pellary_app_delegate.h"
#include "tests/app/shell/support/item_named.h"
#include "tests/app/shell/support/onboarded_defaults.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"
#include "ui/foundation/support/accessibility_bus.h"
#include "ui/foundation/support/accessibility_tree.h"

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;

constexpr const char* lockedKeyringMessage =
    "Pellary cannot open the history: the default keyring is locked, so the key of the history cannot be read. "
    "Unlock it (with Passwords and Keys, or by logging in again) and choose Try again.";

using testing::itemNamed;

class ProblemWindowIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override { ASSERT_TRUE(ui::qml_test::accessibilityBusOn()) << "the accessibility bus did not come up"; }
};

TEST_F(ProblemWindowIntegrationTest, ShowsTheMessageWithTryAgainAndQuit) {
  pellary::testing::TemporaryDirectory folder;
  auto defaults = testing::onboardedDefaults(folder);

  std::atomic<int> starts{0};
  PellaryAppDelegateDependencies dependencies;
  dependencies.defaults = defaults;
  dependencies.startRuntime = [&starts](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> {
    ++starts;
    throw std::runtime_error("locked");
  };
  dependencies.startFailureMessage = [](std::exception_ptr) { return std::string(lockedKeyringMessage); };
  std::ostringstream diagnostics;
  dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnostics);
  PellaryAppDelegate delegate(std::move(dependencies));
  delegate.launch();

  ASSERT_TRUE(waitFor([&] {
    return delegate.windows().problemWindow() && delegate.windows().problemWindow()->isExposed();
  })) << diagnostics.str();
  QQuickWindow* window = delegate.windows().problemWindow();
  EXPECT_EQ(window->title(), "Pellary is not recording");
  QQuickItem* root = window->contentItem();
  QQuickItem* message = itemNamed(root, "problemMessage");
  QQuickItem* tryAgain = itemNamed(root, "tryAgainButton");
  QQuickItem* quit = itemNamed(root, "quitButton");
  ASSERT_TRUE(message && tryAgain && quit);
  EXPECT_EQ(message->property("text").toString().toStdString(), lockedKeyringMessage);
  EXPECT_EQ(tryAgain->property("text").toString(), "Try again");
  EXPECT_EQ(quit->property("text").toString(), "Quit Pellary");
  EXPECT_TRUE(tryAgain->isEnabled());
  // A screen reader hears the title and the message, and finds no button
  // that is not drawn ("Start a new history" is for a damaged history only).
  const QStringList problems = ui::qml_test::accessibilityTreeProblems(window);
  EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
  for (const char* name : {"problemTitle", "problemMessage", "problemNote"}) {
    QQuickItem* text = itemNamed(root, name);
    ASSERT_TRUE(text) << name;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(text);
    ASSERT_TRUE(node) << name;
    EXPECT_EQ(node->text(QAccessible::Name), text->property("text").toString()) << name;
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(itemNamed(root, "problemTitle"))->role(), QAccessible::Heading);
  EXPECT_FALSE(ui::qml_test::findInteractive(window, "Start a new history"));
  EXPECT_TRUE(ui::qml_test::findInteractive(window, "Try again"));
  // Nothing is cut: the message and the buttons lie inside the window.
  const QRectF messageBox = message->mapRectToScene(message->boundingRect());
  const QRectF buttonBox = tryAgain->mapRectToScene(tryAgain->boundingRect());
  EXPECT_LE(messageBox.bottom(), buttonBox.top());
  EXPECT_LE(buttonBox.bottom(), window->height());
  EXPECT_LE(buttonBox.right(), window->width());

  waitFor([] { return false; }, std::chrono::milliseconds(300));
  const QImage picture = window->grabWindow();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(QStringLiteral(PELLARY_SCREENSHOT_DIR "/shell_problem_window.png")));

  // "Try again" starts again; the window stays with the new message.
  QMetaObject::invokeMethod(window, "tryAgainRequested");
  ASSERT_TRUE(waitFor(
      [&] { return starts.load() == 2 && delegate.runtimeStart().state().phase == RuntimeStartPhase::failed; }));
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(tryAgain->isEnabled());
}

}  // namespace
}  // namespace pellary::app
