#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>
#include <optional>

#include "ui/foundation/export.h"
#include "ui/onboarding/onboarding_types.h"

namespace pellary::ui {

enum class OnboardingCapability {
  practiceShortcut,
  createRecoveryPhrase,
  copyRecoveryPhrase,
  inspectCloudTabrel,
  restoreCloudTabrel,
  resetCloudTabrel,
};

// What onboarding can make happen outside the settings document, installed by
// the application. The model calls these on the GUI thread; each returns at
// once with a future that the work completes, from any thread. A future that
// fails carries the exception whose what() the window shows; a cancelled one
// counts as failed. The model calls only what provides() admits: a capability
// the application has not connected yet is reported as such, never called.
class PELLARY_UI_EXPORT OnboardingCapabilities {
 public:
  virtual ~OnboardingCapabilities() = default;

  // True unless the application has not connected `capability` yet.
  virtual bool provides(OnboardingCapability capability) const;
  // Whether a sync server address is set; sync cannot be turned on without one.
  virtual bool hasSyncServer() const;
  // The keys that open the search panel on this desktop, given the stored
  // shortcut: the stored one, the desktop's own words for the key it
  // assigned, or empty where no key does (the command does).
  virtual QString searchShortcutKeys(const QString& storedShortcut) const;

  // Opens or closes the search panel as the search shortcut does; true when
  // that could run.
  virtual QFuture<bool> practiceShortcut() = 0;
  // Creates the tabrel key for sync; its recovery phrase, 24 words in order.
  virtual QFuture<QStringList> createRecoveryPhrase() = 0;
  // Puts the phrase on the clipboard without it entering the tabrel, then
  // opens the destination when one is given.
  virtual QFuture<RecoveryPhraseCopyOutcome> copyRecoveryPhrase(
      const QString& phrase, const std::optional<RecoveryPhraseDestination>& destination) = 0;
  // Looks for an encrypted tabrel on the sync server.
  virtual QFuture<OnboardingCloudTabrelState> inspectCloudTabrel() = 0;
  // Unlocks the existing tabrel on the sync server with the 24 words; fails
  // when they do not unlock it.
  virtual QFuture<void> restoreCloudTabrel(const QStringList& words) = 0;
  // Erases the existing tabrel on the sync server, creates a new key and
  // returns its 24-word phrase.
  virtual QFuture<QStringList> resetCloudTabrel() = 0;
};

}  // namespace pellary::ui
