/*
 * Builds the values the settings start from: the retention rules per clip kind, the category rules
 * of each privacy preset, the shortcuts and a complete snapshot. The two legacyDefault values
 * serve a different end: migrateDefaults compares stored parts with them to tell an untouched part
 * from an edited one. They are put together from the same recommendedKindRules and rules() that
 * other callers use, so a change to the kind rules or to the balanced preset also changes which
 * stored documents count as untouched.
 */
#include <array>

#include "core/settings/settings_snapshot.h"

namespace pellary {
namespace {

using Category = PrivacyCategorySettingID;
using Action = PrivacyStorageAction;
using Duration = TabrelDuration;

// The balanced preset, indexed by the category's position in allCases.
constexpr std::array<Action, 12> balancedActions{
    Action::never,       Action::never,       Action::never,       Action::storeMasked,
    Action::storeMasked, Action::storeMasked, Action::storeMasked, Action::storeMasked,
    Action::store,       Action::store,       Action::store,       Action::never,
};
// The three tables are read together by position: 7 gives storeMasked, oneMonth and synced, while
// 11 gives never, never and not synced. A duration of never beside a storing action, as at
// position 8, means no time limit.
constexpr std::array<Duration, 12> balancedDurations{
    Duration::never,   Duration::never,    Duration::never, Duration::oneHour, Duration::oneHour, Duration::oneHour,
    Duration::oneWeek, Duration::oneMonth, Duration::never, Duration::never,   Duration::never,   Duration::never,
};
constexpr std::array<bool, 12> balancedSync{
    false, false, false, false, false, false, false, true, true, true, true, false,
};
// rules() indexes the tables without a bounds check, so a category added to the enumeration has to
// stop the build here. The other two tables are declared with the same length. Only the length is
// checked: reordering the categories means reordering all three tables by hand.
static_assert(EnumTraits<Category>::table.size() == balancedActions.size());

}  // namespace

// Built on the first call and then shared, one rule per kind in allCases order. Callers that store
// the list in a settings value hold their own copy.
const std::vector<ClipKindRetentionSetting>& TabrelSettingsState::recommendedKindRules() {
  static const std::vector<ClipKindRetentionSetting> rules = [] {
    std::vector<ClipKindRetentionSetting> out;
    for (SettingsClipKind kind : allCases<SettingsClipKind>()) {
      // Kinds not named below keep this value and do not expire by age; images get 30 days and
      // files 7, as seconds() counts them.
      Duration duration = Duration::never;
      if (kind == SettingsClipKind::image) duration = Duration::oneMonth;
      if (kind == SettingsClipKind::file) duration = Duration::oneWeek;
      out.push_back({.kind = kind, .isStored = true, .maximumCount = std::nullopt, .duration = duration});
    }
    return out;
  }();
  return rules;
}

// Differs from the tabrel part of defaultSnapshot in having neither an age limit nor a storage
// limit. Editing a field here changes which stored documents migrateDefaults moves to the current
// defaults.
const TabrelSettingsState& TabrelSettingsState::legacyDefault() {
  static const TabrelSettingsState legacy{
      .maximumEntries = std::nullopt,
      .defaultDuration = Duration::never,
      .maximumStorageGigabytes = std::nullopt,
      .maximumEntryMegabytes = 50,
      .kindRules = recommendedKindRules(),
      .appRules = {},
  };
  return legacy;
}

std::vector<PrivacyCategorySetting> PrivacySettingsState::rules(PrivacyPreset preset) {
  std::vector<PrivacyCategorySetting> out;
  std::size_t position = 0;
  for (Category category : allCases<Category>()) {
    PrivacyCategorySetting rule{.category = category};
    // strict and storeEverything give every category the same rule; balanced alone depends on the
    // position. The switch sets action, duration and syncEnabled in each case, so a new preset
    // must set all three as well.
    switch (preset) {
      case PrivacyPreset::strict:
        rule.action = Action::never;
        rule.duration = Duration::never;
        rule.syncEnabled = false;
        break;
      case PrivacyPreset::storeEverything:
        rule.action = Action::store;
        rule.duration = Duration::threeMonths;
        rule.syncEnabled = true;
        break;
      case PrivacyPreset::balanced:
        rule.action = balancedActions[position];
        rule.duration = balancedDurations[position];
        rule.syncEnabled = balancedSync[position];
        break;
    }
    out.push_back(rule);
    ++position;
  }
  return out;
}

// Replaces the whole list, so category rules edited one by one are lost. The other privacy fields,
// such as deniedApplications, stay as they are.
void PrivacySettingsState::apply(PrivacyPreset preset) {
  selectedPreset = preset;
  categoryRules = rules(preset);
}

const PrivacySettingsState& PrivacySettingsState::legacyDefault() {
  static const PrivacySettingsState legacy{
      .selectedPreset = PrivacyPreset::balanced,
      .categoryRules = rules(PrivacyPreset::balanced),
      .deniedApplications = {},
      .safePatternAllowlist = {},
      .startIncognitoAtLaunch = false,
      .incognitoDuration = Duration::oneHour,
      .passwordManagerConfirmationAccepted = false,
  };
  return legacy;
}

// All four combinations end in Space and differ only in their modifiers: search is shift and
// option, incognito adds command to these. A further default needs a set of modifiers not yet
// taken.
const std::vector<ShortcutSetting>& SettingsSnapshot::defaultShortcuts() {
  // ⇧ U+21E7, ⌥ U+2325, ⌘ U+2318, ⌃ U+2303.
  static const std::vector<ShortcutSetting> shortcuts{
      {.id = "search", .title = "Open search", .keyEquivalent = "\u21E7\u2325Space", .conflictDescription = {}},
      {.id = "incognito",
       .title = "Toggle incognito",
       .keyEquivalent = "\u21E7\u2325\u2318Space",
       .conflictDescription = {}},
      {.id = "older", .title = "Previous older entry", .keyEquivalent = "\u2303\u2325Space", .conflictDescription = {}},
      {.id = "newer",
       .title = "Return to newer entry",
       .keyEquivalent = "\u2303\u21E7\u2325Space",
       .conflictDescription = {}},
  };
  return shortcuts;
}

// Returned by value, so each caller may change its copy. It carries the current defaults version,
// which makes migrateDefaults leave it alone. The history is bounded by age (90 days) and by
// storage (1.0 gigabytes), not by the number of entries.
SettingsSnapshot SettingsSnapshot::defaultSnapshot() {
  return SettingsSnapshot{
      .defaultsVersion = currentDefaultsVersion,
      .general =
          {
              .launchAtLogin = false,
              .showTrayIcon = true,
              .menuEntryCount = 25,
              .windowPlacement = SearchWindowPlacement::activeScreen,
              .confirmation = ClipboardConfirmation::trayFlash,
              .theme = TabrelTheme::light,
              .rowHeight = SearchRowHeight::comfortable,
              .showClipboardPreviewInHUD = false,
          },
      .tabrel =
          {
              .maximumEntries = std::nullopt,
              .defaultDuration = Duration::threeMonths,
              .maximumStorageGigabytes = 1.0,
              .maximumEntryMegabytes = 50,
              .kindRules = TabrelSettingsState::recommendedKindRules(),
              .appRules = {},
          },
      .privacy =
          {
              .selectedPreset = PrivacyPreset::storeEverything,
              .categoryRules = PrivacySettingsState::rules(PrivacyPreset::storeEverything),
              .deniedApplications = {},
              .safePatternAllowlist = {},
              .startIncognitoAtLaunch = false,
              .incognitoDuration = Duration::oneHour,
              .passwordManagerConfirmationAccepted = true,
          },
      .sync =
          {
              .isEnabled = false,
              .keepSettingsLocal = false,
              .syncImages = true,
              .syncFiles = true,
              .lastSyncAt = std::nullopt,
              .localEntryCount = 0,
              .cloudEntryCount = std::nullopt,
              .estimatedCloudBytes = std::nullopt,
              .keyStatus = TabrelKeyStatus::unavailable,
              .devices = {},
              .serverURL = std::nullopt,
          },
      .snippets = {},
      .shortcuts = defaultShortcuts(),
      .hasCompletedOnboarding = false,
  };
}

}  // namespace pellary
