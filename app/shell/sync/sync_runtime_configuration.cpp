/*
 * Maps the sync settings to what a stack may send, and a coordinator status to what the Sync page
 * shows. selectionPolicy() turns switches into exclusions, while syncPresentation() joins a status
 * with a key status the caller supplies. Neither keeps state between calls.
 */
#include "app/shell/sync/sync_runtime_configuration.h"

#include <utility>

#include "core/settings/settings_core_mapping.h"

namespace pellary::app {
namespace {

// Secrets that never leave this computer, whatever the privacy page says.
constexpr PrivacyCategory neverSynchronized[] = {
    PrivacyCategory::privateKey, PrivacyCategory::seedPhrase,
    PrivacyCategory::creditCard, PrivacyCategory::apiKey,
    PrivacyCategory::jwt,        PrivacyCategory::highEntropy,
    PrivacyCategory::bsn,        PrivacyCategory::passwordManager,
};
// Adding or dropping an entry breaks the build until this count is changed too.
static_assert(std::size(neverSynchronized) == 8);

}  // namespace

SyncRuntimeConfiguration SyncRuntimeConfiguration::from(const SyncSettingsState& sync, std::string serverURL) {
  // Filled by position, so the order must follow the struct's fields: two swapped switches would
  // still compile.
  return {sync.isEnabled, sync.keepSettingsLocal, sync.syncImages, sync.syncFiles, std::move(serverURL)};
}

SyncSelectionPolicy SyncRuntimeConfiguration::selectionPolicy() const {
  SyncSelectionPolicy policy;
  if (!syncImages) policy.excludedKinds.insert(ClipKind::image);
  if (!syncFiles) policy.excludedKinds.insert(ClipKind::file);
  // Independent of the switches: with images and files both on, no kind is excluded here, yet
  // these categories still are.
  policy.excludedCategories.insert(std::begin(neverSynchronized), std::end(neverSynchronized));
  policy.synchronizeSettings = !keepSettingsLocal;
  return policy;
}

SyncRuntimePresentation syncPresentation(const TabrelSyncStatus& status, TabrelKeyStatus keyStatus) {
  SyncRuntimePresentation presentation;
  switch (status.state) {
    case TabrelSyncState::stopped:
      presentation.activity = SyncActivityPresentation::stopped();
      break;
    case TabrelSyncState::syncing:
      presentation.activity = SyncActivityPresentation::synchronizing();
      break;
    case TabrelSyncState::idle:
      // A message wins over an earlier sync: idle with both shows waiting with that message, and
      // only idle with a past sync and no message shows as current.
      if (status.message) {
        presentation.activity = SyncActivityPresentation::waiting(*status.message);
      } else if (!status.lastSyncAt) {
        presentation.activity = SyncActivityPresentation::waiting(syncWaitingText);
      } else {
        presentation.activity = SyncActivityPresentation::current();
      }
      break;
    case TabrelSyncState::unavailable:
      presentation.activity = SyncActivityPresentation::unavailable();
      break;
    case TabrelSyncState::failed:
      presentation.activity = SyncActivityPresentation::failed(status.message.value_or(syncFailedText));
      break;
  }
  presentation.lastSyncAt = status.lastSyncAt;
  presentation.localEntryCount = status.localCount;
  presentation.cloudEntryCount = status.cloudCount;
  // An estimate below 1, such as 0, leaves the field at its default.
  if (status.estimatedCloudBytes >= 1) presentation.estimatedCloudBytes = status.estimatedCloudBytes;
  presentation.keyStatus = keyStatus;
  return presentation;
}

}  // namespace pellary::app
