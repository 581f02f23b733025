/*
 * Derives what the runtime needs from the settings: privacy rules, the default lifetime and the
 * clipboard capture policy. The functions keep no state and do not call one another; each works
 * from its arguments alone.
 */
#include "app/runtime/tabrel_runtime_settings.h"

#include <cstdint>
#include <limits>

#include "core/settings/settings_core_mapping.h"

namespace pellary::app {

std::vector<PrivacyRule> privacyRules(const PrivacySettingsState& privacy) {
  std::vector<PrivacyRule> rules;
  for (const PrivacyCategorySetting& setting : privacy.categoryRules) {
    const RetentionAction action = toCoreRetentionAction(setting.action);
    // A rule without a lifetime is still returned, with its action and sync flag.
    rules.push_back(PrivacyRule{
        .category = setting.category,
        .action = action,
        .ttl = action == RetentionAction::never ? std::nullopt : seconds(setting.duration),
        .sync = setting.syncEnabled,
    });
  }
  return rules;
}

std::optional<double> defaultExpiry(const TabrelSettingsState& tabrel) {
  return seconds(tabrel.defaultDuration);
}

ClipboardCapturePolicy capturePolicy(const SettingsSnapshot& settings, bool isPaused) {
  constexpr std::int64_t bytesPerMegabyte = 1'048'576;
  const std::int64_t megabytes = settings.tabrel.maximumEntryMegabytes;
  std::int64_t maximumByteSize = 0;
  // Dividing first keeps the product from overflowing: up to 8,796,093,022,207 megabytes are
  // multiplied, more saturate. 3 megabytes give 3,145,728 bytes; zero or less stays 0.
  if (megabytes > std::numeric_limits<std::int64_t>::max() / bytesPerMegabyte) {
    maximumByteSize = std::numeric_limits<std::int64_t>::max();
  } else if (megabytes > 0) {
    maximumByteSize = megabytes * bytesPerMegabyte;
  }
  ClipboardCapturePolicy policy;
  policy.isPaused = isPaused;
  for (const SourceAppRetentionSetting& denied : settings.privacy.deniedApplications) {
    // The entry's action and duration play no part here.
    policy.ignoredSourceBundleIDs.insert(denied.bundleIdentifier);
  }
  policy.maximumByteSize = maximumByteSize;
  return policy;
}

}  // namespace pellary::app
