/*
 * Looks up a callback by its SettingsCapability case, so that one caller can serve all the plain
 * actions; the reference returned points into the caller's capabilities and lives no longer than
 * they do.
 */
#include "core/settings/settings_capabilities.h"

namespace pellary {

const SettingsAction& action(const SettingsCapabilities& capabilities, SettingsCapability capability) {
  switch (capability) {
    case SettingsCapability::compressTabrel:
      return capabilities.compressTabrel;
    case SettingsCapability::exportEncryptedTabrel:
      return capabilities.exportEncryptedTabrel;
    case SettingsCapability::importEncryptedTabrel:
      return capabilities.importEncryptedTabrel;
    case SettingsCapability::deleteTabrel:
      return capabilities.deleteTabrel;
    case SettingsCapability::rebuildSync:
      return capabilities.rebuildSync;
    case SettingsCapability::showRecoveryPhrase:
      return capabilities.showRecoveryPhrase;
    case SettingsCapability::regenerateRecoveryPhrase:
      return capabilities.regenerateRecoveryPhrase;
  }
  // Reached only by a value outside the enumeration; static, because the reference must outlive
  // the call.
  static const SettingsAction none;
  return none;
}

}  // namespace pellary
