/*
 * Exercises an onboarding view model from start to finish against fake capabilities and a settings
 * store the tests can read back. Most asynchronous tests follow one path: start an action on the
 * model, answer the newest recorded fake call with succeed or fail, call settle(), then read the
 * step, cloud state, gates, words and status. The cloud state comes first in that chain, because
 * it decides whether recovery, phrase creation and the sync step's Continue are open. Settings
 * changes are checked in the snapshot, the stored document or both. Table-driven model tests build
 * a new harness for each row, so no answer or status carries over.
 */
#include "ui/onboarding/onboarding_view_model.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <QLocale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/onboarding_fixture.h"
#include "tests/support/gui_application_test.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace pellary::ui {
namespace {

using onboarding_test::FakeCapabilities;
using onboarding_test::OnboardingModelHarness;
using onboarding_test::settle;
using onboarding_test::words;
using Cloud = OnboardingCloudTabrelState;

// Gives the text alone, so a test that uses it does not check whether the state is running,
// succeeded or failed. Where that matters, the test also compares operationStatus() or the whole
// operationState().
std::string message(const OnboardingViewModel& model) {
  return model.operationState().message();
}

// Gives each test its own harness, with short names for the two parts it uses most. Tests that
// loop over rows declare a local h, which hides this one, while model and fake still refer to the
// fixture's harness.
class OnboardingViewModelTest : public testing::GuiApplicationTest {
 protected:
  OnboardingModelHarness h;
  // Members are initialised in declaration order, and these two references bind into h, so h has
  // to stay above them.
  OnboardingViewModel& model = h.model;
  FakeCapabilities& fake = *h.capabilities;
};

// ---- the step and the cloud state as values --------------------------------------

TEST(OnboardingStepTest, ComesFromTheRawValuesZeroToThreeOnly) {
  // The rows -1 and 4 sit just outside the valid range on either side. An unknown number gives no
  // step at all and is not clamped to the nearest one.
  const struct {
    int raw;
    std::optional<OnboardingStep> step;
  } rows[] = {{-1, std::nullopt},
              {0, OnboardingStep::shortcut},
              {1, OnboardingStep::privacy},
              {2, OnboardingStep::syncAndKey},
              {3, OnboardingStep::coreLoop},
              {4, std::nullopt}};
  for (const auto& row : rows) EXPECT_EQ(onboardingStepFromRawValue(row.raw), row.step) << row.raw;
}

TEST(OnboardingCloudTabrelStateTest, EqualWhenTheSameCaseWithTheSameMessage) {
  // The message takes part in the comparison, so two failed checks with different reasons are
  // different states. The table tests below rely on this when they compare a state together with
  // its text.
  EXPECT_EQ(Cloud::unavailable("offline"), Cloud::unavailable("offline"));
  EXPECT_NE(Cloud::unavailable("offline"), Cloud::unavailable("timed out"));
  EXPECT_NE(Cloud::checking(), Cloud::notChecked());
  EXPECT_EQ(Cloud::recoveryRequired().name(), "recoveryRequired");
  EXPECT_EQ(Cloud::unavailable("offline").message(), "offline");
}

// ---- gates -------------------------------------------------------------------------

TEST_F(OnboardingViewModelTest, StartsOnTheFirstStepWithNothingChecked) {
  EXPECT_EQ(model.step(), OnboardingStep::shortcut);
  EXPECT_EQ(model.cloudTabrelState(), Cloud::notChecked());
  EXPECT_EQ(model.operationState(), SettingsOperationState::idle());
  EXPECT_FALSE(model.canMoveBack());
  EXPECT_FALSE(model.isLastStep());
  EXPECT_FALSE(model.canSkip());
  // Continue is open here although no check has run: the cloud state holds the user back on the
  // sync step, not before it. Skip is the stricter gate and already waits for the check.
  EXPECT_TRUE(model.canContinue());
  EXPECT_FALSE(model.isRecoveryVerified());
  EXPECT_EQ(model.continueBlockReason(), "");
}

// The sync step's gates over the cloud state, the sync switch and the phrase.
TEST_F(OnboardingViewModelTest, TheSyncStepGatesFollowTheCloudStateSyncAndVerification) {
  // The stages build on each other: shown means a phrase was created, verifying means its
  // verification was also begun, and verified means all asked words were also answered.
  enum class Phrase { none, shown, verifying, verified };
  const QString checking = "Checking the sync server before creating a Tabrel Key.";
  const QString undetermined =
      "Pellary could not safely determine whether an encrypted tabrel already exists on the sync server.";
  const QString save = "Save the recovery phrase somewhere safe, then confirm it, before continuing.";
  const QString enter = "Enter the three requested words to continue. You can show the phrase again if you need it.";
  const QString unlock = "Unlock the existing tabrel or deliberately erase it before continuing.";
  // The same cloud state can open or close the gates depending on the switch. After a failed
  // check, sync off allows both Continue and Skip, while sync on blocks both with the undetermined
  // notice. With no tabrel and sync on, Skip stays open while Continue waits for the phrase, and
  // the notice changes from save to enter once verification begins.
  const struct {
    const char* name;
    std::optional<Cloud> state;  // nothing: the check is still running
    bool sync;
    Phrase phrase;
    bool canContinue;
    bool canSkip;
    QString reason;
  } rows[] = {
      {"not checked", Cloud::notChecked(), false, Phrase::none, false, false, checking},
      {"checking", std::nullopt, false, Phrase::none, false, false, checking},
      {"check failed, sync off", Cloud::unavailable("offline"), false, Phrase::none, true, true, ""},
      {"check failed, sync on", Cloud::unavailable("offline"), true, Phrase::none, false, false, undetermined},
      {"no tabrel, sync off", Cloud::noExistingTabrel(), false, Phrase::none, true, true, ""},
      {"no tabrel, no phrase yet", Cloud::noExistingTabrel(), true, Phrase::none, false, true, save},
      {"no tabrel, phrase shown", Cloud::noExistingTabrel(), true, Phrase::shown, false, true, save},
      {"no tabrel, verifying", Cloud::noExistingTabrel(), true, Phrase::verifying, false, true, enter},
      {"no tabrel, verified", Cloud::noExistingTabrel(), true, Phrase::verified, true, true, ""},
      {"key available, sync off", Cloud::existingTabrelKeyAvailable(), false, Phrase::none, true, true, ""},
      {"key available, sync on", Cloud::existingTabrelKeyAvailable(), true, Phrase::none, true, true, ""},
      {"recovery required", Cloud::recoveryRequired(), true, Phrase::none, false, false, unlock},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new harness for each row hides the fixture's, so everything below must go through h.model
    // and h.capabilities. Using model or fake here would read an untouched object.
    OnboardingModelHarness h;
    h.moveToSyncStep();
    // The cloud state is reached through the check, not set directly. An empty state leaves the
    // call unanswered, unavailable needs a failed call, and notChecked means that no check is
    // started at all.
    if (!row.state) {
      h.model.inspectCloudTabrel();
    } else if (row.state->kind() == Cloud::Kind::unavailable) {
      h.model.inspectCloudTabrel();
      // This text has to be the one in the row, since the message is part of the state.
      h.capabilities->inspectCalls.back()->fail("offline");
      settle();
    } else if (row.state->kind() != Cloud::Kind::notChecked) {
      h.inspectWith(*row.state);
    }
    h.model.setSyncEnabled(row.sync);
    // Each stage repeats the steps before it: a verified row creates the phrase, begins
    // verification and then answers. The switch is set first because turning sync off drops a
    // phrase.
    if (row.phrase != Phrase::none) h.createPhrase();
    if (row.phrase == Phrase::verifying || row.phrase == Phrase::verified) h.model.beginRecoveryVerification();
    if (row.phrase == Phrase::verified) h.answerAll();

    EXPECT_EQ(h.model.canContinue(), row.canContinue);
    EXPECT_EQ(h.model.canSkip(), row.canSkip);
    EXPECT_EQ(h.model.continueBlockReason(), row.reason);
    EXPECT_EQ(h.model.isRecoveryVerified(), row.phrase == Phrase::verified);
    // The notice shows exactly when Continue is off.
    EXPECT_EQ(h.model.continueBlockReason().isEmpty(), h.model.canContinue());
    // Outside the sync step nothing holds the user back.
    h.model.moveBack();
    EXPECT_TRUE(h.model.canContinue());
    EXPECT_EQ(h.model.continueBlockReason(), "");
  }
}

// The banner is hidden in one combination: a notice is showing and the status is not failed. A
// running check therefore shows just its notice, a failure shows beside the notice, and without a
// notice the banner is allowed even when idle.
TEST_F(OnboardingViewModelTest, TheBannerGivesWayToTheNoticeUnlessSomethingFailed) {
  h.moveToSyncStep();
  model.inspectCloudTabrel();  // checking: the notice shows
  ASSERT_FALSE(model.continueBlockReason().isEmpty());
  EXPECT_EQ(model.operationStatus(), "running");
  EXPECT_FALSE(model.showsStatusBanner());

  fake.inspectCalls.back()->succeed(Cloud::noExistingTabrel());
  settle();
  model.setSyncEnabled(true);
  // Taking the capability away makes the creation fail inside the call, so no answer and no
  // settle() are needed before the checks. The notice is up because sync is on and there is no
  // phrase yet.
  fake.missing.insert(OnboardingCapability::createRecoveryPhrase);
  model.createRecoveryPhrase();  // fails: notice and banner
  EXPECT_FALSE(model.continueBlockReason().isEmpty());
  EXPECT_EQ(model.operationStatus(), "failed");
  EXPECT_TRUE(model.showsStatusBanner());

  model.setSyncEnabled(false);  // no notice: the banner stays (idle shows nothing)
  EXPECT_TRUE(model.continueBlockReason().isEmpty());
  EXPECT_TRUE(model.showsStatusBanner());
}

// Four different inputs are changed in turn: the settings, the step, the cloud state and a typed
// answer. The exact counts also catch a change that notifies twice, such as a check that sets both
// the cloud state and the running status.
TEST_F(OnboardingViewModelTest, GatesNotifyWhenTheirInputsChangeTheSettingsIncluded) {
  int gates = 0;
  int settingsNotices = 0;
  QObject::connect(&model, &OnboardingViewModel::gatesChanged, [&] { ++gates; });
  QObject::connect(&model, &OnboardingViewModel::settingsSnapshotChanged, [&] { ++settingsNotices; });
  // This edit goes past the model's own setter, so the model has to listen to the settings to
  // notice it.
  h.settings.updateSnapshot([](SettingsSnapshot& s) { s.sync.isEnabled = true; });
  EXPECT_EQ(gates, 1);
  EXPECT_EQ(settingsNotices, 1);
  model.moveForward();
  EXPECT_EQ(gates, 2);
  model.inspectCloudTabrel();
  EXPECT_EQ(gates, 3);
  // The gates are announced even though no phrase exists yet and position 3 has not been asked
  // for.
  model.setVerificationAnswer(3, "w4");
  EXPECT_EQ(gates, 4);
}

// ---- verification ------------------------------------------------------------------

TEST(RecoveryWordMatchesTest, IgnoresSurroundingSpaceAndCaseOnly) {
  // STRASSE matches straße only under full case folding, which turns ß into ss; plain lower-casing
  // would give strasse and leave the ß alone. Space is removed at the ends but not inside, so
  // "aband on" fails, and neither a prefix nor added punctuation is accepted.
  const struct {
    const char* answer;
    const char* word;
    bool matches;
  } rows[] = {
      {"  Abandon\n", "abandon", true}, {"aban", "abandon", false},     {"", "abandon", false},
      {"ABANDON", "abandon", true},     {"aband on", "abandon", false}, {"STRASSE", "straße", true},
      {"\tzoo\r\n", "zoo", true},       {"zoo.", "zoo", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(recoveryWordMatches(QString::fromUtf8(row.answer), QString::fromUtf8(row.word)), row.matches)
        << row.answer;
  }
}

TEST(RecoveryWordMatchesTest, UnderATurkishLocaleCapitalIStillMatches) {
  // A default-constructed QLocale takes the current default, so this has to be read before
  // setDefault() changes it. Qt and ICU keep separate defaults, and both are switched so that the
  // result can lean on neither.
  const QLocale previous;
  const icu::Locale previousIcu = icu::Locale::getDefault();
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr_TR"), status);

  EXPECT_TRUE(recoveryWordMatches("INCH", "inch"));
  EXPECT_TRUE(recoveryWordMatches("Inch", "inch"));
  EXPECT_FALSE(recoveryWordMatches("INCH", "ınch"));

  // Both defaults are process-wide, so later tests would run in Turkish without this. The checks
  // above use EXPECT rather than ASSERT, which lets a failure still reach these lines.
  QLocale::setDefault(previous);
  icu::Locale::setDefault(previousIcu, status);
}

TEST_F(OnboardingViewModelTest, VerifiedOnceEveryAskedPositionMatchesItsWord) {
  // Positions count from zero while the words count from one, so position 0 asks for w1 and
  // position 2 for w3.
  h.indices = {0, 1, 2};
  h.createPhrase();
  model.beginRecoveryVerification();
  EXPECT_FALSE(model.isRecoveryVerified());
  model.setVerificationAnswer(0, "  W1 ");
  model.setVerificationAnswer(1, "w2\n");
  EXPECT_FALSE(model.isRecoveryVerified()) << "one position has no answer";
  // A prefix of w3 counts as answered but not as correct, which tells the two conditions apart:
  // all positions need an answer, and each answer has to match.
  model.setVerificationAnswer(2, "w");
  EXPECT_FALSE(model.isRecoveryVerified());
  EXPECT_TRUE(model.isVerificationAnswerCorrect(0));
  EXPECT_FALSE(model.isVerificationAnswerCorrect(2));
  model.setVerificationAnswer(2, "W3");
  EXPECT_TRUE(model.isRecoveryVerified());
  // Answers are kept exactly as typed, newline included, and are trimmed just for the comparison.
  // A position that was never answered reads as empty.
  EXPECT_EQ(model.verificationAnswer(1), "w2\n");
  EXPECT_EQ(model.verificationAnswer(7), "");
}

// Positions outside 0 to 23 and repeats are dropped first, then the first three left are kept and
// sorted. {20, 3, 11, 7} gives {3, 11, 20}, not the three smallest. {23, 0, 23, 1} gives {0, 1,
// 23}; cutting before removing repeats would lose the 1. {5, 5, 30, -1, 2} leaves just {2, 5},
// which is reported as a failed preparation.
TEST_F(OnboardingViewModelTest, TheIndexProviderAnswerIsCleanedToThreeAscendingPositions) {
  const QString created = "Recovery phrase created. Save it securely before continuing.";
  const QString notPrepared = "Could not prepare recovery verification.";
  const struct {
    QList<int> answer;
    QList<int> positions;
    QString status;
  } rows[] = {
      {{20, 3, 11, 7}, {3, 11, 20}, created}, {{5, 5, 30, -1, 2}, {2, 5}, notPrepared}, {{}, {}, notPrepared},
      {{23, 0, 23, 1}, {0, 1, 23}, created},  {{24, 100, -5}, {}, notPrepared},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(row.answer.begin(), row.answer.end())));
    OnboardingModelHarness h;
    h.indices = row.answer;
    h.createPhrase();
    // The provider is asked once per phrase and is told the number of words, so it can pick from
    // the right range.
    EXPECT_EQ(h.providerCounts, std::vector<int>{24});
    EXPECT_EQ(h.model.verificationIndices(), row.positions);
    EXPECT_EQ(QString::fromStdString(message(h.model)), row.status);
    EXPECT_EQ(h.model.recoveryWords(), words(24)) << "the words stay either way";
    // Fewer positions still verify once those are answered; none never does.
    h.model.beginRecoveryVerification();
    h.answerAll();
    // An empty list of positions must not count as verified merely because no answer is wrong.
    // Otherwise a provider that returns nothing would let the user continue without confirming a
    // single word.
    EXPECT_EQ(h.model.isRecoveryVerified(), !row.positions.isEmpty());
  }
}

// ---- restore and reset -----------------------------------------------------------

class RecoveryRequiredTest : public OnboardingViewModelTest {
 protected:
  // Each test here begins after an answered check, with the model already on the sync step and
  // sync switched on.
  void SetUp() override { h.inspectWith(Cloud::recoveryRequired()); }
};

TEST_F(RecoveryRequiredTest, ARecoveryRequiredCheckSwitchesSyncOnAndMovesToTheSyncStep) {
  EXPECT_EQ(model.step(), OnboardingStep::syncAndKey);
  EXPECT_TRUE(h.settings.snapshot().sync.isEnabled);
  // Checked apart from the snapshot because the switch has to reach the stored document, not just
  // the values in memory.
  EXPECT_TRUE(h.store->document().sync.isEnabled);
  EXPECT_EQ(model.operationState(), SettingsOperationState::idle());
  // Switching sync off is the usual way past the sync step, so it has to be refused here. The
  // existing tabrel must be dealt with first.
  model.setSyncEnabled(false);
  EXPECT_TRUE(h.settings.snapshot().sync.isEnabled) << "ignored until the tabrel is unlocked or erased";
}

TEST_F(RecoveryRequiredTest, TypedWordsReachTheCapabilitySplitAtAnyWhiteSpace) {
  QString input = "  ";
  const QStringList expected = words(24);
  // The em space and the no-break space are the kinds that text copied from a document may carry,
  // and the fourth entry is a run of several characters that must count as one gap. With 23 gaps
  // between 24 words, the six separators are each used at least three times.
  const QString separators[] = {" ", "\t", "\n", "  \r\n", QString(QChar(0x2003)), QString(QChar(0x00A0))};
  for (int i = 0; i < expected.size(); ++i) {
    input += expected[i];
    if (i + 1 < expected.size()) input += separators[i % 6];
  }
  // Together with the two spaces at the start, this would add empty words to a plain split and
  // push the count above 24.
  input += " \n";
  model.setRecoveryPhraseInput(input);
  model.restoreExistingCloudTabrel();
  ASSERT_EQ(fake.restoredWords.size(), 1u);
  EXPECT_EQ(fake.restoredWords[0], expected);
  EXPECT_EQ(model.operationStatus(), "running");

  fake.restoreCalls.back()->succeed();
  settle();
  // Success clears the typed phrase, so the secret does not stay in the input field once it has
  // been used.
  EXPECT_EQ(model.recoveryPhraseInput(), "");
  EXPECT_EQ(model.cloudTabrelState(), Cloud::existingTabrelKeyAvailable());
  EXPECT_TRUE(h.store->document().sync.isEnabled);
  EXPECT_EQ(message(model), "Existing sync server tabrel unlocked.");
}

TEST_F(RecoveryRequiredTest, AnythingButTwentyFourWordsIsRefusedWithoutCallingTheCapability) {
  // Covers an empty input and one word on either side of 24. The refusal comes from the model
  // itself, so there is no call to answer and the user can correct the text and try again.
  for (const int count : {0, 23, 25}) {
    model.setRecoveryPhraseInput(words(count).join(' '));
    model.restoreExistingCloudTabrel();
    EXPECT_EQ(model.operationState(), SettingsOperationState::failed("Enter all 24 recovery words.")) << count;
    EXPECT_EQ(model.cloudTabrelState(), Cloud::recoveryRequired());
  }
  EXPECT_TRUE(fake.restoredWords.empty());
}

TEST_F(RecoveryRequiredTest, AFailedRestoreKeepsTheTypedTextAndTheState) {
  // Joined with two spaces so that the later comparison shows the text was kept as typed, not
  // rebuilt from the split words.
  const QString typed = words(24).join("  ");
  model.setRecoveryPhraseInput(typed);
  model.restoreExistingCloudTabrel();
  fake.restoreCalls.back()->fail("the record did not open");
  settle();
  // The capability's own reason is replaced by a fixed sentence here, unlike a failed reset, whose
  // reason is shown as it is.
  EXPECT_EQ(model.operationState(),
            SettingsOperationState::failed("This recovery phrase does not unlock the existing sync server tabrel."));
  EXPECT_EQ(model.recoveryPhraseInput(), typed);
  EXPECT_EQ(model.cloudTabrelState(), Cloud::recoveryRequired());
}

TEST_F(RecoveryRequiredTest, AResetStartsANewPhraseWithSyncOn) {
  model.setRecoveryPhraseInput("half typed");
  model.resetExistingCloudTabrel();
  EXPECT_EQ(model.operationStatus(), "running");
  // The prefix "n" makes these words differ from the default ones, so the check below proves that
  // they came from the reset. They then go through the same preparation as a created phrase, with
  // positions and status included.
  fake.resetCalls.back()->succeed(words(24, "n"));
  settle();
  EXPECT_EQ(model.cloudTabrelState(), Cloud::noExistingTabrel());
  EXPECT_TRUE(h.store->document().sync.isEnabled);
  EXPECT_EQ(model.recoveryPhraseInput(), "");
  EXPECT_EQ(model.recoveryWords(), words(24, "n"));
  EXPECT_EQ(model.verificationIndices(), (QList<int>{3, 11, 20}));
  EXPECT_EQ(message(model), "Recovery phrase created. Save it securely before continuing.");
}

TEST_F(RecoveryRequiredTest, AResetThatFailsOrAnswersBadlyKeepsRecoveryRequired) {
  model.resetExistingCloudTabrel();
  // Twelve words arrive as a successful answer but are refused for their count. The cloud state
  // must not move to noExistingTabrel in this case, or the user would go on without a usable
  // phrase.
  fake.resetCalls.back()->succeed(words(12));
  settle();
  EXPECT_EQ(model.operationState(),
            SettingsOperationState::failed("The key service returned an invalid recovery phrase."));
  EXPECT_EQ(model.cloudTabrelState(), Cloud::recoveryRequired());

  model.resetExistingCloudTabrel();
  fake.resetCalls.back()->fail("The sync server is unreachable.");
  settle();
  EXPECT_EQ(model.operationState(), SettingsOperationState::failed("The sync server is unreachable."));
  EXPECT_EQ(model.cloudTabrelState(), Cloud::recoveryRequired());
  EXPECT_TRUE(model.recoveryWords().isEmpty());
}

// Two separate conditions are tested: first the capabilities are there but the state is wrong,
// then the state is right but the capabilities are not.
TEST_F(OnboardingViewModelTest, RestoreAndResetDoNothingOutsideRecoveryOrWithoutTheirCapability) {
  h.inspectWith(Cloud::noExistingTabrel());
  model.setRecoveryPhraseInput(words(24).join(' '));
  model.restoreExistingCloudTabrel();
  model.resetExistingCloudTabrel();
  EXPECT_EQ(model.operationState(), SettingsOperationState::idle());

  OnboardingModelHarness other;
  other.inspectWith(Cloud::recoveryRequired());
  other.capabilities->missing = {OnboardingCapability::restoreCloudTabrel, OnboardingCapability::resetCloudTabrel};
  // 23 words would normally be refused with a message. The status stays idle, which shows that the
  // capability is looked for before the words are counted.
  other.model.setRecoveryPhraseInput(words(23).join(' '));
  other.model.restoreExistingCloudTabrel();
  other.model.resetExistingCloudTabrel();
  EXPECT_EQ(other.model.operationState(), SettingsOperationState::idle());
  EXPECT_TRUE(fake.restoredWords.empty());
  EXPECT_TRUE(other.capabilities->restoredWords.empty());
  EXPECT_TRUE(other.capabilities->resetCalls.empty());
}

// ---- the cloud check ---------------------------------------------------------------

TEST_F(OnboardingViewModelTest, ACheckStoresWhatItFoundAndRunsOnlyFromNotCheckedOrFailed) {
  model.inspectCloudTabrel();
  EXPECT_EQ(model.cloudTabrelState(), Cloud::checking());
  EXPECT_EQ(model.operationStatus(), "running");
  // The first call is still unanswered, so starting another would leave two answers competing for
  // the same state.
  model.inspectCloudTabrel();
  EXPECT_EQ(fake.inspectCalls.size(), 1u) << "ignored while checking";
  model.skip();
  EXPECT_FALSE(h.settings.snapshot().hasCompletedOnboarding) << "no skipping while checking";

  fake.inspectCalls.back()->succeed(Cloud::existingTabrelKeyAvailable());
  settle();
  EXPECT_EQ(model.cloudTabrelState(), Cloud::existingTabrelKeyAvailable());
  EXPECT_EQ(model.operationState(), SettingsOperationState::idle());
  // A found key leaves the user on the current step. Moving to the sync step is kept for the
  // results that need attention there: recovery and a failed check.
  EXPECT_EQ(model.step(), OnboardingStep::shortcut);
  EXPECT_FALSE(h.settings.snapshot().sync.isEnabled) << "only recovery switches sync on";
  model.inspectCloudTabrel();
  EXPECT_EQ(fake.inspectCalls.size(), 1u);
}

// The failure text lands in two places: in the cloud state, and in the status. Being unavailable
// is one of the two states from which a check may start, which is what makes a retry possible.
TEST_F(OnboardingViewModelTest, AFailedCheckMovesToTheSyncStepAndMayBeRepeated) {
  model.inspectCloudTabrel();
  fake.inspectCalls.back()->fail("The sync server could not be reached.");
  settle();
  EXPECT_EQ(model.cloudTabrelState(), Cloud::unavailable("The sync server could not be reached."));
  EXPECT_EQ(model.step(), OnboardingStep::syncAndKey);
  EXPECT_EQ(model.operationState(), SettingsOperationState::failed("The sync server could not be reached."));

  model.inspectCloudTabrel();
  // ASSERT because the next line answers the newest call. Without a second one, it would answer
  // the first call again, which has already finished.
  ASSERT_EQ(fake.inspectCalls.size(), 2u);
  fake.inspectCalls.back()->succeed(Cloud::noExistingTabrel());
  settle();
  EXPECT_EQ(model.cloudTabrelState(), Cloud::noExistingTabrel());
  EXPECT_EQ(model.operationState(), SettingsOperationState::idle());
}

// Without the capability the result is set inside the call, with no running phase. It counts as no
// tabrel rather than as a failure, so a build without sync does not trap the user on the sync
// step.
TEST_F(OnboardingViewModelTest, WithoutACheckThereIsNoTabrelToJoin) {
  fake.missing.insert(OnboardingCapability::inspectCloudTabrel);
  model.inspectCloudTabrel();
  EXPECT_EQ(model.cloudTabrelState(), Cloud::noExistingTabrel());
  EXPECT_EQ(model.operationState(), SettingsOperationState::idle());
  EXPECT_TRUE(model.canSkip());
}

TEST_F(OnboardingViewModelTest, ACheckWithNoCapabilitiesAtAllFindsNothingEither) {
  SettingsViewModel settings(h.store, {}, std::nullopt);
  // Neither capabilities nor an index provider are given here, so each action has to check for the
  // object itself before asking what it supports.
  OnboardingViewModel bare(settings, nullptr, {});
  bare.inspectCloudTabrel();
  EXPECT_EQ(bare.cloudTabrelState(), Cloud::noExistingTabrel());
  bare.practiceShortcut();
  EXPECT_EQ(bare.operationStatus(), "failed");
}

// ---- practice, create and copy: each outcome ----------------------------------------

TEST_F(OnboardingViewModelTest, PracticeReportsEachOutcome) {
  // A failed future and a plain false end in the same status and text. The reason "no panel" is
  // not passed on to the user.
  const struct {
    const char* name;
    int outcome;  // 1 true, 0 false, -1 a failed future
    bool succeeded;
    const char* status;
  } rows[] = {
      {"recognised", 1, true, "Shortcut recognized."},
      {"not recognised", 0, false, "Shortcut not recognized. You can change it later in Settings."},
      {"failed", -1, false, "Shortcut not recognized. You can change it later in Settings."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    OnboardingModelHarness h;
    h.model.practiceShortcut();
    EXPECT_EQ(h.model.operationStatus(), "running");
    if (row.outcome < 0) {
      h.capabilities->practiceCalls.back()->fail("no panel");
    } else {
      h.capabilities->practiceCalls.back()->succeed(row.outcome == 1);
    }
    settle();
    EXPECT_EQ(h.model.shortcutPracticeSucceeded(), row.succeeded);
    EXPECT_EQ(message(h.model), row.status);
    EXPECT_EQ(h.model.operationStatus(), row.succeeded ? "succeeded" : "failed");
  }
}

TEST_F(OnboardingViewModelTest, EachActionWithoutItsCapabilitySaysItIsNotConnected) {
  fake.missing = {OnboardingCapability::practiceShortcut, OnboardingCapability::createRecoveryPhrase,
                  OnboardingCapability::copyRecoveryPhrase};
  model.practiceShortcut();
  EXPECT_EQ(model.operationState(), SettingsOperationState::failed(
                                        "Shortcut practice is not connected yet. You can continue and test it later."));
  model.createRecoveryPhrase();
  EXPECT_EQ(model.operationState(),
            SettingsOperationState::failed("Recovery phrase setup is not connected yet. Turn sync off to continue."));
  // Clears the failure left by the creation. Otherwise the idle check below could not show that
  // copying without words does nothing.
  model.dismissStatus();
  model.copyRecoveryPhrase();
  EXPECT_EQ(model.operationState(), SettingsOperationState::idle()) << "no words: nothing happens";

  // Copying looks for words before it looks for its capability, so a phrase is needed before its
  // own "not connected" message can appear.
  fake.missing.erase(OnboardingCapability::createRecoveryPhrase);
  h.createPhrase();
  model.copyRecoveryPhrase();
  EXPECT_EQ(model.operationState(), SettingsOperationState::failed("Recovery phrase copying is not connected yet."));
  EXPECT_TRUE(fake.practiceCalls.empty());
  EXPECT_TRUE(fake.copyCalls.empty());
}

// The two ways to fail treat an earlier phrase differently. An answer with the wrong number of
// words leaves the old words, positions, typed answers and verification as they were, while a
// failed call clears them all.
TEST_F(OnboardingViewModelTest, ACreationThatFailsOrAnswersBadly) {
  h.createPhrase();
  model.beginRecoveryVerification();
  model.setVerificationAnswer(3, "w4");

  model.createRecoveryPhrase();
  EXPECT_EQ(model.operationStatus(), "running");
  // The prefix "x" would show up in the words if any of the refused answer were stored.
  fake.createCalls.back()->succeed(words(12, "x"));
  settle();
  EXPECT_EQ(model.operationState(),
            SettingsOperationState::failed("The key service returned an invalid recovery phrase."));
  EXPECT_EQ(model.recoveryWords(), words(24)) << "the earlier phrase stays";
  EXPECT_EQ(model.verificationIndices(), (QList<int>{3, 11, 20}));
  EXPECT_TRUE(model.isVerifyingRecoveryPhrase());
  EXPECT_EQ(model.verificationAnswer(3), "w4");

  model.createRecoveryPhrase();
  fake.createCalls.back()->fail("Pellary is still starting. Try again in a moment.");
  settle();
  EXPECT_EQ(model.operationState(),
            SettingsOperationState::failed("Pellary is still starting. Try again in a moment."));
  EXPECT_TRUE(model.recoveryWords().isEmpty());
  EXPECT_TRUE(model.verificationIndices().isEmpty());
  EXPECT_TRUE(model.verificationAnswers().empty());
  EXPECT_FALSE(model.isVerifyingRecoveryPhrase());
}

TEST_F(OnboardingViewModelTest, CopyingHasThreeOutcomes) {
  const RecoveryPhraseDestination keepass{"org.keepassxc.KeePassXC", "KeePassXC"};
  // The copied flag and the status are independent. When the password manager does not open, the
  // status is failed but the flag is true, because the phrase did reach the clipboard.
  const struct {
    const char* name;
    std::optional<RecoveryPhraseDestination> destination;
    RecoveryPhraseCopyOutcome outcome;
    bool copied;
    SettingsOperationState status;
  } rows[] = {
      {"copied", std::nullopt, RecoveryPhraseCopyOutcome::copied, true,
       SettingsOperationState::succeeded("Recovery phrase copied. It will not appear in your tabrel.")},
      {"copied and opened", keepass, RecoveryPhraseCopyOutcome::copied, true,
       SettingsOperationState::succeeded(
           "Recovery phrase copied. Paste it into a secure item in the password manager that opened.")},
      {"copied, not opened", keepass, RecoveryPhraseCopyOutcome::copiedWithoutOpeningDestination, true,
       SettingsOperationState::failed("The password manager could not be opened. The recovery phrase was copied.")},
      {"not copied", keepass, RecoveryPhraseCopyOutcome::notCopied, false,
       SettingsOperationState::failed("The recovery phrase could not be copied. Try again in a moment.")},
      {"not copied, no destination", std::nullopt, RecoveryPhraseCopyOutcome::notCopied, false,
       SettingsOperationState::failed("The recovery phrase could not be copied. Try again in a moment.")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    OnboardingModelHarness h;
    h.createPhrase();
    // Creating the phrase leaves its own success message behind. It is dismissed so that the idle
    // check after the copy starts proves that no running status was set.
    h.model.dismissStatus();
    h.model.copyRecoveryPhrase(row.destination);
    EXPECT_EQ(h.model.operationState(), SettingsOperationState::idle()) << "no running status while copying";
    // ASSERT because the next lines read the first element of the recorded calls.
    ASSERT_EQ(h.capabilities->copiedPhrases.size(), 1u);
    EXPECT_EQ(h.capabilities->copiedPhrases[0], words(24).join(' '));
    EXPECT_EQ(h.capabilities->copyDestinations[0], row.destination);
    h.capabilities->copyCalls.back()->succeed(row.outcome);
    settle();
    EXPECT_EQ(h.model.hasCopiedRecoveryPhrase(), row.copied);
    EXPECT_EQ(h.model.operationState(), row.status);
  }
}

TEST_F(OnboardingViewModelTest, AFailedCopyLeavesAnEarlierCopyRecorded) {
  h.createPhrase();
  model.copyRecoveryPhrase();
  fake.copyCalls.back()->succeed(RecoveryPhraseCopyOutcome::copied);
  settle();
  // The second copy names a destination and fails outright. The flag records that a copy has
  // happened at some time, so a later failure must not take it back.
  model.copyRecoveryPhraseOpening("org.keepassxc.KeePassXC", "KeePassXC");
  fake.copyCalls.back()->fail("clipboard gone");
  settle();
  EXPECT_TRUE(model.hasCopiedRecoveryPhrase());
  EXPECT_EQ(message(model), "The recovery phrase could not be copied. Try again in a moment.");
}

// ---- concurrency ---------------------------------------------------------------------

TEST_F(OnboardingViewModelTest, WhicheverActionFinishesLastWritesTheStatus) {
  // Both actions run at once and both results are kept in either order. The status has one slot,
  // which goes to the last to finish and not to the last to start.
  for (const bool practiceFirst : {true, false}) {
    SCOPED_TRACE(practiceFirst ? "practice finishes first" : "creation finishes first");
    OnboardingModelHarness h;
    h.model.practiceShortcut();
    h.model.createRecoveryPhrase();
    auto practice = h.capabilities->practiceCalls.back();
    auto create = h.capabilities->createCalls.back();
    if (practiceFirst) {
      practice->succeed(true);
      // Settling between the two answers lets the first one be handled completely, which fixes the
      // order that the test is about.
      settle();
      create->succeed(words(24));
    } else {
      create->succeed(words(24));
      settle();
      practice->succeed(true);
    }
    settle();
    EXPECT_TRUE(h.model.shortcutPracticeSucceeded());
    EXPECT_EQ(h.model.recoveryWords(), words(24));
    EXPECT_EQ(message(h.model),
              practiceFirst ? "Recovery phrase created. Save it securely before continuing." : "Shortcut recognized.");
  }
}

// Capabilities that throw instead of answering, or whose work is dropped.
class UnreliableCapabilities : public FakeCapabilities {
 public:
  // Throws before any future exists, so the model has to catch this around the call itself and not
  // in the handler of an answer.
  QFuture<bool> practiceShortcut() override { throw std::runtime_error("The search panel is not ready."); }
  QFuture<QStringList> createRecoveryPhrase() override {
    // The promise is started but never given a result. Its destructor cancels the future, which
    // then ends with neither a value nor an error for the model to show.
    QPromise<QStringList> dropped;
    dropped.start();
    return dropped.future();  // cancelled when the promise goes
  }
};

TEST_F(OnboardingViewModelTest, ACapabilityThatThrowsOrIsDroppedHasFailed) {
  SettingsViewModel settings(h.store, {}, std::nullopt);
  OnboardingViewModel unreliable(settings, std::make_shared<UnreliableCapabilities>(), [](int) {
    return QList<int>{0, 1, 2};
  });
  unreliable.practiceShortcut();
  EXPECT_FALSE(unreliable.shortcutPracticeSucceeded());
  EXPECT_EQ(unreliable.operationStatus(), "failed");
  unreliable.createRecoveryPhrase();
  settle();
  // A cancelled future carries no reason, so the general sentence stands in for it.
  EXPECT_EQ(unreliable.operationState(), SettingsOperationState::failed("The action could not be completed."));
}

TEST_F(OnboardingViewModelTest, AnAnswerAfterTheModelIsGoneReachesNobody) {
  auto store = std::make_shared<onboarding_test::MemorySettingsStore>();
  SettingsViewModel settings(store, {}, std::nullopt);
  auto capabilities = std::make_shared<FakeCapabilities>();
  {
    // The model ends with this block while both calls are still open. The capabilities live on and
    // can still answer, which is the order of events when onboarding is closed early.
    OnboardingViewModel shortLived(settings, capabilities, {});
    shortLived.inspectCloudTabrel();
    shortLived.practiceShortcut();
  }
  // This answer is chosen because a living model would react by switching sync on. The settings
  // outlive the model, so the unchanged switch shows that the answer was not acted on.
  capabilities->inspectCalls.back()->succeed(Cloud::recoveryRequired());
  capabilities->practiceCalls.back()->succeed(true);
  settle();
  EXPECT_FALSE(settings.snapshot().sync.isEnabled);
}

// ---- navigation and finishing ----------------------------------------------------------

TEST_F(OnboardingViewModelTest, MovesThroughTheStepsAndBack) {
  // Moving back from the first step is ignored, just as moving forward through a closed gate is
  // further down. Neither wraps round nor reports a failure.
  model.moveBack();
  EXPECT_EQ(model.step(), OnboardingStep::shortcut);
  model.moveForward();
  EXPECT_EQ(model.step(), OnboardingStep::privacy);
  EXPECT_TRUE(model.canMoveBack());
  model.moveForward();
  EXPECT_EQ(model.step(), OnboardingStep::syncAndKey);
  model.moveForward();
  EXPECT_EQ(model.step(), OnboardingStep::syncAndKey) << "the check has not run";
  // Sync is off by default, so finding no tabrel is enough to open Continue, with no phrase
  // needed.
  h.inspectWith(Cloud::noExistingTabrel());
  model.moveForward();
  EXPECT_EQ(model.step(), OnboardingStep::coreLoop);
  EXPECT_TRUE(model.isLastStep());
  model.moveBack();
  EXPECT_EQ(model.step(), OnboardingStep::syncAndKey);
}

TEST_F(OnboardingViewModelTest, FinishingOnTheLastStepRecordsCompletionAndStays) {
  h.inspectWith(Cloud::noExistingTabrel());
  model.setSyncEnabled(true);
  h.createPhrase();
  model.beginRecoveryVerification();
  h.answerAll();
  h.moveToSyncStep();
  model.moveForward();
  ASSERT_EQ(model.step(), OnboardingStep::coreLoop);
  // Leaves a known status behind, so that the end of the test can show that finishing does not
  // touch it.
  model.practiceShortcut();
  fake.practiceCalls.back()->succeed(true);
  settle();

  // There is no step after this one, so moving forward completes onboarding instead. The words,
  // positions and answers are dropped at the same time, since the secret has no further use here.
  model.moveForward();
  EXPECT_EQ(model.step(), OnboardingStep::coreLoop);
  EXPECT_TRUE(h.store->document().hasCompletedOnboarding);
  EXPECT_TRUE(model.recoveryWords().isEmpty());
  EXPECT_TRUE(model.verificationIndices().isEmpty());
  EXPECT_TRUE(model.verificationAnswers().empty());
  EXPECT_FALSE(model.isVerifyingRecoveryPhrase());
  EXPECT_EQ(message(model), "Shortcut recognized.") << "the status is left alone";
}

TEST_F(OnboardingViewModelTest, SkippingRecordsCompletionFromAnyStep) {
  h.inspectWith(Cloud::existingTabrelKeyAvailable());
  model.moveForward();
  model.skip();
  // Skipping sets the completion flag and leaves the step alone, so whoever shows this model has
  // to watch the flag and not wait for the last step.
  EXPECT_EQ(model.step(), OnboardingStep::privacy);
  EXPECT_TRUE(h.store->document().hasCompletedOnboarding);
}

TEST_F(OnboardingViewModelTest, TurningSyncOffClearsThePhraseAndTheStatus) {
  h.inspectWith(Cloud::noExistingTabrel());
  model.setSyncEnabled(true);
  // The count is taken after the first switch, so the next line isolates the effect of setting the
  // same value again.
  const int saves = h.store->saves;
  model.setSyncEnabled(true);
  EXPECT_EQ(h.store->saves, saves + 1) << "saved even when unchanged";
  h.createPhrase();
  model.beginRecoveryVerification();
  model.setVerificationAnswer(3, "w4");
  model.setSyncEnabled(false);
  EXPECT_FALSE(h.store->document().sync.isEnabled);
  EXPECT_TRUE(model.recoveryWords().isEmpty());
  EXPECT_TRUE(model.verificationIndices().isEmpty());
  EXPECT_TRUE(model.verificationAnswers().empty());
  EXPECT_FALSE(model.isVerifyingRecoveryPhrase());
  // The message about the created phrase goes too, since it would ask the user to save words that
  // no longer exist.
  EXPECT_EQ(model.operationState(), SettingsOperationState::idle());
}

TEST_F(OnboardingViewModelTest, VerificationCanBeLeftAndEnteredAgain) {
  model.beginRecoveryVerification();
  EXPECT_FALSE(model.isVerifyingRecoveryPhrase()) << "no phrase yet";
  h.createPhrase();
  model.copyRecoveryPhrase();
  fake.copyCalls.back()->succeed(RecoveryPhraseCopyOutcome::copied);
  settle();
  model.beginRecoveryVerification();
  EXPECT_TRUE(model.isVerifyingRecoveryPhrase());
  // Beginning verification clears the message left by the copy, so the user starts it without an
  // old status.
  EXPECT_EQ(model.operationState(), SettingsOperationState::idle());
  model.setVerificationAnswer(11, "w12");
  model.showRecoveryPhraseAgain();
  EXPECT_FALSE(model.isVerifyingRecoveryPhrase());
  // Typed answers are dropped when the phrase is shown again, so it has to be confirmed afresh.
  // The positions and the copied flag belong to the phrase itself and stay with it.
  EXPECT_TRUE(model.verificationAnswers().empty());
  EXPECT_EQ(model.verificationIndices(), (QList<int>{3, 11, 20})) << "the same words are asked again";
  EXPECT_TRUE(model.hasCopiedRecoveryPhrase());
}

// ---- the settings document ---------------------------------------------------------------

TEST_F(OnboardingViewModelTest, PresetsAndOpenAtLoginGoIntoTheDocument) {
  model.applyPrivacyPreset(QStringLiteral("balanced"));
  EXPECT_EQ(h.store->document().privacy.selectedPreset, PrivacyPreset::balanced);
  EXPECT_EQ(h.store->document().privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::balanced));
  EXPECT_EQ(model.selectedPresetName(), "balanced");
  // An unknown preset name must cause no save at all, which the unchanged count shows more
  // strictly than comparing the preset would.
  const int saves = h.store->saves;
  model.applyPrivacyPreset(QStringLiteral("paranoid"));
  EXPECT_EQ(h.store->saves, saves);

  // The confirmation is withdrawn first, so that finding it true afterwards proves that accepting
  // the preset wrote it.
  h.settings.updateSnapshot([](SettingsSnapshot& s) { s.privacy.passwordManagerConfirmationAccepted = false; });
  model.acceptStoreEverythingPreset();
  EXPECT_TRUE(h.store->document().privacy.passwordManagerConfirmationAccepted);
  EXPECT_EQ(h.store->document().privacy.selectedPreset, PrivacyPreset::storeEverything);
  EXPECT_EQ(h.store->document().privacy.categoryRules, PrivacySettingsState::rules(PrivacyPreset::storeEverything));

  // The expected document is the old one with a single field changed, so comparing whole documents
  // also catches an unwanted change elsewhere.
  const SettingsSnapshot before = h.store->document();
  model.setLaunchAtLogin(true);
  SettingsSnapshot expected = before;
  expected.general.launchAtLogin = true;
  EXPECT_EQ(h.store->document(), expected) << "only the one field changes";
}

TEST_F(OnboardingViewModelTest, TheSearchShortcutIsTheFirstSearchRow) {
  EXPECT_EQ(model.searchShortcut(), "⇧⌥Space");
  h.settings.updateSnapshot([](SettingsSnapshot& s) {
    // The first row has another identifier and must be passed over. Of the two search rows the
    // earlier wins, giving ⌘K and not ⌘J, and an empty list falls back to the default keys.
    s.shortcuts = {{"older", "Older", "⌃⌥Space", std::nullopt},
                   {"search", "Search", "⌘K", std::nullopt},
                   {"search", "Search again", "⌘J", std::nullopt}};
  });
  EXPECT_EQ(model.searchShortcut(), "⌘K");
  h.settings.updateSnapshot([](SettingsSnapshot& s) { s.shortcuts.clear(); });
  EXPECT_EQ(model.searchShortcut(), "⇧⌥Space");
}

TEST_F(OnboardingViewModelTest, TheSearchShortcutIsWhatOpensThePanelOnThisDesktop) {
  int changes = 0;
  QObject::connect(&model, &OnboardingViewModel::searchShortcutChanged, [&changes] { ++changes; });
  // The second round reports that the desktop has no keys for the panel. That is an answer in its
  // own right, so the shortcut reads empty and does not fall back to the stored one.
  for (const QString& desktopKeys : {QStringLiteral("Meta+Shift+V"), QString()}) {
    h.capabilities->searchKeys = desktopKeys;
    // The fake's value is changed silently, so the model has to be told. Each call announces the
    // shortcut once, which gives the two changes counted at the end.
    model.searchShortcutKeysChanged();
    EXPECT_EQ(model.searchShortcut(), desktopKeys) << "never the stored key where it does nothing";
  }
  EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace pellary::ui
