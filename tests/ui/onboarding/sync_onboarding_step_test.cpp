// The sync step and its recovery phrase cards over the model, in an
// offscreen window: which card each state shows, the phrase grid, the live
// marks of the verification, and what the controls call.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "support/onboarding_fixture.h"
#include "support/onboarding_window.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/support/qml_fixture.h"

namespace pellary::ui {
namespace {

using onboarding_test::OnboardingModelHarness;
using onboarding_test::OnboardingWindow;
using onboarding_test::words;
using Cloud = OnboardingCloudTabrelState;

// Each test gets its own harness and window. toSyncStep answers the cloud check and walks the
// model to the step; the tests then raise the controls' signals and read the outcome from the
// items, the model and the calls recorded by the fake capabilities. A capability call stays
// pending until the test completes it, which is how the states "while it runs" can be observed.
class SyncOnboardingStepTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qml_test::application(); }

  // The window is shown before the model leaves its first state, so the tests see the view follow
  // changes and not just its initial bindings.
  void SetUp() override {
    ASSERT_TRUE(view.window) << view.error.toStdString();
    ASSERT_TRUE(view.show());
  }

  // Null unless exactly one item has the name. Names that repeat, such as the answerField in each
  // answer column, have to be collected below their own parent.
  QQuickItem* item(const char* name) { return view.item(QString::fromLatin1(name)); }
  QList<QQuickItem*> all(const char* name) { return view.all(QString::fromLatin1(name)); }
  // Of the items named so, the one inside the visible card `within`.
  QQuickItem* inside(const char* within, const char* name) {
    QList<QQuickItem*> out;
    if (QQuickItem* root = item(within)) OnboardingWindow::collect(root, QString::fromLatin1(name), out);
    return out.size() == 1 ? out.front() : nullptr;
  }
  // isVisible also takes the ancestors into account, so an item in a hidden card counts as not
  // shown, as does one that does not exist.
  bool shown(const char* name) {
    QQuickItem* found = item(name);
    return found && found->isVisible();
  }
  void click(QQuickItem* control) {
    ASSERT_TRUE(control);
    // Raises the signal directly, with no mouse event. This runs the handler even on a disabled or
    // covered control, so the enabled state needs a check of its own.
    QMetaObject::invokeMethod(control, "clicked");
    ASSERT_TRUE(view.render());
  }
  // With syncOn false the model's own setting is left as it is; nothing is switched off.
  void toSyncStep(const Cloud& state, bool syncOn) {
    h.inspectWith(state);
    h.moveToSyncStep();
    if (syncOn) h.model.setSyncEnabled(true);
    ASSERT_TRUE(view.render());
  }
  void typeAnswer(QQuickItem* field, const QString& text) {
    field->setProperty("text", text);
    // A text field emits textEdited for user input only, not when its text is set from code, so
    // the signal is raised by hand to make the change count as typing.
    QMetaObject::invokeMethod(field, "textEdited");
    ASSERT_TRUE(view.render());
  }
  QString statusOf(QQuickItem* column) {
    QList<QQuickItem*> fields;
    OnboardingWindow::collect(column, "answerField", fields);
    // Accessible is an attached property, which QObject::property cannot read. QQmlProperty
    // resolves the name through the imports of the item's QML context, so that context must be
    // passed.
    return QQmlProperty::read(fields.front(), "Accessible.description", qmlContext(fields.front())).toString();
  }

  OnboardingModelHarness h;
  AppearanceEnvironment environment;
  OnboardingWindow view{h.model, environment};
};

TEST_F(SyncOnboardingStepTest, EachCloudStateShowsItsCard) {
  struct Case {
    Cloud state;
    bool syncOn;
    const char* card;  // nullptr: the sync card alone
  };
  const std::vector<Case> cases{
      {Cloud::checking(), false, "checkingCard"},
      {Cloud::unavailable("The server said no. (code 3)"), false, "unavailableCard"},
      {Cloud::noExistingTabrel(), false, nullptr},
      {Cloud::noExistingTabrel(), true, "createCard"},
      {Cloud::existingTabrelKeyAvailable(), true, "foundCard"},
      {Cloud::recoveryRequired(), true, "unlockCard"},
  };
  // Every card is checked in every case, so a card that wrongly stays visible beside the expected
  // one fails too.
  const char* cards[] = {"checkingCard", "unavailableCard", "createCard", "foundCard", "unlockCard"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state.name().toStdString() + (c.syncOn ? " sync on" : " sync off"));
    // A fresh model and window for each case, so no state carries over from the one before; only
    // the environment is shared.
    OnboardingModelHarness harness;
    OnboardingWindow window(harness.model, environment);
    ASSERT_TRUE(window.show());
    // inspectWith would complete the future and end the check. Here the call is left pending,
    // which keeps the model in the checking state.
    if (c.state.kind() == Cloud::Kind::checking) {
      harness.model.inspectCloudTabrel();
    } else {
      harness.inspectWith(c.state);
    }
    harness.moveToSyncStep();
    if (c.syncOn) harness.model.setSyncEnabled(true);
    ASSERT_TRUE(window.render());
    ASSERT_TRUE(window.item("syncCard") && window.item("syncCard")->isVisible());
    for (const char* card : cards) {
      QQuickItem* found = window.item(card);
      ASSERT_TRUE(found) << card;
      // A null card makes the expected value false for all five. The std::string makes this a
      // comparison of text and not of pointers.
      EXPECT_EQ(found->isVisible(), c.card && std::string(card) == c.card) << card;
    }
    EXPECT_EQ(window.item("syncSwitch")->property("enabled").toBool(), c.state.kind() != Cloud::Kind::recoveryRequired);
    // The expected caption follows the model's value and not syncOn, because the model has the
    // last word on whether sync is on.
    EXPECT_EQ(window.item("syncCaption")->property("text").toString(),
              harness.model.syncEnabled() ? "You will create a recovery phrase in the next step."
                                          : "You can turn on encrypted sync later in Settings.");
  }
}

TEST_F(SyncOnboardingStepTest, AFailedCheckShowsItsMessageWordForWordAndTriesAgain) {
  toSyncStep(Cloud::unavailable("Sync server: <b>down</b> & out"), false);
  QList<QQuickItem*> details;
  // Collected below the card, so a statusDetail in another card cannot be picked up instead.
  OnboardingWindow::collect(item("unavailableCard"), "statusDetail", details);
  ASSERT_EQ(details.size(), 1);
  EXPECT_EQ(details.front()->property("text").toString(), "Sync server: <b>down</b> & out");
  // Reaching the step has already made a check, so the count is compared with its value just
  // before the click.
  const auto before = h.capabilities->inspectCalls.size();
  click(item("tryAgainButton"));
  EXPECT_EQ(h.capabilities->inspectCalls.size(), before + 1);
}

TEST_F(SyncOnboardingStepTest, SwitchingSyncOnShowsTheCreateCardAndItsButtonCreates) {
  toSyncStep(Cloud::noExistingTabrel(), false);
  EXPECT_FALSE(shown("createCard"));
  QQuickItem* toggle = item("syncSwitch");
  // Setting checked from code does not emit toggled, which Qt Quick Controls keep for user
  // interaction. Both are needed to imitate a real switch: the new value first, then the signal
  // that makes the handler read it.
  toggle->setProperty("checked", true);
  QMetaObject::invokeMethod(toggle, "toggled");
  ASSERT_TRUE(view.render());
  EXPECT_TRUE(h.model.syncEnabled());
  EXPECT_TRUE(shown("createCard"));
  click(item("createButton"));
  ASSERT_EQ(h.capabilities->createCalls.size(), 1u);
  // The create call is never answered in this test, so the operation is still running here.
  EXPECT_FALSE(item("createButton")->property("enabled").toBool()) << "off while it runs";
}

TEST_F(SyncOnboardingStepTest, WithoutASyncServerTheSwitchStaysOffAndSaysWhereToSetOne) {
  h.capabilities->syncServer = false;
  toSyncStep(Cloud::noExistingTabrel(), false);
  QQuickItem* toggle = item("syncSwitch");
  EXPECT_FALSE(toggle->isEnabled());
  EXPECT_EQ(item("syncCaption")->property("text").toString(),
            "No sync server is set. Enter its address later on the Sync page of Settings, then turn sync on there.");
  // Asked all the same (a stale binding, a key), the model keeps sync off.
  h.model.setSyncEnabled(true);
  ASSERT_TRUE(view.render());
  EXPECT_FALSE(h.model.syncEnabled());
  EXPECT_FALSE(toggle->property("checked").toBool());
  EXPECT_FALSE(shown("createCard"));

  // Changing the fake's flag notifies nobody. That the next request succeeds shows the model asks
  // for the server again each time and does not keep the earlier answer.
  h.capabilities->syncServer = true;
  h.model.setSyncEnabled(true);
  ASSERT_TRUE(view.render());
  EXPECT_TRUE(h.model.syncEnabled());
}

TEST_F(SyncOnboardingStepTest, ThePhraseCardShowsTwentyFourWordsRowByRowAndCopies) {
  toSyncStep(Cloud::noExistingTabrel(), true);
  h.createPhrase(words(24, "word"));
  ASSERT_TRUE(view.render());
  ASSERT_TRUE(shown("recoveryPhraseStorage"));
  EXPECT_FALSE(item("regularHeader")->isVisible()) << "compact while a phrase shows";

  QList<QQuickItem*> cells;
  for (int n = 1; n <= 24; ++n) {
    QQuickItem* cell = item(("wordCell" + std::to_string(n)).c_str());
    ASSERT_TRUE(cell) << n;
    cells.append(cell);
  }
  for (int n = 0; n < 24; ++n) {
    const QPointF at = cells[n]->mapToScene({0, 0});
    // n - n % 4 is the first cell of the row: for n = 6 it is 4, so word 7 must be level with word
    // 5. Together with the two checks below, this fixes four columns filled from left to right,
    // then downwards.
    const QPointF rowStart = cells[n - n % 4]->mapToScene({0, 0});
    EXPECT_DOUBLE_EQ(at.y(), rowStart.y()) << n + 1;
    if (n % 4) {
      EXPECT_GT(at.x(), cells[n - 1]->mapToScene({0, 0}).x()) << n + 1;
    }
    if (n >= 4) {
      EXPECT_GT(at.y(), cells[n - 4]->mapToScene({0, 0}).y()) << n + 1;
    }
  }
  EXPECT_EQ(qml_test::accessibleName(item("wordGrid")), "Your 24-word recovery phrase");

  QQuickItem* copy = item("copyButton");
  EXPECT_EQ(copy->property("text").toString(), "Copy phrase");
  EXPECT_FALSE(item("copyAndOpenButton")->isVisible()) << "no password manager installed";
  click(copy);
  ASSERT_EQ(h.capabilities->copyCalls.size(), 1u);
  // The phrase is handed over as one string with single spaces between the words, and a plain copy
  // carries no destination.
  EXPECT_EQ(h.capabilities->copiedPhrases.back(), words(24, "word").join(' '));
  EXPECT_FALSE(h.capabilities->copyDestinations.back().has_value());
  // The label depends on the outcome, so the call has to be answered first; render() then lets the
  // result reach the model before the text is read.
  h.capabilities->copyCalls.back()->succeed(RecoveryPhraseCopyOutcome::copiedWithoutOpeningDestination);
  ASSERT_TRUE(view.render());
  EXPECT_EQ(copy->property("text").toString(), "Copied");
}

TEST_F(SyncOnboardingStepTest, CopyAndOpenListsTheInstalledManagersByName) {
  item("onboardingView")
      ->setProperty("recoveryPhraseDestinations",
                    QVariantList{QVariantMap{{"desktopEntryId", "org.keepassxc.KeePassXC"}, {"name", "KeePassXC"}}});
  toSyncStep(Cloud::noExistingTabrel(), true);
  h.createPhrase();
  ASSERT_TRUE(view.render());
  QQuickItem* open = item("copyAndOpenButton");
  ASSERT_TRUE(open && open->isVisible());
  EXPECT_EQ(qml_test::accessibleName(open), "Copy the phrase and open a password manager");
  click(open);
  // The entry is looked up after the click because a popup's items join the window's item tree
  // when it opens. Its name is built from the desktop entry id, while its text shows the readable
  // name.
  QQuickItem* entry = item("destination:org.keepassxc.KeePassXC");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->property("text").toString(), "KeePassXC");
  // Menu entries act on triggered, so the click helper does not fit here.
  QMetaObject::invokeMethod(entry, "triggered");
  ASSERT_TRUE(view.render());
  ASSERT_EQ(h.capabilities->copyDestinations.size(), 1u);
  // The extra parentheses keep the macro from splitting the braced initializer at its comma.
  EXPECT_EQ(h.capabilities->copyDestinations.back(),
            (RecoveryPhraseDestination{"org.keepassxc.KeePassXC", "KeePassXC"}));
}

TEST_F(SyncOnboardingStepTest, VerificationMarksEachAnswerLiveUntilThePhraseIsVerified) {
  toSyncStep(Cloud::noExistingTabrel(), true);
  QStringList phrase = words(24);
  // Index 3 is the first position asked for, shown as word 4. A longer word there leaves room to
  // try a change of case and a partial answer.
  phrase[3] = "abandon";
  h.createPhrase(phrase);
  ASSERT_TRUE(view.render());
  click(item("savedButton"));
  ASSERT_TRUE(shown("recoveryPhraseVerification"));

  QQuickItem* summary = item("summary");
  EXPECT_EQ(summary->property("text").toString(), "0 of 3 confirmed");
  QQuickItem* column = item("answer4");
  ASSERT_TRUE(column);
  EXPECT_EQ(statusOf(column), "Empty");
  QList<QQuickItem*> fields;
  OnboardingWindow::collect(column, "answerField", fields);
  QQuickItem* field = fields.front();
  EXPECT_EQ(qml_test::accessibleName(field), "Recovery word 4");

  struct Typed {
    const char* text;
    const char* status;
  };
  // The rows run in order on the same field, so they also show that a mark is withdrawn: the
  // correct answer is followed by an empty one. Outer whitespace, the newline included, and case
  // are ignored, and blanks alone count as empty and not as a mismatch.
  for (const Typed& t :
       {Typed{"  ABANDON\n", "Correct"}, Typed{"", "Empty"}, Typed{"aban", "Does not match"}, Typed{"   ", "Empty"}}) {
    SCOPED_TRACE(t.text);
    typeAnswer(field, QString::fromUtf8(t.text));
    EXPECT_EQ(statusOf(column), t.status);
  }
  EXPECT_EQ(item("verificationSymbol")->property("name").toString(), "checkmark.shield");

  typeAnswer(field, "abandon");
  EXPECT_EQ(summary->property("text").toString(), "1 of 3 confirmed");
  for (const char* other : {"answer12", "answer21"}) {
    QList<QQuickItem*> otherFields;
    OnboardingWindow::collect(item(other), "answerField", otherFields);
    // "answer" has six letters, so mid(6) of "answer12" is "12", and less one that is index 11 of
    // the phrase.
    typeAnswer(otherFields.front(), h.model.recoveryWords()[QString(other).mid(6).toInt() - 1]);
  }
  // No button confirms the phrase: the third correct answer completes the verification by itself.
  EXPECT_TRUE(h.model.isRecoveryVerified());
  EXPECT_EQ(summary->property("text").toString(), "Recovery phrase verified");
  EXPECT_EQ(item("verificationSymbol")->property("name").toString(), "checkmark.shield.fill");

  click(item("showPhraseAgainButton"));
  EXPECT_TRUE(shown("recoveryPhraseStorage"));
  // Going back to the phrase drops the answers, so a later verification starts from nothing.
  EXPECT_TRUE(h.model.verificationAnswers().empty());
}

TEST_F(SyncOnboardingStepTest, UnlockAndEraseGoThroughTheModelAndCancelChangesNothing) {
  toSyncStep(Cloud::recoveryRequired(), true);
  QQuickItem* phraseField = item("phraseField");
  ASSERT_TRUE(phraseField);
  // One word short of a full phrase. Unlike the answer fields, this one passes its text on without
  // textEdited, so setting the property is enough.
  phraseField->setProperty("text", words(23).join(' '));
  ASSERT_TRUE(view.render());
  EXPECT_EQ(h.model.recoveryPhraseInput(), words(23).join(' '));
  QQuickItem* unlock = item("unlockButton");
  // The button stays on for an incomplete phrase. The model does the counting: it answers with a
  // message and starts no restore.
  EXPECT_TRUE(unlock->property("enabled").toBool()) << "not tied to what is typed";
  click(unlock);
  EXPECT_EQ(h.model.operationMessage(), "Enter all 24 recovery words.");
  EXPECT_TRUE(h.capabilities->restoreCalls.empty());

  click(item("lostPhraseButton"));
  // The dialog is a popup in the window's overlay, not an item of the step.
  QObject* dialog = view.window->findChild<QObject*>("eraseDialog");
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->property("visible").toBool());
  EXPECT_EQ(dialog->property("title").toString(), "Erase the existing sync server tabrel?");
  click(item("eraseCancelButton"));
  // Closed through the property, so what follows does not depend on how the button closes the
  // dialog.
  dialog->setProperty("visible", false);
  ASSERT_TRUE(view.render());
  EXPECT_TRUE(h.capabilities->resetCalls.empty());

  click(item("lostPhraseButton"));
  click(item("eraseConfirmButton"));
  // The cancelled round added nothing, so the one call comes from this confirmation. It stays
  // unanswered, which keeps both controls below disabled.
  EXPECT_EQ(h.capabilities->resetCalls.size(), 1u);
  EXPECT_FALSE(item("unlockButton")->property("enabled").toBool()) << "off while the erase runs";
  EXPECT_FALSE(item("lostPhraseButton")->property("enabled").toBool());
}

}  // namespace
}  // namespace pellary::ui
