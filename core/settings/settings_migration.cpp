#include "core/settings/settings_snapshot.h"

namespace pellary {

bool SettingsSnapshot::migrateDefaults() {
  if (defaultsVersion && *defaultsVersion >= currentDefaultsVersion) return false;

  // Version 3 raised the menu count from 10 to 25; only the old default moves.
  if (general.menuEntryCount == 10) general.menuEntryCount = 25;

  // Version 2 changed the tabrel and privacy defaults. A part the user touched
  // in any field is kept whole; there is no field-by-field merge.
  if (!defaultsVersion || *defaultsVersion < 2) {
    const SettingsSnapshot current = defaultSnapshot();
    if (tabrel == TabrelSettingsState::legacyDefault()) tabrel = current.tabrel;
    if (privacy == PrivacySettingsState::legacyDefault()) privacy = current.privacy;
  }

  defaultsVersion = currentDefaultsVersion;
  return true;
}

}  // namespace pellary
