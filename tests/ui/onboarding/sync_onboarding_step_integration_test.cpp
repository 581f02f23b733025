// The sync step in a real window on the X server: the new phrase card, its
// verification half done, and the unlock card. The pictures are kept in the
// build folder for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantList>
#include <QVariantMap>

#include "support/onboarding_fixture.h"
#include "support/onboarding_window.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/support/qml_fixture.h"

namespace pellary::ui {
namespace {

using onboarding_test::OnboardingModelHarness;
using onboarding_test::OnboardingWindow;

// Sample words for the picture (a real phrase never appears in a test).
QStringList samplePhrase() {
  // The order matters: the harness asks for zero-based indices 3, 11 and 20, which here are
  // pistol, walnut and canyon, and the answers typed below are meant for the first two.
  return QStringList{"orbit",  "candle", "meadow",  "pistol", "harbor", "velvet", "copper", "lantern",
                     "tundra", "basket", "glider",  "walnut", "ribbon", "falcon", "marble", "saddle",
                     "quartz", "anchor", "thistle", "ember",  "canyon", "violet", "pepper", "summit"};
}

// Shows the window, lets the step's fade-in end, and saves what it draws.
QImage picture(OnboardingWindow& view, const char* file) {
  EXPECT_TRUE(view.render());
  // The condition never holds, so this waits out its full 400 ms, and the result is left
  // unchecked. The render after it draws a frame from the state the fade ended in.
  qml_test::waitUntil([] { return false; }, std::chrono::milliseconds(400));
  EXPECT_TRUE(view.render());
  QImage image = view.window->grabWindow().convertToFormat(QImage::Format_RGB32);
  // QImage::save does not create folders, so the path is made first; mkpath also succeeds when it
  // already exists.
  QDir().mkpath(PELLARY_SCREENSHOT_DIR);
  EXPECT_TRUE(image.save(QString(PELLARY_SCREENSHOT_DIR "/") + file));
  return image;
}

// Nothing of the part runs off the window.
::testing::AssertionResult inside(OnboardingWindow& view, const char* name) {
  // The lookup gives null for a duplicate name as well as for a missing one, so "not found" can
  // mean either.
  QQuickItem* part = view.item(QString::fromLatin1(name));
  if (!part) return ::testing::AssertionFailure() << name << " not found";
  const QRectF window(0, 0, view.window->width(), view.window->height());
  // The part may be nested at any depth, so its rectangle is mapped to scene coordinates before
  // the comparison. Touching the window's edge still counts as inside.
  if (!window.contains(part->mapRectToScene(part->boundingRect()))) {
    return ::testing::AssertionFailure() << name << " runs off the window";
  }
  return ::testing::AssertionSuccess();
}

class SyncOnboardingStepIntegrationTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, because the QML engine and the window among its
  // members need the application to exist.
  static void SetUpTestSuite() { qml_test::application(); }

  void open() {
    ASSERT_TRUE(view.window) << view.error.toStdString();
    // The application's window is 780 x 640.
    view.window->resize(780, 640);
    // Set before the window shows, so that the copy-and-open button takes part in the layout being
    // measured; with no destination it is hidden.
    view.item("onboardingView")
        ->setProperty("recoveryPhraseDestinations",
                      QVariantList{QVariantMap{{"desktopEntryId", "org.keepassxc.KeePassXC"}, {"name", "KeePassXC"}}});
    ASSERT_TRUE(view.show());
    ASSERT_TRUE(qml_test::waitUntil([&] { return view.window->isExposed(); }));
  }

  // The view keeps pointers to the model and the environment, so it is declared last and destroyed
  // first.
  OnboardingModelHarness h;
  AppearanceEnvironment environment;
  OnboardingWindow view{h.model, environment};
};

TEST_F(SyncOnboardingStepIntegrationTest, ThePhraseCardAndItsVerification) {
  h.inspectWith(OnboardingCloudTabrelState::noExistingTabrel());
  h.moveToSyncStep();
  h.model.setSyncEnabled(true);
  h.createPhrase(samplePhrase());
  open();

  const QImage phrase = picture(view, "onboarding_recovery_phrase.png");
  ASSERT_FALSE(phrase.isNull());
  for (const char* part : {"wordGrid", "copyButton", "copyAndOpenButton", "savedButton", "syncCard"}) {
    EXPECT_TRUE(inside(view, part));
  }
  // The last cell ends the bottom row, so it is the first to leave the window if the grid grows
  // too tall.
  EXPECT_TRUE(inside(view, "wordCell24"));

  h.model.beginRecoveryVerification();
  // Case and outer spaces are ignored, so "Pistol " confirms word 4, while "wal" is only the start
  // of walnut and word 21 stays empty. That makes 1 of 3.
  h.model.setVerificationAnswer(3, QStringLiteral("Pistol "));
  h.model.setVerificationAnswer(11, QStringLiteral("wal"));
  const QImage verification = picture(view, "onboarding_recovery_verification.png");
  ASSERT_FALSE(verification.isNull());
  // The item names count from one: model positions 3, 11 and 20 are answer4, answer12 and
  // answer21.
  for (const char* part : {"answer4", "answer12", "answer21", "summary", "showPhraseAgainButton"}) {
    EXPECT_TRUE(inside(view, part));
  }
  EXPECT_EQ(view.item("summary")->property("text").toString(), "1 of 3 confirmed");
}

TEST_F(SyncOnboardingStepIntegrationTest, TheUnlockCard) {
  h.inspectWith(OnboardingCloudTabrelState::recoveryRequired());
  open();
  const QImage unlock = picture(view, "onboarding_sync_unlock.png");
  ASSERT_FALSE(unlock.isNull());
  for (const char* part : {"syncCard", "unlockCard", "phraseField", "unlockButton", "lostPhraseButton"}) {
    EXPECT_TRUE(inside(view, part));
  }
}

TEST_F(SyncOnboardingStepIntegrationTest, TheEraseConfirmationSaysWhatIsErasedKeptAndSentAgain) {
  h.inspectWith(OnboardingCloudTabrelState::recoveryRequired());
  open();
  // The dialog is a popup object and not an item, so it is searched for in the object tree instead
  // of through view.item.
  QObject* dialog = view.window->findChild<QObject*>("eraseDialog");
  ASSERT_TRUE(dialog);
  dialog->setProperty("visible", true);
  const QImage erase = picture(view, "onboarding_erase_confirmation.png");
  ASSERT_FALSE(erase.isNull());

  auto* explanation = qobject_cast<QQuickItem*>(dialog->findChild<QObject*>("dialogMessage"));
  ASSERT_TRUE(explanation);
  const QString text = explanation->property("text").toString();
  for (const char* says : {"is erased and cannot be recovered", "The history on this computer is kept",
                           "sent to the sync server again under the new key", "stop syncing"}) {
    EXPECT_TRUE(text.contains(QString::fromLatin1(says))) << says;
  }
  const QRectF window(0, 0, view.window->width(), view.window->height());
  EXPECT_TRUE(window.contains(explanation->mapRectToScene(explanation->boundingRect())));
  // Text cut short by an elide or line limit would still lie inside the window, so the bounds
  // check alone would not notice lost words.
  EXPECT_FALSE(explanation->property("truncated").toBool());
}

}  // namespace
}  // namespace pellary::ui
