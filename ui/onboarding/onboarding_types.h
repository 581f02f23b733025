// ui/onboarding: the first-run window. The model walks a new user through the
// search shortcut, a privacy preset, sync with the recovery phrase and the
// core loop; everything that touches the system goes through the application's
// OnboardingCapabilities, and every setting it changes goes into the shared
// SettingsViewModel. The QML views in qml/ only bind to the model.
#pragma once

#include <QString>
#include <optional>

#include "ui/foundation/export.h"

namespace pellary::ui {

// The steps in the order the window shows them; the value is the step's id.
enum class OnboardingStep : int { shortcut = 0, privacy = 1, syncAndKey = 2, coreLoop = 3 };

inline constexpr int onboardingStepCount = 4;

// Nothing for any number outside 0 to 3.
PELLARY_UI_EXPORT std::optional<OnboardingStep> onboardingStepFromRawValue(int rawValue);

// What is known about an encrypted tabrel on the sync server.
class PELLARY_UI_EXPORT OnboardingCloudTabrelState {
 public:
  enum class Kind {
    // The check failed; message() says why.
    unavailable,
    notChecked,
    checking,
    // Nothing to join: sync starts with a new key and phrase.
    noExistingTabrel,
    // A tabrel exists and this computer holds its key.
    existingTabrelKeyAvailable,
    // A tabrel exists and its key must be entered as the recovery phrase.
    recoveryRequired,
  };

  static OnboardingCloudTabrelState unavailable(QString message) { return {Kind::unavailable, std::move(message)}; }
  static OnboardingCloudTabrelState notChecked() { return {Kind::notChecked, {}}; }
  static OnboardingCloudTabrelState checking() { return {Kind::checking, {}}; }
  static OnboardingCloudTabrelState noExistingTabrel() { return {Kind::noExistingTabrel, {}}; }
  static OnboardingCloudTabrelState existingTabrelKeyAvailable() { return {Kind::existingTabrelKeyAvailable, {}}; }
  static OnboardingCloudTabrelState recoveryRequired() { return {Kind::recoveryRequired, {}}; }

  Kind kind() const { return kind_; }
  // The message of `unavailable`; empty for the other cases.
  const QString& message() const { return message_; }
  // "unavailable", "notChecked", … as the views name the cases.
  QString name() const;

  bool operator==(const OnboardingCloudTabrelState&) const = default;

 private:
  OnboardingCloudTabrelState(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  QString message_;
};

// An installed password manager that the phrase can be pasted into: its
// desktop-entry id ("org.keepassxc.KeePassXC") and the name a person reads.
struct RecoveryPhraseDestination {
  QString desktopEntryId;
  QString name;

  bool operator==(const RecoveryPhraseDestination&) const = default;
};

// How copying the recovery phrase ended.
enum class RecoveryPhraseCopyOutcome {
  // On the clipboard, and the password manager opened when one was asked for.
  copied,
  // On the clipboard, but the password manager could not be opened.
  copiedWithoutOpeningDestination,
  // Nothing was copied (the capture runtime is not running yet, or the
  // clipboard refused the text).
  notCopied,
};

}  // namespace pellary::ui
