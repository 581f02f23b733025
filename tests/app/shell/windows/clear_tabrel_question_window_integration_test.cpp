// The question asked before another program clears the history, in a real
// window on the X server: what it says, its two answers, closing it, and a
// picture of it in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <optional>
#include <sstream>
#include <vector>

#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/windows/clear_tabrel_question.h"
#include "tests/app/shell/support/item_named.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;

using testing::itemNamed;

class ClearTabrelQuestionWindowIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnostics);
    delegate = std::make_unique<PellaryAppDelegate>(std::move(dependencies));
  }

  QQuickWindow* askedWindow() {
    QQuickWindow* window = nullptr;
    EXPECT_TRUE(waitFor([&] {
      window = delegate->automation().clearTabrelQuestion() ? delegate->automation().clearTabrelQuestion()->window()
                                                            : nullptr;
      return window && window->isExposed();
    })) << diagnostics.str();
    return window;
  }

  pellary::testing::TemporaryDirectory folder;
  std::ostringstream diagnostics;
  std::unique_ptr<PellaryAppDelegate> delegate;
};

TEST_F(ClearTabrelQuestionWindowIntegrationTest, AsksAndAnswersEveryoneWhoAsked) {
  std::vector<bool> answers;
  delegate->automation().askToClearTabrel([&](bool clear) { answers.push_back(clear); });
  delegate->automation().askToClearTabrel([&](bool clear) { answers.push_back(clear); });
  QQuickWindow* window = askedWindow();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Clear the tabrel?");
  QQuickItem* root = window->contentItem();
  QQuickItem* title = itemNamed(root, "questionTitle");
  QQuickItem* message = itemNamed(root, "questionMessage");
  QQuickItem* cancel = itemNamed(root, "cancelButton");
  QQuickItem* clear = itemNamed(root, "clearButton");
  ASSERT_TRUE(title && message && cancel && clear);
  EXPECT_EQ(title->property("text").toString(), "Clear the tabrel?");
  EXPECT_EQ(message->property("text").toString(), "All entries except pinned ones will be deleted from this computer.");
  EXPECT_EQ(cancel->property("text").toString(), "Cancel");
  EXPECT_EQ(clear->property("text").toString(), "Clear");
  // The safe answer has the keyboard.
  EXPECT_TRUE(cancel->hasActiveFocus() || cancel->property("focus").toBool());
  // Nothing is cut: the message ends above the buttons, which lie inside.
  const QRectF messageBox = message->mapRectToScene(message->boundingRect());
  const QRectF clearBox = clear->mapRectToScene(clear->boundingRect());
  const QRectF cancelBox = cancel->mapRectToScene(cancel->boundingRect());
  EXPECT_LE(messageBox.bottom(), clearBox.top());
  EXPECT_LE(clearBox.bottom(), window->height());
  EXPECT_LE(clearBox.right(), window->width());
  EXPECT_LE(cancelBox.right(), clearBox.left());

  waitFor([] { return false; }, std::chrono::milliseconds(300));
  const QImage picture = window->grabWindow();
  ASSERT_FALSE(picture.isNull());
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  ASSERT_TRUE(picture.save(QStringLiteral(PELLARY_SCREENSHOT_DIR "/clear_tabrel_question_window.png")));

  QMetaObject::invokeMethod(clear, "clicked");
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  EXPECT_TRUE(waitFor([&] { return !window->isVisible(); }));
}

TEST_F(ClearTabrelQuestionWindowIntegrationTest, CancelAndClosingTheWindowAnswerNo) {
  std::vector<bool> answers;
  delegate->automation().askToClearTabrel([&](bool clear) { answers.push_back(clear); });
  QQuickWindow* window = askedWindow();
  ASSERT_TRUE(window);
  QMetaObject::invokeMethod(itemNamed(window->contentItem(), "cancelButton"), "clicked");
  EXPECT_EQ(answers, std::vector<bool>{false});

  delegate->automation().askToClearTabrel([&](bool clear) { answers.push_back(clear); });
  window = askedWindow();
  ASSERT_TRUE(window);
  window->close();
  EXPECT_TRUE(waitFor([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<bool>{false, false}));
}

TEST_F(ClearTabrelQuestionWindowIntegrationTest, WithoutWindowsTheAnswerIsNo) {
  PellaryAppDelegateDependencies dependencies;
  dependencies.defaults = DefaultsStore::shared(folder.path() / "other.json");
  dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnostics);
  dependencies.showsWindows = false;
  PellaryAppDelegate windowless(std::move(dependencies));
  std::optional<bool> answer;
  windowless.automation().askToClearTabrel([&](bool clear) { answer = clear; });
  EXPECT_EQ(answer, false);
}

}  // namespace
}  // namespace pellary::app
