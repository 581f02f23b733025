#pragma once

#include <stdlib.h>

#include <memory>

#include "core/foundation/defaults_store.h"
#include "tests/support/temporary_directory.h"
#include "ui/settings-model/settings_store.h"

namespace pellary::app::testing {

// Settings in `folder` with onboarding done, and XDG_CONFIG_HOME pointed
// there, for a delegate that should start straight into the history.
inline std::shared_ptr<DefaultsStore> onboardedDefaults(const pellary::testing::TemporaryDirectory& folder) {
  ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
  auto defaults = DefaultsStore::shared(folder.path() / "defaults.json");
  ui::SettingsSnapshot settings = ui::SettingsSnapshot::defaultSnapshot();
  settings.hasCompletedOnboarding = true;
  ui::DefaultsSettingsStore(defaults, "pellary.settings.v1").save(ui::encodeSettingsDocument(settings));
  return defaults;
}

}  // namespace pellary::app::testing
