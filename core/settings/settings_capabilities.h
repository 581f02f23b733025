#pragma once

#include <exception>
#include <functional>
#include <variant>

#include "core/foundation/export.h"
#include "core/settings/settings_presentation.h"
#include "core/settings/settings_snapshot.h"

namespace pellary {

// How an asynchronous capability ends: a null pointer for success, otherwise
// the error whose what() the settings window shows as the failed status.
// Call it once, from any thread; the view model takes the outcome on the GUI
// thread.
using SettingsActionCompletion = std::function<void(std::exception_ptr error)>;
// Starts the work and returns at once; the work reports through the completion.
using SettingsAction = std::function<void(SettingsActionCompletion done)>;

using RetentionPreviewOutcome = std::variant<RetentionPreviewResult, std::exception_ptr>;
using RetentionPreviewCompletion = std::function<void(RetentionPreviewOutcome outcome)>;
// Computes what applying the settings would remove, leaving the stored data as it is.
using RetentionPreviewAction =
    std::function<void(const TabrelSettingsState& proposed, RetentionPreviewCompletion done)>;

// What the settings can make happen outside the document, installed by the
// application. An empty callback is not connected: the operation that needs
// it reports so. Every callback is called on the GUI thread and must not
// block it.
struct SettingsCapabilities {
  // Called after every save that follows a write of the document, with the
  // document as saved; synchronous.
  std::function<void(const SettingsSnapshot&)> settingsChanged;
  RetentionPreviewAction previewRetention;
  // Applies the view model's pendingTabrelSettings, which stay in place until
  // the completion has run.
  SettingsAction applyRetention;
  SettingsAction compressTabrel;
  SettingsAction exportEncryptedTabrel;
  SettingsAction importEncryptedTabrel;
  SettingsAction deleteTabrel;
  SettingsAction rebuildSync;
  SettingsAction showRecoveryPhrase;
  SettingsAction regenerateRecoveryPhrase;
};

// The capabilities that are plain actions, each named after its callback.
enum class SettingsCapability {
  compressTabrel,
  exportEncryptedTabrel,
  importEncryptedTabrel,
  deleteTabrel,
  rebuildSync,
  showRecoveryPhrase,
  regenerateRecoveryPhrase,
};

// The callback of the case; empty when not installed.
PELLARY_CORE_EXPORT const SettingsAction& action(const SettingsCapabilities& capabilities,
                                                 SettingsCapability capability);

}  // namespace pellary
