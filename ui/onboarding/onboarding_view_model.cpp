/*
 * Runs the first-run flow as a state machine over the current step, the cloud tabrel state, the
 * recovery phrase check and one operation status. The views call its methods and read its gates,
 * which are computed afresh from that state and from the settings snapshot. Asynchronous work goes
 * through await(), which starts a capability and brings its value or failure message back to this
 * object, where the callback updates the state. The setters emit change signals, and the
 * constructor wires these to the gate and banner signals.
 */
#include "ui/onboarding/onboarding_view_model.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <algorithm>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "core/foundation/enum_traits.h"
#include "core/foundation/text.h"
#include "ui/foundation/qt_text.h"

namespace pellary::ui {
namespace {

// Phrases from the key service and phrases typed by the user must both have exactly this many
// words.
constexpr int recoveryPhraseWordCount = 24;
// The number of positions that must be confirmed for a new phrase.
constexpr int verificationWordCount = 3;

// Free functions have no tr() of their own, so the translation context is named here and must stay
// the same as in the translation files.
QString localized(const char* text) {
  return QCoreApplication::translate("OnboardingViewModel", text);
}

std::string toStd(const QString& text) {
  return text.toStdString();
}

QString genericFailure() {
  return localized("The action could not be completed.");
}

// What a capability's future ended with: its value, or the message of its failure.
template <class T>
using Outcome = std::variant<T, QString>;
// Stands for success without a value, since a variant cannot hold void.
struct Done {};

// Turns a finished future into a value or a message. Waiting rethrows an exception stored in the
// future, which is why it sits inside the try. A future that was cancelled or finished without a
// result has nothing to read, so it is counted as a failure before result() is called. An
// exception with an empty text gets the generic message, so a failure does not reach the window
// blank.
template <class T>
Outcome<T> outcomeOf(QFuture<T> future) {
  try {
    future.waitForFinished();
    if (future.isCanceled() || future.resultCount() < 1) return genericFailure();
    return future.result();
  } catch (const std::exception& error) {
    const QString message = QString::fromUtf8(error.what());
    return message.isEmpty() ? genericFailure() : message;
  } catch (...) {
    return genericFailure();
  }
}

// The void form has no result count to check, so a future that finishes without an exception or
// cancellation is a success.
Outcome<Done> outcomeOf(QFuture<void> future) {
  try {
    future.waitForFinished();
    if (future.isCanceled()) return genericFailure();
    return Done{};
  } catch (const std::exception& error) {
    const QString message = QString::fromUtf8(error.what());
    return message.isEmpty() ? genericFailure() : message;
  } catch (...) {
    return genericFailure();
  }
}

// Names the outcome type for a capability's result type: bool gives Outcome<bool>, and void gives
// Outcome<Done>.
template <class T>
using OutcomeOf = decltype(outcomeOf(std::declval<QFuture<T>>()));

// Starts the capability and hands its outcome to `take` on the owner's thread
// once the future has finished; nothing when the owner is gone by then. A
// capability that throws instead of answering has failed.
template <class T, class Start, class Take>
void await(QObject* owner, Start start, Take take) {
  // The start runs at once on the calling thread; only the waiting is asynchronous.
  QFuture<T> future;
  try {
    future = start();
  } catch (const std::exception& error) {
    const QString message = QString::fromUtf8(error.what());
    // A start that throws calls take before await() returns. Callers must therefore set their
    // running or checking state before calling await(), or they would overwrite the failure.
    take(OutcomeOf<T>(message.isEmpty() ? genericFailure() : message));
    return;
  } catch (...) {
    take(OutcomeOf<T>(genericFailure()));
    return;
  }
  // The watcher is a child of the owner and is destroyed with it, so take is not called on an
  // owner that is gone.
  auto* watcher = new QFutureWatcher<T>(owner);
  QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, take = std::move(take)] {
    // Deletion is deferred because this runs inside the watcher's own signal and the next line
    // still reads its future.
    watcher->deleteLater();
    take(outcomeOf(watcher->future()));
  });
  // Set after the connection is made, so that a future which has already finished still reports to
  // the callback.
  watcher->setFuture(future);
}

}  // namespace

// Compares an answer with a phrase word regardless of case and of how accents are encoded. Only
// the answer is trimmed. Normalisation comes after case folding because folding can leave text in
// a form that is no longer normalised. For example, " Apple" matches "apple".
bool recoveryWordMatches(const QString& answer, const QString& word) {
  const std::string typed = text::trim(toStd(answer));
  return text::nfc(text::caseFolded(typed)) == text::nfc(text::caseFolded(toStd(word)));
}

// Splits typed text into words without checking how many there are; restoreExistingCloudTabrel()
// does that.
QStringList recoveryPhraseWords(const QString& input) {
  QStringList words;
  for (const std::string& word : text::splitWords(toStd(input))) words.append(fromStd(word));
  return words;
}

// The settings model is held by address and not owned, so it must stay valid while this object
// uses it. The capabilities and the index provider may both be empty; the methods that use them
// check for that.
OnboardingViewModel::OnboardingViewModel(SettingsViewModel& settings,
                                         std::shared_ptr<OnboardingCapabilities> capabilities,
                                         VerificationIndexProvider verificationIndexProvider, QObject* parent)
    : QObject(parent),
      settings_(&settings),
      capabilities_(std::move(capabilities)),
      verificationIndexProvider_(std::move(verificationIndexProvider)) {
  // The sync switch and the search shortcut live in the settings, so any new snapshot can change
  // the gates, the shortcut text and the banner.
  connect(settings_, &SettingsViewModel::snapshotChanged, this, [this] {
    Q_EMIT settingsSnapshotChanged();
    Q_EMIT searchShortcutChanged();
    Q_EMIT gatesChanged();
    Q_EMIT statusBannerChanged();
  });
  // Every gate input notifies the gates.
  for (auto signal :
       {&OnboardingViewModel::stepChanged, &OnboardingViewModel::recoveryWordsChanged,
        &OnboardingViewModel::verificationIndicesChanged, &OnboardingViewModel::isVerifyingRecoveryPhraseChanged,
        &OnboardingViewModel::cloudTabrelStateChanged, &OnboardingViewModel::verificationAnswersChanged}) {
    connect(this, signal, this, [this] {
      Q_EMIT gatesChanged();
      Q_EMIT statusBannerChanged();
    });
  }
  // The operation state feeds the banner but no gate, so gatesChanged is not emitted for it.
  connect(this, &OnboardingViewModel::operationStateChanged, this, &OnboardingViewModel::statusBannerChanged);
}

// ---- observed state ----------------------------------------------------------

QString OnboardingViewModel::operationStatus() const {
  return QString::fromLatin1(operationState_.statusName());
}

QString OnboardingViewModel::operationMessage() const {
  return fromStd(operationState_.message());
}

// The setters here follow one pattern: return when the value is equal, store, then emit. The early
// return avoids needless signals and stops a two-way binding from looping; storing first means
// that listeners read the new value.
void OnboardingViewModel::setStep(OnboardingStep step) {
  if (step == step_) return;
  step_ = step;
  Q_EMIT stepChanged();
}

void OnboardingViewModel::setShortcutPracticeSucceeded(bool succeeded) {
  if (succeeded == shortcutPracticeSucceeded_) return;
  shortcutPracticeSucceeded_ = succeeded;
  Q_EMIT shortcutPracticeSucceededChanged();
}

void OnboardingViewModel::setRecoveryWords(QStringList words) {
  if (words == recoveryWords_) return;
  recoveryWords_ = std::move(words);
  Q_EMIT recoveryWordsChanged();
}

void OnboardingViewModel::setVerificationIndices(QList<int> indices) {
  if (indices == verificationIndices_) return;
  verificationIndices_ = std::move(indices);
  Q_EMIT verificationIndicesChanged();
}

void OnboardingViewModel::setIsVerifyingRecoveryPhrase(bool verifying) {
  if (verifying == isVerifyingRecoveryPhrase_) return;
  isVerifyingRecoveryPhrase_ = verifying;
  Q_EMIT isVerifyingRecoveryPhraseChanged();
}

void OnboardingViewModel::setHasCopiedRecoveryPhrase(bool copied) {
  if (copied == hasCopiedRecoveryPhrase_) return;
  hasCopiedRecoveryPhrase_ = copied;
  Q_EMIT hasCopiedRecoveryPhraseChanged();
}

// The comparison includes the message, so two failed checks with different messages count as a
// change.
void OnboardingViewModel::setCloudTabrelState(OnboardingCloudTabrelState state) {
  if (state == cloudTabrelState_) return;
  cloudTabrelState_ = std::move(state);
  Q_EMIT cloudTabrelStateChanged();
}

void OnboardingViewModel::setOperationState(SettingsOperationState state) {
  if (state == operationState_) return;
  operationState_ = std::move(state);
  Q_EMIT operationStateChanged();
}

void OnboardingViewModel::setRecoveryPhraseInput(const QString& input) {
  if (input == recoveryPhraseInput_) return;
  recoveryPhraseInput_ = input;
  Q_EMIT recoveryPhraseInputChanged();
}

// The keys are zero-based positions in the phrase, the same numbers that verificationIndices_
// holds.
void OnboardingViewModel::setVerificationAnswers(std::map<int, QString> answers) {
  if (answers == verificationAnswers_) return;
  verificationAnswers_ = std::move(answers);
  Q_EMIT verificationAnswersChanged();
}

void OnboardingViewModel::setVerificationAnswer(int position, const QString& answer) {
  // Edits a copy and passes it to the setter, so the comparison and the signal work as for a whole
  // new map.
  std::map<int, QString> answers = verificationAnswers_;
  answers[position] = answer;
  setVerificationAnswers(std::move(answers));
}

// A position without an answer reads as empty, and looking it up adds no entry.
QString OnboardingViewModel::verificationAnswer(int position) const {
  const auto found = verificationAnswers_.find(position);
  return found == verificationAnswers_.end() ? QString() : found->second;
}

// ---- gates -------------------------------------------------------------------

bool OnboardingViewModel::canMoveBack() const {
  return step_ != OnboardingStep::shortcut;
}

bool OnboardingViewModel::isLastStep() const {
  return step_ == OnboardingStep::coreLoop;
}

// Skipping depends on the cloud state and not on the step. It is refused until the check has
// answered and while an existing tabrel still waits to be unlocked or erased. When no tabrel
// exists it is allowed even if a new phrase is unconfirmed, which canContinue() would not accept.
bool OnboardingViewModel::canSkip() const {
  switch (cloudTabrelState_.kind()) {
    case OnboardingCloudTabrelState::Kind::noExistingTabrel:
    case OnboardingCloudTabrelState::Kind::existingTabrelKeyAvailable:
      return true;
    // A failed check keeps nobody from finishing without sync: the runtime
    // then starts local-only.
    case OnboardingCloudTabrelState::Kind::unavailable:
      return !syncEnabled();
    case OnboardingCloudTabrelState::Kind::notChecked:
    case OnboardingCloudTabrelState::Kind::checking:
    case OnboardingCloudTabrelState::Kind::recoveryRequired:
      break;
  }
  return false;
}

// Only the sync step can hold the user back. There, an available key passes at once. With no
// existing tabrel, sync switched off passes, while sync switched on needs the recovery words
// confirmed. After a failed check, only sync switched off passes.
bool OnboardingViewModel::canContinue() const {
  if (step_ != OnboardingStep::syncAndKey) return true;
  switch (cloudTabrelState_.kind()) {
    case OnboardingCloudTabrelState::Kind::existingTabrelKeyAvailable:
      return true;
    case OnboardingCloudTabrelState::Kind::noExistingTabrel:
      return !syncEnabled() || isRecoveryVerified();
    case OnboardingCloudTabrelState::Kind::unavailable:
      return !syncEnabled();
    case OnboardingCloudTabrelState::Kind::notChecked:
    case OnboardingCloudTabrelState::Kind::checking:
    case OnboardingCloudTabrelState::Kind::recoveryRequired:
      break;
  }
  return false;
}

bool OnboardingViewModel::isVerificationAnswerCorrect(int position) const {
  // The bound matters while state is being cleared: setRecoveryWords({}) signals the gates before
  // the old verification indices are gone, so position 20 can be asked of an empty list.
  if (position < 0 || position >= recoveryWords_.size()) return false;
  const auto answer = verificationAnswers_.find(position);
  return answer != verificationAnswers_.end() && recoveryWordMatches(answer->second, recoveryWords_[position]);
}

bool OnboardingViewModel::isRecoveryVerified() const {
  // all_of() is true for an empty range, so without this test a phrase with no positions to check
  // would count as verified.
  if (verificationIndices_.isEmpty()) return false;
  return std::all_of(verificationIndices_.begin(), verificationIndices_.end(),
                     [this](int position) { return isVerificationAnswerCorrect(position); });
}

// Mirrors canContinue() case by case: the text is empty where that returns true and gives the
// reason where it returns false. Change both together, or the window will show a blocked button
// without a reason or a reason beside a working button.
QString OnboardingViewModel::continueBlockReason() const {
  if (step_ != OnboardingStep::syncAndKey) return {};
  switch (cloudTabrelState_.kind()) {
    case OnboardingCloudTabrelState::Kind::notChecked:
    case OnboardingCloudTabrelState::Kind::checking:
      return localized("Checking the sync server before creating a Tabrel Key.");
    case OnboardingCloudTabrelState::Kind::unavailable:
      if (!syncEnabled()) return {};
      return localized(
          "Pellary could not safely determine whether an encrypted tabrel already exists on the sync server.");
    case OnboardingCloudTabrelState::Kind::noExistingTabrel:
      if (!syncEnabled() || isRecoveryVerified()) return {};
      // The advice follows the view: words to enter while verifying, otherwise a phrase to save
      // first.
      if (isVerifyingRecoveryPhrase_) {
        return localized("Enter the three requested words to continue. You can show the phrase again if you need it.");
      }
      return localized("Save the recovery phrase somewhere safe, then confirm it, before continuing.");
    case OnboardingCloudTabrelState::Kind::existingTabrelKeyAvailable:
      return {};
    case OnboardingCloudTabrelState::Kind::recoveryRequired:
      break;
  }
  return localized("Unlock the existing tabrel or deliberately erase it before continuing.");
}

bool OnboardingViewModel::showsStatusBanner() const {
  // A failure is shown even when continuing is blocked. Other states give way to the block reason,
  // so the message that a phrase was created stays hidden while its confirmation is still due.
  return operationState_.kind() == SettingsOperationState::Kind::failed || continueBlockReason().isEmpty();
}

// ---- the settings document -----------------------------------------------------

bool OnboardingViewModel::syncEnabled() const {
  // Read from the snapshot on each call; this class keeps no copy of the switch that could fall
  // out of step.
  return settings_->snapshot().sync.isEnabled;
}

bool OnboardingViewModel::canEnableSync() const {
  // Without installed capabilities there is nobody to ask about a server, and the switch is left
  // usable.
  return !capabilities_ || capabilities_->hasSyncServer();
}

QString OnboardingViewModel::searchShortcut() const {
  // The fallback when the settings hold no entry with the id "search"; the first such entry wins.
  QString stored = QStringLiteral("⇧⌥Space");
  for (const ShortcutSetting& shortcut : settings_->snapshot().shortcuts) {
    if (shortcut.id != "search") continue;
    stored = fromStd(shortcut.keyEquivalent);
    break;
  }
  // The capabilities may replace the stored keys with what the desktop really assigned, or with an
  // empty text.
  return capabilities_ ? capabilities_->searchShortcutKeys(stored) : stored;
}

QString OnboardingViewModel::selectedPresetName() const {
  const auto& preset = settings_->snapshot().privacy.selectedPreset;
  // Empty when no preset is selected.
  return preset ? fromStd(rawValue(*preset)) : QString();
}

bool OnboardingViewModel::launchAtLogin() const {
  return settings_->snapshot().general.launchAtLogin;
}

void OnboardingViewModel::setLaunchAtLogin(bool enabled) {
  settings_->updateSnapshot([enabled](SettingsSnapshot& s) { s.general.launchAtLogin = enabled; });
}

// Writes the switch directly instead of calling setSyncEnabled(), which refuses any change in the
// recoveryRequired state. inspectCloudTabrel() needs to turn sync on in just that state.
void OnboardingViewModel::switchSyncOn() {
  settings_->updateSnapshot([](SettingsSnapshot& s) { s.sync.isEnabled = true; });
}

// ---- navigation ----------------------------------------------------------------

void OnboardingViewModel::moveForward() {
  // The gate is tested again here, so a call that does not come from an enabled button cannot pass
  // it.
  if (!canContinue()) return;
  // The last step finishes instead of advancing, so the cast below stays in range: syncAndKey is 2
  // and becomes 3, and there is no step 4.
  if (step_ == OnboardingStep::coreLoop) {
    finish();
    return;
  }
  setStep(static_cast<OnboardingStep>(stepId() + 1));
}

void OnboardingViewModel::moveBack() {
  // The first step has id 0, and going below it would produce a value outside the enum.
  if (step_ == OnboardingStep::shortcut) return;
  setStep(static_cast<OnboardingStep>(stepId() - 1));
}

void OnboardingViewModel::skip() {
  if (!canSkip()) return;
  finish();
}

void OnboardingViewModel::finish() {
  // The generated phrase, the answers and the verification flags are dropped before onboarding is
  // marked complete.
  clearRecoveryState();
  settings_->completeOnboarding();
}

void OnboardingViewModel::moveToSyncStep() {
  setStep(OnboardingStep::syncAndKey);
}

// ---- recovery phrase -------------------------------------------------------------

void OnboardingViewModel::clearRecoveryState() {
  // Each setter emits its own signal, so listeners run between these lines and can see a partly
  // cleared state. The gates allow for this: with the words gone, no position counts as correct.
  setRecoveryWords({});
  setVerificationIndices({});
  setVerificationAnswers({});
  setIsVerifyingRecoveryPhrase(false);
  setHasCopiedRecoveryPhrase(false);
}

void OnboardingViewModel::prepareRecoveryVerification(const QStringList& words) {
  // The new words go in first, and the view returns to showing the phrase, not yet copied or under
  // verification.
  setRecoveryWords(words);
  setIsVerifyingRecoveryPhrase(false);
  setHasCopiedRecoveryPhrase(false);

  const int count = static_cast<int>(words.size());
  // Without a provider there are no candidates, which ends in the failure message below.
  const QList<int> candidates = verificationIndexProvider_ ? verificationIndexProvider_(count) : QList<int>();
  QList<int> positions;
  for (const int position : candidates) {
    // Candidates are not taken on trust: positions outside the phrase and repeats are passed over
    // until three are found. For 24 words, the candidates 20, 3, 3, 30, 11, 7 give 20, 3 and 11,
    // and 7 is not reached.
    if (position < 0 || position >= count || positions.contains(position)) continue;
    positions.append(position);
    if (positions.size() == verificationWordCount) break;
  }
  // The words are asked for in phrase order, so the example becomes 3, 11, 20.
  std::sort(positions.begin(), positions.end());
  setVerificationIndices(positions);
  // Answers belong to the earlier positions and words, so they are dropped with them.
  setVerificationAnswers({});

  setOperationState(positions.size() == verificationWordCount
                        ? SettingsOperationState::succeeded(
                              toStd(localized("Recovery phrase created. Save it securely before continuing.")))
                        : SettingsOperationState::failed(toStd(localized("Could not prepare recovery verification."))));
}

void OnboardingViewModel::beginRecoveryVerification() {
  // Without a phrase there is nothing to confirm, and the view stays as it is.
  if (recoveryWords_.isEmpty()) return;
  setIsVerifyingRecoveryPhrase(true);
  // Each round of verification starts with empty fields, and the message from creating or copying
  // the phrase is cleared.
  setVerificationAnswers({});
  setOperationState(SettingsOperationState::idle());
}

// Returns to the phrase but keeps the words and the positions chosen. The answers are cleared, so
// they must be typed again after the phrase has been seen.
void OnboardingViewModel::showRecoveryPhraseAgain() {
  setIsVerifyingRecoveryPhrase(false);
  setVerificationAnswers({});
  setOperationState(SettingsOperationState::idle());
}

void OnboardingViewModel::setSyncEnabled(bool enabled) {
  // While an existing tabrel is locked, the switch cannot be moved in either direction; restoring
  // or resetting the tabrel leads out of this state.
  if (cloudTabrelState_.kind() == OnboardingCloudTabrelState::Kind::recoveryRequired) return;
  // Every pass would fail for want of an address.
  if (enabled && !canEnableSync()) return;
  settings_->updateSnapshot([enabled](SettingsSnapshot& s) { s.sync.isEnabled = enabled; });
  // Turning sync on changes only the setting; creating the phrase is a separate call. Turning it
  // off goes on to discard any phrase and its verification, so turning it on again needs a new
  // one.
  if (enabled) return;
  clearRecoveryState();
  setOperationState(SettingsOperationState::idle());
}

void OnboardingViewModel::applyPrivacyPreset(PrivacyPreset preset) {
  settings_->applyPrivacyPreset(preset);
}

void OnboardingViewModel::applyPrivacyPreset(const QString& presetName) {
  // A name that matches no preset is ignored.
  if (const auto preset = fromRawValue<PrivacyPreset>(toStd(presetName))) applyPrivacyPreset(*preset);
}

void OnboardingViewModel::acceptStoreEverythingPreset() {
  // The confirmation is written before the preset is applied, as two separate settings updates.
  settings_->updateSnapshot([](SettingsSnapshot& s) { s.privacy.passwordManagerConfirmationAccepted = true; });
  settings_->applyPrivacyPreset(PrivacyPreset::storeEverything);
}

void OnboardingViewModel::dismissStatus() {
  setOperationState(SettingsOperationState::idle());
}

// ---- asynchronous operations -------------------------------------------------------

bool OnboardingViewModel::provides(OnboardingCapability capability) const {
  // False when no capabilities are installed. The operations below test this first and rely on it
  // to use capabilities_ without a null check of their own.
  return capabilities_ && capabilities_->provides(capability);
}

void OnboardingViewModel::practiceShortcut() {
  if (!provides(OnboardingCapability::practiceShortcut)) {
    setOperationState(SettingsOperationState::failed(
        toStd(localized("Shortcut practice is not connected yet. You can continue and test it later."))));
    return;
  }
  // Set before await(), because a start that throws reports its failure before await() returns.
  setOperationState(SettingsOperationState::running());
  await<bool>(
      this, [capabilities = capabilities_] { return capabilities->practiceShortcut(); },
      [this](const Outcome<bool>& outcome) {
        // A practice that could not run was not recognised.
        const bool* result = std::get_if<bool>(&outcome);
        // True only for a result that is present and true; a failed future and a plain false get
        // the same message, and the failure's own text is not shown.
        const bool recognized = result && *result;
        setShortcutPracticeSucceeded(recognized);
        setOperationState(recognized ? SettingsOperationState::succeeded(toStd(localized("Shortcut recognized.")))
                                     : SettingsOperationState::failed(toStd(localized(
                                           "Shortcut not recognized. You can change it later in Settings."))));
      });
}

// Asks for a new phrase and hands it to prepareRecoveryVerification(), which picks the words to
// confirm and sets the final status.
void OnboardingViewModel::createRecoveryPhrase() {
  if (!provides(OnboardingCapability::createRecoveryPhrase)) {
    setOperationState(SettingsOperationState::failed(
        toStd(localized("Recovery phrase setup is not connected yet. Turn sync off to continue."))));
    return;
  }
  setOperationState(SettingsOperationState::running());
  await<QStringList>(
      this, [capabilities = capabilities_] { return capabilities->createRecoveryPhrase(); },
      [this](const Outcome<QStringList>& outcome) {
        if (const auto* failure = std::get_if<QString>(&outcome)) {
          // A failed creation also drops any earlier phrase, so an old one is not left on show
          // beside the error.
          clearRecoveryState();
          setOperationState(SettingsOperationState::failed(toStd(*failure)));
          return;
        }
        const QStringList& words = std::get<QStringList>(outcome);
        // The count is checked before the phrase is stored, so a list of 23 words is reported and
        // not shown.
        if (words.size() != recoveryPhraseWordCount) {
          setOperationState(
              SettingsOperationState::failed(toStd(localized("The key service returned an invalid recovery phrase."))));
          return;
        }
        prepareRecoveryVerification(words);
      });
}

void OnboardingViewModel::copyRecoveryPhrase(const std::optional<RecoveryPhraseDestination>& destination) {
  if (recoveryWords_.isEmpty()) return;
  if (!provides(OnboardingCapability::copyRecoveryPhrase)) {
    setOperationState(
        SettingsOperationState::failed(toStd(localized("Recovery phrase copying is not connected yet."))));
    return;
  }
  // The phrase is joined now and captured by value, so the copy uses the words on show at the time
  // of the call. No running state is set; the previous status stays until the outcome arrives.
  const QString phrase = recoveryWords_.join(QLatin1Char(' '));
  await<RecoveryPhraseCopyOutcome>(
      this,
      [capabilities = capabilities_, phrase, destination] {
        return capabilities->copyRecoveryPhrase(phrase, destination);
      },
      [this, opening = destination.has_value()](const Outcome<RecoveryPhraseCopyOutcome>& outcome) {
        const auto* result = std::get_if<RecoveryPhraseCopyOutcome>(&outcome);
        // A failed or cancelled future is handled as notCopied and gets the same message.
        switch (result ? *result : RecoveryPhraseCopyOutcome::notCopied) {
          case RecoveryPhraseCopyOutcome::copied:
            setHasCopiedRecoveryPhrase(true);
            setOperationState(SettingsOperationState::succeeded(toStd(
                opening
                    ? localized(
                          "Recovery phrase copied. Paste it into a secure item in the password manager that opened.")
                    : localized("Recovery phrase copied. It will not appear in your tabrel."))));
            return;
          case RecoveryPhraseCopyOutcome::copiedWithoutOpeningDestination:
            // The phrase did reach the clipboard, so it counts as copied although the operation is
            // reported as failed. The failed state is what makes the banner appear while the
            // confirmation still blocks continuing.
            setHasCopiedRecoveryPhrase(true);
            setOperationState(SettingsOperationState::failed(
                toStd(localized("The password manager could not be opened. The recovery phrase was copied."))));
            return;
          case RecoveryPhraseCopyOutcome::notCopied:
            break;
        }
        setOperationState(SettingsOperationState::failed(
            toStd(localized("The recovery phrase could not be copied. Try again in a moment."))));
      });
}

void OnboardingViewModel::inspectCloudTabrel() {
  const auto kind = cloudTabrelState_.kind();
  // A check starts only from notChecked or unavailable. This allows a retry after a failure, while
  // a second call during a check, or after an answer, does nothing.
  if (kind != OnboardingCloudTabrelState::Kind::notChecked && kind != OnboardingCloudTabrelState::Kind::unavailable) {
    return;
  }
  if (!provides(OnboardingCapability::inspectCloudTabrel)) {
    // Without a way to check, the flow goes on as if no tabrel existed, and the gates then depend
    // on the sync switch and the phrase.
    setCloudTabrelState(OnboardingCloudTabrelState::noExistingTabrel());
    return;
  }
  // Set before await() starts: an immediate failure sets unavailable, which this line would
  // otherwise overwrite. It also blocks a second check.
  setCloudTabrelState(OnboardingCloudTabrelState::checking());
  setOperationState(SettingsOperationState::running());
  await<OnboardingCloudTabrelState>(
      this, [capabilities = capabilities_] { return capabilities->inspectCloudTabrel(); },
      [this](const Outcome<OnboardingCloudTabrelState>& outcome) {
        if (const auto* failure = std::get_if<QString>(&outcome)) {
          setCloudTabrelState(OnboardingCloudTabrelState::unavailable(*failure));
          // The user is brought to the sync step from wherever they are, as that is the step which
          // shows the block reason and where a failed check matters.
          moveToSyncStep();
          setOperationState(SettingsOperationState::failed(toStd(*failure)));
          return;
        }
        const auto& state = std::get<OnboardingCloudTabrelState>(outcome);
        setCloudTabrelState(state);
        if (state.kind() == OnboardingCloudTabrelState::Kind::recoveryRequired) {
          // An existing tabrel that must be unlocked turns sync on and moves to its step, even if
          // the answer arrives while the user is on another one.
          switchSyncOn();
          moveToSyncStep();
        }
        // The other answers leave the step and the sync switch alone; in each case the running
        // status ends.
        setOperationState(SettingsOperationState::idle());
      });
}

void OnboardingViewModel::restoreExistingCloudTabrel() {
  // Restoring makes sense only for a locked tabrel, so a second call after a successful unlock
  // does nothing.
  if (cloudTabrelState_.kind() != OnboardingCloudTabrelState::Kind::recoveryRequired ||
      !provides(OnboardingCapability::restoreCloudTabrel)) {
    return;
  }
  const QStringList words = recoveryPhraseWords(recoveryPhraseInput_);
  // An incomplete phrase is rejected here, before any call to the server; 23 or 25 words give the
  // same message.
  if (words.size() != recoveryPhraseWordCount) {
    setOperationState(SettingsOperationState::failed(toStd(localized("Enter all 24 recovery words."))));
    return;
  }
  setOperationState(SettingsOperationState::running());
  await<void>(
      this, [capabilities = capabilities_, words] { return capabilities->restoreCloudTabrel(words); },
      [this](const Outcome<Done>& outcome) {
        // Any failure gets this one message, whatever the capability reported. The typed phrase is
        // kept, so the user can correct a word and try again.
        if (std::holds_alternative<QString>(outcome)) {
          setOperationState(SettingsOperationState::failed(
              toStd(localized("This recovery phrase does not unlock the existing sync server tabrel."))));
          return;
        }
        // Once the tabrel is unlocked the typed phrase is no longer needed and is removed from the
        // model.
        setRecoveryPhraseInput(QString());
        // This state opens both canContinue() and canSkip() without any further verification,
        // since the user has just entered the whole phrase.
        setCloudTabrelState(OnboardingCloudTabrelState::existingTabrelKeyAvailable());
        switchSyncOn();
        setOperationState(SettingsOperationState::succeeded(toStd(localized("Existing sync server tabrel unlocked."))));
      });
}

// Erases the locked tabrel on the server and continues with the new phrase as if none had existed.
void OnboardingViewModel::resetExistingCloudTabrel() {
  if (cloudTabrelState_.kind() != OnboardingCloudTabrelState::Kind::recoveryRequired ||
      !provides(OnboardingCapability::resetCloudTabrel)) {
    return;
  }
  setOperationState(SettingsOperationState::running());
  await<QStringList>(
      this, [capabilities = capabilities_] { return capabilities->resetCloudTabrel(); },
      [this](const Outcome<QStringList>& outcome) {
        if (const auto* failure = std::get_if<QString>(&outcome)) {
          // The cloud state stays recoveryRequired, so both restoring and resetting remain
          // possible after a failure.
          setOperationState(SettingsOperationState::failed(toStd(*failure)));
          return;
        }
        const QStringList& words = std::get<QStringList>(outcome);
        if (words.size() != recoveryPhraseWordCount) {
          setOperationState(
              SettingsOperationState::failed(toStd(localized("The key service returned an invalid recovery phrase."))));
          return;
        }
        // With this state and sync on, the sync step now demands that the new phrase be confirmed,
        // just as for a first phrase.
        setCloudTabrelState(OnboardingCloudTabrelState::noExistingTabrel());
        switchSyncOn();
        setRecoveryPhraseInput(QString());
        // Comes last because it sets the final status, replacing the running state set above.
        prepareRecoveryVerification(words);
      });
}

}  // namespace pellary::ui
