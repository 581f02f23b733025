#include "app/runtime/tabrel_runtime_settings.h"

#include <cstdint>
#include <limits>

#include "ui/settings-model/settings_core_mapping.h"

namespace pellary::app {

std::vector<PrivacyRule> privacyRules(const ui::PrivacySettingsState& privacy) {
  std::vector<PrivacyRule> rules;
  for (const ui::PrivacyCategorySetting& setting : privacy.categoryRules) {
    const RetentionAction action = ui::toCoreRetentionAction(setting.action);
    rules.push_back(PrivacyRule{
        .category = setting.category,
        .action = action,
        .ttl = action == RetentionAction::never ? std::nullopt : ui::seconds(setting.duration),
        .sync = setting.syncEnabled,
    });
  }
  return rules;
}

std::optional<double> defaultExpiry(const ui::TabrelSettingsState& tabrel) {
  return ui::seconds(tabrel.defaultDuration);
}

ClipboardCapturePolicy capturePolicy(const ui::SettingsSnapshot& settings, bool isPaused) {
  constexpr std::int64_t bytesPerMegabyte = 1'048'576;
  const std::int64_t megabytes = settings.tabrel.maximumEntryMegabytes;
  std::int64_t maximumByteSize = 0;
  if (megabytes > std::numeric_limits<std::int64_t>::max() / bytesPerMegabyte) {
    maximumByteSize = std::numeric_limits<std::int64_t>::max();
  } else if (megabytes > 0) {
    maximumByteSize = megabytes * bytesPerMegabyte;
  }
  ClipboardCapturePolicy policy;
  policy.isPaused = isPaused;
  for (const ui::SourceAppRetentionSetting& denied : settings.privacy.deniedApplications) {
    policy.ignoredSourceBundleIDs.insert(denied.bundleIdentifier);
  }
  policy.maximumByteSize = maximumByteSize;
  return policy;
}

}  // namespace pellary::app
