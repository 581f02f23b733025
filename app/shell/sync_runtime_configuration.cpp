/*
 * Converts in both directions between the sync settings and the sync engine. from() copies the
 * settings switches and the server address into a configuration, and selectionPolicy() turns that
 * into the kinds and categories left out of sync. syncPresentation() goes the other way, from the
 * engine's status to what the interface shows. None of the three keeps state, so each result
 * depends on its arguments or the configuration alone.
 */
#include "app/shell/sync_runtime_configuration.h"

#include <utility>

#include "ui/settings-model/settings_core_mapping.h"

namespace pellary::app {
namespace {

// Secrets that never leave this computer, whatever the privacy page says.
constexpr PrivacyCategory neverSynchronized[] = {
    PrivacyCategory::privateKey, PrivacyCategory::seedPhrase,
    PrivacyCategory::creditCard, PrivacyCategory::apiKey,
    PrivacyCategory::jwt,        PrivacyCategory::highEntropy,
    PrivacyCategory::bsn,        PrivacyCategory::passwordManager,
};
// Changing the list without changing this count fails the build.
static_assert(std::size(neverSynchronized) == 8);

}  // namespace

SyncRuntimeConfiguration SyncRuntimeConfiguration::from(const ui::SyncSettingsState& sync, std::string serverURL) {
  // The values are matched by position, not by name, so their order has to follow the declaration
  // of the configuration.
  return {sync.isEnabled, sync.keepSettingsLocal, sync.syncImages, sync.syncFiles, std::move(serverURL)};
}

SyncSelectionPolicy SyncRuntimeConfiguration::selectionPolicy() const {
  SyncSelectionPolicy policy;
  // A switch that is off adds an exclusion: with images off and files on, only the image kind is
  // left out.
  if (!syncImages) policy.excludedKinds.insert(ClipKind::image);
  if (!syncFiles) policy.excludedKinds.insert(ClipKind::file);
  policy.excludedCategories.insert(std::begin(neverSynchronized), std::end(neverSynchronized));
  policy.synchronizeSettings = !keepSettingsLocal;
  return policy;
}

ui::SyncRuntimePresentation syncPresentation(const TabrelSyncStatus& status, TabrelKeyStatus keyStatus) {
  ui::SyncRuntimePresentation presentation;
  switch (status.state) {
    case TabrelSyncState::stopped:
      presentation.activity = ui::SyncActivityPresentation::stopped();
      break;
    case TabrelSyncState::syncing:
      presentation.activity = ui::SyncActivityPresentation::synchronizing();
      break;
    case TabrelSyncState::idle:
      // While idle, a message wins over everything else. Without one, a sync that has never
      // finished counts as waiting, and only a known last sync gives the current state.
      if (status.message) {
        presentation.activity = ui::SyncActivityPresentation::waiting(*status.message);
      } else if (!status.lastSyncAt) {
        presentation.activity = ui::SyncActivityPresentation::waiting(syncWaitingText);
      } else {
        presentation.activity = ui::SyncActivityPresentation::current();
      }
      break;
    case TabrelSyncState::unavailable:
      presentation.activity = ui::SyncActivityPresentation::unavailable();
      break;
    case TabrelSyncState::failed:
      presentation.activity = ui::SyncActivityPresentation::failed(status.message.value_or(syncFailedText));
      break;
  }
  presentation.lastSyncAt = status.lastSyncAt;
  presentation.localEntryCount = status.localCount;
  presentation.cloudEntryCount = status.cloudCount;
  // An estimate below 1 is not passed on, so the presentation keeps its default.
  if (status.estimatedCloudBytes >= 1) presentation.estimatedCloudBytes = status.estimatedCloudBytes;
  presentation.keyStatus = keyStatus;
  return presentation;
}

}  // namespace pellary::app
