#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/settings/settings_enums.h"
#include "core/settings/settings_presentation.h"
#include "ui/foundation/export.h"
#include "ui/onboarding/onboarding_capabilities.h"
#include "ui/onboarding/onboarding_types.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::ui {

// From a word count to candidate word positions (zero-based) for the user to
// type back; the model cleans whatever it answers.
using VerificationIndexProvider = std::function<QList<int>(int wordCount)>;

// The state machine behind the first-run window: the step shown, when the
// user may go on, skip or finish, and every action of the steps. It keeps no
// service: the capabilities act on the system and the settings model keeps
// what lasts (sync on or off, the privacy preset, completion).
//
// GUI thread only. No operation throws or returns a value: each outcome lands
// in the model's state, most in operationState. An asynchronous operation
// returns at once and finishes on the GUI thread when its capability's future
// does; whichever finishes last writes the status. Observed fields notify when
// they change; the gates (canSkip, canContinue, …) notify with every change of
// their inputs, the settings document included.
class PELLARY_UI_EXPORT OnboardingViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application builds the onboarding model.")
  // The step's id: 0 shortcut, 1 privacy, 2 syncAndKey, 3 coreLoop.
  Q_PROPERTY(int step READ stepId NOTIFY stepChanged)
  Q_PROPERTY(bool shortcutPracticeSucceeded READ shortcutPracticeSucceeded NOTIFY shortcutPracticeSucceededChanged)
  Q_PROPERTY(QStringList recoveryWords READ recoveryWords NOTIFY recoveryWordsChanged)
  Q_PROPERTY(QList<int> verificationIndices READ verificationIndices NOTIFY verificationIndicesChanged)
  Q_PROPERTY(bool isVerifyingRecoveryPhrase READ isVerifyingRecoveryPhrase NOTIFY isVerifyingRecoveryPhraseChanged)
  Q_PROPERTY(bool hasCopiedRecoveryPhrase READ hasCopiedRecoveryPhrase NOTIFY hasCopiedRecoveryPhraseChanged)
  // The case's name ("checking", "unavailable", …) and the message of "unavailable".
  Q_PROPERTY(QString cloudTabrelState READ cloudTabrelStateName NOTIFY cloudTabrelStateChanged)
  Q_PROPERTY(QString cloudTabrelMessage READ cloudTabrelMessage NOTIFY cloudTabrelStateChanged)
  Q_PROPERTY(QString recoveryPhraseInput READ recoveryPhraseInput WRITE setRecoveryPhraseInput NOTIFY
                 recoveryPhraseInputChanged)
  // "idle", "running", "succeeded" or "failed", and the message of the last two.
  Q_PROPERTY(QString operationStatus READ operationStatus NOTIFY operationStateChanged)
  Q_PROPERTY(QString operationMessage READ operationMessage NOTIFY operationStateChanged)
  Q_PROPERTY(pellary::ui::SettingsViewModel* settings READ settings CONSTANT)

  Q_PROPERTY(bool canMoveBack READ canMoveBack NOTIFY gatesChanged)
  Q_PROPERTY(bool isLastStep READ isLastStep NOTIFY gatesChanged)
  Q_PROPERTY(bool canSkip READ canSkip NOTIFY gatesChanged)
  Q_PROPERTY(bool canContinue READ canContinue NOTIFY gatesChanged)
  Q_PROPERTY(bool isRecoveryVerified READ isRecoveryVerified NOTIFY gatesChanged)
  // Why Continue is off on the sync step; empty when it is not.
  Q_PROPERTY(QString continueBlockReason READ continueBlockReason NOTIFY gatesChanged)
  // Whether the window shows the status banner: a failure always, any other
  // status only while no continue-blocked notice shows.
  Q_PROPERTY(bool showsStatusBanner READ showsStatusBanner NOTIFY statusBannerChanged)

  // What the steps show of the settings document.
  Q_PROPERTY(bool syncEnabled READ syncEnabled NOTIFY settingsSnapshotChanged)
  // False while no sync server is set: the switch stays off and says where to set one.
  Q_PROPERTY(bool canEnableSync READ canEnableSync NOTIFY settingsSnapshotChanged)
  Q_PROPERTY(QString searchShortcut READ searchShortcut NOTIFY searchShortcutChanged)
  // "strict", "balanced", "storeEverything", or empty for custom rules.
  Q_PROPERTY(QString selectedPreset READ selectedPresetName NOTIFY settingsSnapshotChanged)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY settingsSnapshotChanged)

 public:
  // The settings model must outlive this one. `capabilities` may be null:
  // then nothing is connected.
  OnboardingViewModel(SettingsViewModel& settings, std::shared_ptr<OnboardingCapabilities> capabilities,
                      VerificationIndexProvider verificationIndexProvider, QObject* parent = nullptr);

  OnboardingStep step() const { return step_; }
  int stepId() const { return static_cast<int>(step_); }
  bool shortcutPracticeSucceeded() const { return shortcutPracticeSucceeded_; }
  const QStringList& recoveryWords() const { return recoveryWords_; }
  const QList<int>& verificationIndices() const { return verificationIndices_; }
  bool isVerifyingRecoveryPhrase() const { return isVerifyingRecoveryPhrase_; }
  bool hasCopiedRecoveryPhrase() const { return hasCopiedRecoveryPhrase_; }
  const OnboardingCloudTabrelState& cloudTabrelState() const { return cloudTabrelState_; }
  QString cloudTabrelStateName() const { return cloudTabrelState_.name(); }
  QString cloudTabrelMessage() const { return cloudTabrelState_.message(); }
  const SettingsOperationState& operationState() const { return operationState_; }
  QString operationStatus() const;
  QString operationMessage() const;
  SettingsViewModel* settings() const { return settings_; }

  const QString& recoveryPhraseInput() const { return recoveryPhraseInput_; }
  void setRecoveryPhraseInput(const QString& input);
  // Typed answers by word position.
  const std::map<int, QString>& verificationAnswers() const { return verificationAnswers_; }
  void setVerificationAnswers(std::map<int, QString> answers);
  // Stores the text under the position, an empty text included.
  Q_INVOKABLE void setVerificationAnswer(int position, const QString& answer);
  // Empty when there is none.
  Q_INVOKABLE QString verificationAnswer(int position) const;

  bool canMoveBack() const;
  bool isLastStep() const;
  bool canSkip() const;
  bool canContinue() const;
  bool isRecoveryVerified() const;
  // Whether the answer for the position matches its word, as
  // isRecoveryVerified tests each position.
  Q_INVOKABLE bool isVerificationAnswerCorrect(int position) const;
  QString continueBlockReason() const;
  bool showsStatusBanner() const;

  bool syncEnabled() const;
  bool canEnableSync() const;
  // Empty where no key opens the search panel.
  QString searchShortcut() const;
  // The desktop changed which keys open the search panel.
  void searchShortcutKeysChanged() { Q_EMIT searchShortcutChanged(); }
  QString selectedPresetName() const;
  bool launchAtLogin() const;
  // Writes general.launchAtLogin into the document; nothing else changes.
  void setLaunchAtLogin(bool enabled);

  // Asynchronous: each returns at once.
  Q_INVOKABLE void inspectCloudTabrel();
  Q_INVOKABLE void restoreExistingCloudTabrel();
  Q_INVOKABLE void resetExistingCloudTabrel();
  Q_INVOKABLE void practiceShortcut();
  Q_INVOKABLE void createRecoveryPhrase();
  void copyRecoveryPhrase(const std::optional<RecoveryPhraseDestination>& destination);
  Q_INVOKABLE void copyRecoveryPhrase() { copyRecoveryPhrase(std::nullopt); }
  Q_INVOKABLE void copyRecoveryPhraseOpening(const QString& desktopEntryId, const QString& name) {
    copyRecoveryPhrase(RecoveryPhraseDestination{desktopEntryId, name});
  }

  Q_INVOKABLE void moveForward();
  Q_INVOKABLE void moveBack();
  Q_INVOKABLE void skip();
  Q_INVOKABLE void setSyncEnabled(bool enabled);
  Q_INVOKABLE void beginRecoveryVerification();
  Q_INVOKABLE void showRecoveryPhraseAgain();
  void applyPrivacyPreset(PrivacyPreset preset);
  // By the preset's name; an unknown name changes nothing.
  Q_INVOKABLE void applyPrivacyPreset(const QString& presetName);
  // The answer "Use preset" to the store-everything confirmation: records the
  // acceptance in the document, then applies the preset.
  Q_INVOKABLE void acceptStoreEverythingPreset();
  Q_INVOKABLE void dismissStatus();

 Q_SIGNALS:
  void stepChanged();
  void shortcutPracticeSucceededChanged();
  void recoveryWordsChanged();
  void verificationIndicesChanged();
  void isVerifyingRecoveryPhraseChanged();
  void hasCopiedRecoveryPhraseChanged();
  void cloudTabrelStateChanged();
  void recoveryPhraseInputChanged();
  void verificationAnswersChanged();
  void operationStateChanged();
  void gatesChanged();
  void statusBannerChanged();
  void settingsSnapshotChanged();
  void searchShortcutChanged();

 private:
  bool provides(OnboardingCapability capability) const;
  void finish();
  void prepareRecoveryVerification(const QStringList& words);
  void clearRecoveryState();
  void switchSyncOn();
  void moveToSyncStep();

  void setStep(OnboardingStep step);
  void setShortcutPracticeSucceeded(bool succeeded);
  void setRecoveryWords(QStringList words);
  void setVerificationIndices(QList<int> indices);
  void setIsVerifyingRecoveryPhrase(bool verifying);
  void setHasCopiedRecoveryPhrase(bool copied);
  void setCloudTabrelState(OnboardingCloudTabrelState state);
  void setOperationState(SettingsOperationState state);

  SettingsViewModel* const settings_;
  const std::shared_ptr<OnboardingCapabilities> capabilities_;
  const VerificationIndexProvider verificationIndexProvider_;

  OnboardingStep step_ = OnboardingStep::shortcut;
  bool shortcutPracticeSucceeded_ = false;
  QStringList recoveryWords_;
  QList<int> verificationIndices_;
  bool isVerifyingRecoveryPhrase_ = false;
  bool hasCopiedRecoveryPhrase_ = false;
  OnboardingCloudTabrelState cloudTabrelState_ = OnboardingCloudTabrelState::notChecked();
  QString recoveryPhraseInput_;
  std::map<int, QString> verificationAnswers_;
  SettingsOperationState operationState_ = SettingsOperationState::idle();
};

// The answer matches the word: surrounding white space and line breaks
// removed, then compared ignoring case by Unicode's locale-independent case
// folding, so that a Turkish locale still takes "INCH" for "inch".
PELLARY_UI_EXPORT bool recoveryWordMatches(const QString& answer, const QString& word);

// The typed phrase as words: split at every run of Unicode white space, no
// empty words, nothing else changed.
PELLARY_UI_EXPORT QStringList recoveryPhraseWords(const QString& input);

}  // namespace pellary::ui
