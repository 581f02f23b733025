// The cloud recovery window: its view model as a table of what is typed and
// pressed, then the window itself offscreen, found by objectName, in both
// of its forms. Word lists are compared without printing them.
#include "app/shell/windows/cloud_tabrel_recovery_window.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/app/shell/support/item_named.h"
#include "tests/support/gui_application_test.h"
#include "ui/foundation/qml_import.h"

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;

// 24 words of the list, in capitals and lower case, to be typed in any shape.
std::vector<std::string> someWords(int count) {
  static const char* list[] = {"abandon",  "ability", "able",     "about",   "above",    "absent",  "absorb",
                               "abstract", "absurd",  "abuse",    "access",  "accident", "account", "accuse",
                               "achieve",  "acid",    "acoustic", "acquire", "across",   "act",     "action",
                               "actor",    "actress", "actual",   "adapt"};
  std::vector<std::string> words;
  for (int n = 0; n < count; ++n) words.emplace_back(list[n]);
  return words;
}

QString typed(const std::vector<std::string>& words, const QString& separator = QStringLiteral(" ")) {
  QStringList parts;
  for (const std::string& word : words) parts << QString::fromStdString(word);
  return parts.join(separator);
}

// The restore as the delegate gives it: it records the words and waits for
// the test to finish it.
struct FakeRestore {
  int calls = 0;
  std::vector<std::string> words;
  CloudTabrelRecoveryViewModel::Completion pending;

  CloudTabrelRecoveryViewModel::Restore restore() {
    return [this](std::vector<std::string> given, CloudTabrelRecoveryViewModel::Completion done) {
      ++calls;
      words = std::move(given);
      pending = std::move(done);
    };
  }
  void finish(bool success) {
    auto done = std::move(pending);
    pending = nullptr;
    done(success ? nullptr : std::make_exception_ptr(std::runtime_error("the record did not open")));
  }
};

class CloudTabrelRecoveryViewModelTest : public pellary::testing::GuiApplicationTest {};

TEST_F(CloudTabrelRecoveryViewModelTest, WordsAreCountedBeforeAnyRestore) {
  struct Case {
    const char* name;
    QString phrase;
    bool connectEnabled;
    bool restores;
    std::optional<std::vector<std::string>> words;  // what reaches the restore
    QString error;
  };
  const std::vector<std::string> lower = someWords(24);
  const std::vector<Case> cases = {
      {"empty field", "", false, false, std::nullopt, ""},
      {"spaces only", "   \t ", true, false, std::nullopt, CloudTabrelRecoveryViewModel::wordCountMessage},
      {"23 words", typed(someWords(23)), true, false, std::nullopt, CloudTabrelRecoveryViewModel::wordCountMessage},
      {"25 words", typed(someWords(25)), true, false, std::nullopt, CloudTabrelRecoveryViewModel::wordCountMessage},
      {"24 words", typed(lower), true, true, lower, ""},
      {"capitals, tabs and new lines", "  " + typed(lower, "\t\n ").toUpper() + "\n", true, true, lower, ""},
      {"several spaces", typed(lower, "    "), true, true, lower, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRestore fake;
    CloudTabrelRecoveryViewModel model(false, fake.restore());
    model.setPhrase(c.phrase);
    EXPECT_EQ(model.connectEnabled(), c.connectEnabled);
    EXPECT_TRUE(model.laterEnabled());
    model.connectTabrel();
    EXPECT_EQ(fake.calls, c.restores ? 1 : 0);
    EXPECT_EQ(model.isRestoring(), c.restores);
    EXPECT_EQ(model.errorMessage(), c.error);
    if (c.words) {
      EXPECT_TRUE(fake.words == *c.words) << "the words did not arrive as 24 lower-case words";
    }
    // The typed text stays as typed until the restore ends.
    EXPECT_EQ(model.phrase(), c.phrase);
  }
}

TEST_F(CloudTabrelRecoveryViewModelTest, WithTheKeyAvailableConnectRestoresWithNoWords) {
  FakeRestore fake;
  CloudTabrelRecoveryViewModel model(true, fake.restore());
  int closes = 0;
  QObject::connect(&model, &CloudTabrelRecoveryViewModel::closeRequested, [&] { ++closes; });
  EXPECT_TRUE(model.connectEnabled());
  model.connectTabrel();
  ASSERT_EQ(fake.calls, 1);
  EXPECT_TRUE(fake.words.empty());
  fake.finish(true);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(model.isRestoring());
}

TEST_F(CloudTabrelRecoveryViewModelTest, WhileRestoringNothingCanBePressedAndAnEndEnablesBothAgain) {
  struct Case {
    const char* name;
    bool success;
    QString phraseAfter;  // "kept" means the typed words
    QString error;
    int closes;
  };
  const QString words = typed(someWords(24));
  const std::vector<Case> cases = {
      {"failure", false, words, CloudTabrelRecoveryViewModel::failureMessage, 0},
      {"success", true, "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRestore fake;
    CloudTabrelRecoveryViewModel model(false, fake.restore());
    int closes = 0;
    QObject::connect(&model, &CloudTabrelRecoveryViewModel::closeRequested, [&] { ++closes; });
    model.setPhrase(words);
    model.connectTabrel();
    ASSERT_TRUE(model.isRestoring());
    EXPECT_FALSE(model.connectEnabled());
    EXPECT_FALSE(model.laterEnabled());
    model.later();
    model.connectTabrel();
    EXPECT_EQ(fake.calls, 1) << "no second restore while one runs";
    EXPECT_EQ(closes, 0) << "Later does nothing while connecting";

    fake.finish(c.success);
    EXPECT_FALSE(model.isRestoring());
    EXPECT_TRUE(model.connectEnabled() || c.success);
    EXPECT_TRUE(model.laterEnabled());
    EXPECT_TRUE(model.phrase() == c.phraseAfter);
    EXPECT_EQ(model.errorMessage(), c.error);
    EXPECT_EQ(closes, c.closes);
  }
}

TEST_F(CloudTabrelRecoveryViewModelTest, LaterForgetsTheWordsAndCloses) {
  FakeRestore fake;
  CloudTabrelRecoveryViewModel model(false, fake.restore());
  int closes = 0;
  QObject::connect(&model, &CloudTabrelRecoveryViewModel::closeRequested, [&] { ++closes; });
  model.setPhrase(typed(someWords(12)));
  model.later();
  EXPECT_TRUE(model.phrase().isEmpty());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(fake.calls, 0);
}

TEST_F(CloudTabrelRecoveryViewModelTest, AnErrorOfACountStaysUntilTheNextConnect) {
  FakeRestore fake;
  CloudTabrelRecoveryViewModel model(false, fake.restore());
  model.setPhrase(typed(someWords(23)));
  model.connectTabrel();
  EXPECT_EQ(model.errorMessage(), CloudTabrelRecoveryViewModel::wordCountMessage);
  model.setPhrase(typed(someWords(24)));
  EXPECT_EQ(model.errorMessage(), CloudTabrelRecoveryViewModel::wordCountMessage) << "editing stays possible";
  model.connectTabrel();
  EXPECT_TRUE(model.errorMessage().isEmpty());
  EXPECT_EQ(fake.calls, 1);
}

// ---- the window offscreen

using testing::itemNamed;

class CloudTabrelRecoveryWindowTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    engine = std::make_unique<QQmlEngine>();
    ui::addPellaryQmlImportPath(*engine);
  }

  std::unique_ptr<CloudTabrelRecoveryWindow> make(bool keyIsAvailable) {
    return std::make_unique<CloudTabrelRecoveryWindow>(
        keyIsAvailable, fake.restore(), [this](CloudTabrelRecoveryViewModel* model) -> QQuickWindow* {
          QQmlComponent component(engine.get(),
                                  QUrl(QStringLiteral("qrc:/qt/qml/Pellary/Foundation/RecoveryView.qml")));
          QObject* object = component.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(model)}});
          EXPECT_TRUE(object) << component.errorString().toStdString();
          return qobject_cast<QQuickWindow*>(object);
        });
  }

  FakeRestore fake;
  std::unique_ptr<QQmlEngine> engine;
};

TEST_F(CloudTabrelRecoveryWindowTest, TheKeyEntryFormAsksForTheWordsInAMaskedField) {
  auto recovery = make(false);
  QQuickWindow* window = recovery->window();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->title(), "Connect your sync server tabrel");
  EXPECT_EQ(window->width(), 540);
  EXPECT_EQ(window->height(), 340);
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "fixed size";
  recovery->show();
  ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
  EXPECT_TRUE(recovery->isOpen());

  QQuickItem* root = window->contentItem();
  QQuickItem* title = itemNamed(root, "recoveryTitle");
  QQuickItem* message = itemNamed(root, "recoveryMessage");
  QQuickItem* field = itemNamed(root, "recoveryKeyField");
  QQuickItem* error = itemNamed(root, "recoveryError");
  QQuickItem* later = itemNamed(root, "recoveryLaterButton");
  QQuickItem* connect = itemNamed(root, "recoveryConnectButton");
  QQuickItem* progress = itemNamed(root, "recoveryProgress");
  ASSERT_TRUE(title && message && field && error && later && connect && progress);
  EXPECT_EQ(title->property("text").toString(), "A tabrel from another computer was found");
  EXPECT_EQ(message->property("text").toString(),
            "Enter the 24-word Tabrel Key from your other computer to share entries. Your entries on this computer "
            "will be kept.");
  EXPECT_TRUE(field->isVisible());
  EXPECT_EQ(field->property("echoMode").toInt(), 2) << "TextInput.Password";
  EXPECT_EQ(field->property("placeholderText").toString(), "24-word Tabrel Key");
  EXPECT_FALSE(error->isVisible());
  EXPECT_FALSE(connect->isEnabled()) << "nothing typed";
  EXPECT_TRUE(later->isEnabled());
  EXPECT_FALSE(progress->isVisible());

  // Typing reaches the model; 23 words show the count message.
  field->setProperty("text", typed(someWords(23)));
  QMetaObject::invokeMethod(field, "textEdited");
  EXPECT_EQ(recovery->viewModel()->phrase(), typed(someWords(23)));
  ASSERT_TRUE(waitFor([&] { return connect->isEnabled(); }));
  recovery->viewModel()->connectTabrel();
  ASSERT_TRUE(waitFor([&] { return error->isVisible(); }));
  EXPECT_EQ(error->property("text").toString(), CloudTabrelRecoveryViewModel::wordCountMessage);
  EXPECT_EQ(fake.calls, 0);

  // Connecting: the field and both buttons are off and the progress shows.
  recovery->viewModel()->setPhrase(typed(someWords(24)));
  recovery->viewModel()->connectTabrel();
  ASSERT_TRUE(waitFor([&] { return progress->isVisible(); }));
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(later->isEnabled());
  EXPECT_FALSE(connect->isEnabled());
  fake.finish(false);
  ASSERT_TRUE(waitFor([&] { return !progress->isVisible(); }));
  EXPECT_TRUE(field->isEnabled());
  EXPECT_TRUE(later->isEnabled());
  EXPECT_TRUE(connect->isEnabled());
  EXPECT_EQ(error->property("text").toString(), CloudTabrelRecoveryViewModel::failureMessage);

  // "Later" hides the window and forgets the words; showing again starts empty.
  QMetaObject::invokeMethod(later, "clicked");
  ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
  EXPECT_FALSE(recovery->isOpen());
  EXPECT_TRUE(recovery->viewModel()->phrase().isEmpty());
  recovery->show();
  ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
  EXPECT_TRUE(field->property("text").toString().isEmpty());
}

TEST_F(CloudTabrelRecoveryWindowTest, WithTheKeyAvailableThereIsNoFieldAndConnectIsOn) {
  auto recovery = make(true);
  QQuickWindow* window = recovery->window();
  ASSERT_TRUE(window);
  recovery->show();
  ASSERT_TRUE(waitFor([&] { return window->isVisible(); }));
  QQuickItem* root = window->contentItem();
  QQuickItem* message = itemNamed(root, "recoveryMessage");
  QQuickItem* field = itemNamed(root, "recoveryKeyField");
  QQuickItem* connect = itemNamed(root, "recoveryConnectButton");
  ASSERT_TRUE(message && field && connect);
  EXPECT_EQ(message->property("text").toString(),
            "Your Tabrel Key is already available on this computer. Connect to share entries with your other "
            "computer. Your local entries will be kept.");
  EXPECT_FALSE(field->isVisible());
  EXPECT_TRUE(connect->isEnabled());
  QMetaObject::invokeMethod(connect, "clicked");
  ASSERT_EQ(fake.calls, 1);
  EXPECT_TRUE(fake.words.empty());
  fake.finish(true);
  ASSERT_TRUE(waitFor([&] { return !window->isVisible(); })) << "a connection closes the window";
}

TEST_F(CloudTabrelRecoveryWindowTest, ClosingByTheTitleBarForgetsTheWords) {
  auto recovery = make(false);
  recovery->show();
  ASSERT_TRUE(waitFor([&] { return recovery->window()->isVisible(); }));
  recovery->viewModel()->setPhrase(typed(someWords(24)));
  recovery->window()->close();
  ASSERT_TRUE(waitFor([&] { return !recovery->window()->isVisible(); }));
  EXPECT_TRUE(recovery->viewModel()->phrase().isEmpty());
  EXPECT_FALSE(recovery->isOpen());
  EXPECT_TRUE(recovery->window()) << "kept for the next showing";
}

}  // namespace
}  // namespace pellary::app
