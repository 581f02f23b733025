#pragma once

#include <stdlib.h>

#include <memory>

#include "core/foundation/defaults_store.h"
#include "core/settings/settings_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app::testing {

// Settings in `folder` with onboarding done, and XDG_CONFIG_HOME pointed
// there, for a delegate that should start straight into the history.
inline std::shared_ptr<DefaultsStore> onboardedDefaults(const pellary::testing::TemporaryDirectory& folder) {
  ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
  auto defaults = DefaultsStore::shared(folder.path() / "defaults.json");
  SettingsSnapshot settings = SettingsSnapshot::defaultSnapshot();
  settings.hasCompletedOnboarding = true;
  DefaultsSettingsStore(defaults, "pellary.settings.v1").save(encodeSettingsDocument(settings));
  return defaults;
}

}  // namespace pellary::app::testing
