#pragma once

#include <optional>
#include <string>

#include "core/settings/settings_presentation.h"
#include "core/settings/settings_snapshot.h"
#include "core/store/keys/tabrel_key.h"
#include "core/sync/cloud_record.h"
#include "core/sync/sync_model.h"

namespace pellary::app {

// The sync switches a running sync stack was built for; any difference
// means the stack is taken down and built again. The server address is
// kept beside the four switches: another server is another tabrel.
struct SyncRuntimeConfiguration {
  bool isEnabled = false;
  bool keepSettingsLocal = false;
  bool syncImages = false;
  bool syncFiles = false;
  std::string serverURL;

  bool operator==(const SyncRuntimeConfiguration&) const = default;

  // The four switches from the settings, and the server the shell was given.
  static SyncRuntimeConfiguration from(const SyncSettingsState& sync, std::string serverURL);

  // What the coordinator may send: images and files as switched, never the
  // categories of secrets, settings unless they stay local.
  SyncSelectionPolicy selectionPolicy() const;
};

inline constexpr const char* syncWaitingText = "Waiting for synchronization…";
inline constexpr const char* syncFailedText = "Synchronization failed";
inline constexpr const char* noSyncServerText = "No sync server is set. Enter its address on the Sync page.";

// The Sync page's view of a coordinator status, with the key status of the moment.
SyncRuntimePresentation syncPresentation(const TabrelSyncStatus& status, TabrelKeyStatus keyStatus);

}  // namespace pellary::app
