// The question asked before another program clears the history, in a real
// window on the X server: what it says, in our one dialog's look and to a
// screen reader, its two answers, Escape and closing it, and pictures of it
// light and dark in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/windows/clear_tabrel_question.h"
#include "tests/app/shell/support/item_named.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/support/accessibility_bus.h"
#include "ui/foundation/support/accessibility_tree.h"
#include "ui/foundation/tabrel_palette_levels.h"

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;

using testing::itemNamed;

// Builds a whole app delegate on a temporary folder, so the question is reached through the
// delegate's automation, the way a request comes in, and not by constructing the window directly.
class ClearTabrelQuestionWindowIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    // Comes first because the accessibility checks need the bus, and a fatal failure here skips
    // the test body.
    ASSERT_TRUE(ui::qml_test::accessibilityBusOn()) << "the accessibility bus did not come up";
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    PellaryAppDelegateDependencies dependencies;
    // Settings are kept in the temporary folder, so the test neither reads nor changes the user's
    // own.
    dependencies.defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    // Diagnostics go to a string stream, whose text is printed when the question window fails to
    // appear.
    dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnostics);
    delegate = std::make_unique<PellaryAppDelegate>(std::move(dependencies));
  }

  // Waits for the current question's window to be on screen. The pointer is fetched again on each
  // try, because the question or its window may not exist yet when the wait starts. It can return
  // null after a timeout, so callers assert the result.
  QQuickWindow* askedWindow() {
    QQuickWindow* window = nullptr;
    EXPECT_TRUE(waitFor([&] {
      window = delegate->automation().clearTabrelQuestion() ? delegate->automation().clearTabrelQuestion()->window()
                                                            : nullptr;
      return window && window->isExposed();
    })) << diagnostics.str();
    return window;
  }

  // The folder and the stream are declared before the delegate and so outlive it, since the
  // delegate is built on both.
  pellary::testing::TemporaryDirectory folder;
  std::ostringstream diagnostics;
  std::unique_ptr<PellaryAppDelegate> delegate;
};

// Two requests are made before either is answered. They share one question, and a single click on
// Clear must answer both callbacks.
TEST_F(ClearTabrelQuestionWindowIntegrationTest, AsksAndAnswersEveryoneWhoAsked) {
  std::vector<bool> answers;
  delegate->automation().askToClearTabrel([&](bool clear) { answers.push_back(clear); });
  delegate->automation().askToClearTabrel([&](bool clear) { answers.push_back(clear); });
  QQuickWindow* window = askedWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Clear the tabrel?");
  QQuickItem* root = window->contentItem();
  QQuickItem* title = itemNamed(root, "dialogTitle");
  QQuickItem* message = itemNamed(root, "dialogMessage");
  QQuickItem* cancel = itemNamed(root, "cancelButton");
  QQuickItem* clear = itemNamed(root, "clearButton");
  ASSERT_TRUE(title && message && cancel && clear);
  EXPECT_EQ(title->property("text").toString(), "Clear the tabrel?");
  EXPECT_EQ(message->property("text").toString(), "All entries except pinned ones will be deleted from this computer.");
  EXPECT_EQ(cancel->property("text").toString(), "Cancel");
  EXPECT_EQ(clear->property("text").toString(), "Clear");
  // The safe answer has the keyboard, with the ring round it from the start.
  EXPECT_TRUE(waitFor([&] { return cancel->hasActiveFocus() && cancel->property("visualFocus").toBool(); }));
  // A screen reader hears the question and what it means, and finds both buttons.
  const QStringList problems = ui::qml_test::accessibilityTreeProblems(window);
  EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
  for (QQuickItem* text : {title, message}) {
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(text);
    ASSERT_TRUE(node);
    // The accessible name must equal the text on screen, so a screen reader user gets the same
    // wording.
    EXPECT_EQ(node->text(QAccessible::Name), text->property("text").toString());
  }
  EXPECT_TRUE(ui::qml_test::findInteractive(window, "Cancel"));
  EXPECT_TRUE(ui::qml_test::findInteractive(window, "Clear"));
  // Nothing is cut: the message ends above the buttons, which lie inside.
  const QRectF messageBox = message->mapRectToScene(message->boundingRect());
  // The boxes are taken in scene coordinates, which makes items with different parents comparable
  // with each other and with the window's size.
  const QRectF clearBox = clear->mapRectToScene(clear->boundingRect());
  const QRectF cancelBox = cancel->mapRectToScene(cancel->boundingRect());
  EXPECT_LE(messageBox.bottom(), clearBox.top());
  EXPECT_LE(clearBox.bottom(), window->height());
  EXPECT_LE(clearBox.right(), window->width());
  EXPECT_LE(cancelBox.right(), clearBox.left());

  // In the look of our other dialogs, light and dark: their raised surface.
  ui::AppearanceEnvironment* shared = ui::AppearanceEnvironment::shared();
  for (const auto& [name, theme] : {std::pair{"light", TabrelTheme::light}, std::pair{"dark", TabrelTheme::dark}}) {
    // The theme belongs to the shared environment and not to this window, so it is set back to
    // light after the loop for whatever runs next.
    shared->setTheme(theme);
    const QColor surface =
        ui::TabrelPaletteLevels::forMode(theme == TabrelTheme::dark ? ui::TabrelAppearanceMode::dark
                                                                    : ui::TabrelAppearanceMode::light)
            .surfaceRaised;
    QImage picture;
    EXPECT_TRUE(waitFor([&] {
      // Samples a pixel just inside the bottom right corner, where only the dialog's background is
      // expected. Grabbing is repeated because the repaint in the new theme may come later. For a
      // picture 400 wide, the sampled column is 397.
      picture = window->grabWindow().convertToFormat(QImage::Format_RGB32);
      return !picture.isNull() && picture.pixelColor(picture.width() - 3, picture.height() - 3) == surface.toRgb();
    })) << name;
    QDir().mkpath(PELLARY_SCREENSHOT_DIR);
    // Pictures taken at a higher device pixel ratio get their own suffix, so they do not overwrite
    // those taken at ratio 1.
    ASSERT_TRUE(picture.save(
        QStringLiteral(PELLARY_SCREENSHOT_DIR "/clear_tabrel_question_window_%1%2.png")
            .arg(QLatin1String(name), window->devicePixelRatio() > 1 ? QStringLiteral("_scale2") : QString())));
  }
  shared->setTheme(TabrelTheme::light);

  QMetaObject::invokeMethod(clear, "clicked");
  // The answers have arrived by the time the click returns, whereas hiding the window is allowed
  // to take longer and is awaited.
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
}

// Asks three times in a row and refuses in three ways. Each request must bring up a question again
// after the previous one was answered, and each refusal must add exactly one false.
TEST_F(ClearTabrelQuestionWindowIntegrationTest, CancelAndClosingTheWindowAnswerNo) {
  std::vector<bool> answers;
  delegate->automation().askToClearTabrel([&](bool clear) { answers.push_back(clear); });
  QQuickWindow* window = askedWindow();
  ASSERT_TRUE(window);
  QMetaObject::invokeMethod(itemNamed(window->contentItem(), "cancelButton"), "clicked");
  EXPECT_EQ(answers, std::vector<bool>{false});

  delegate->automation().askToClearTabrel([&](bool clear) { answers.push_back(clear); });
  // Fetched again for the new question instead of reusing the pointer from the one already
  // answered.
  window = askedWindow();
  ASSERT_TRUE(window);
  window->close();
  // Waits for the second answer to arrive. Without it the next request could be made while this
  // question is still open and so join it.
  EXPECT_TRUE(waitFor([&] { return answers.size() == 2; }));

  // Asked once more, the question is there again, and Escape says no.
  delegate->automation().askToClearTabrel([&](bool clear) { answers.push_back(clear); });
  window = askedWindow();
  ASSERT_TRUE(window);
  QQuickItem* cancel = itemNamed(window->contentItem(), "cancelButton");
  ASSERT_TRUE(cancel);
  // The key goes out only once the dialog has its keyboard focus in place.
  ASSERT_TRUE(waitFor([&] { return cancel->hasActiveFocus(); }));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
  // Delivered straight to the window, so the key does not travel through the X server.
  QCoreApplication::sendEvent(window, &press);
  QCoreApplication::sendEvent(window, &release);
  EXPECT_TRUE(waitFor([&] { return answers.size() == 3; }));
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
}

// A delegate that may not show windows has nobody to ask, so it must refuse instead of leaving the
// caller waiting.
TEST_F(ClearTabrelQuestionWindowIntegrationTest, WithoutWindowsTheAnswerIsNo) {
  PellaryAppDelegateDependencies dependencies;
  // A separate file keeps this delegate's settings apart from those of the fixture's delegate,
  // which is alive at the same time.
  dependencies.defaults = DefaultsStore::shared(folder.path() / "other.json");
  dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnostics);
  dependencies.showsWindows = false;
  PellaryAppDelegate windowless(std::move(dependencies));
  // Optional, so that a callback that was not called differs from an answer of false.
  std::optional<bool> answer;
  windowless.automation().askToClearTabrel([&](bool clear) { answer = clear; });
  // Checked without waiting: the callback has to run before askToClearTabrel returns.
  EXPECT_EQ(answer, false);
}

}  // namespace
}  // namespace pellary::app
