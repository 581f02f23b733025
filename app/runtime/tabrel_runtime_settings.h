#pragma once

#include <optional>
#include <vector>

#include "core/clip/capture_types.h"
#include "core/clip/privacy_model.h"
#include "core/settings/settings_snapshot.h"

// What the runtime takes from the settings document.
namespace pellary::app {

// One rule per category setting, in the settings' order; no lifetime when the
// action is never or the duration is never.
std::vector<PrivacyRule> privacyRules(const PrivacySettingsState& privacy);

// The default lifetime of new entries; nothing for never.
std::optional<double> defaultExpiry(const TabrelSettingsState& tabrel);

// Denied applications are ignored sources; the largest entry (in megabytes of
// 2^20 bytes) is the maximum capture size.
ClipboardCapturePolicy capturePolicy(const SettingsSnapshot& settings, bool isPaused);

}  // namespace pellary::app
