// core/settings: the settings as the views and the runtime see them: one
// SettingsSnapshot value with its defaults, presets, presentation texts, the
// stored document's codec and migration, and the mapping to the core's
// vocabulary. No views here; the windows bind to it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/foundation/bytes.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"
#include "core/foundation/json.h"
#include "core/foundation/uuid.h"
#include "core/settings/settings_enums.h"

// The persisted settings document: plain values only, so that it can be built,
// compared, migrated and encoded without any Qt machinery. A value-initialised
// record holds neutral values (false, 0, first case, empty); the defaults the
// product starts with come from SettingsSnapshot::defaultSnapshot().
namespace pellary {

struct GeneralSettingsState {
  bool launchAtLogin = false;
  bool showTrayIcon = false;
  std::int64_t menuEntryCount = 0;
  SearchWindowPlacement windowPlacement = SearchWindowPlacement::activeScreen;
  ClipboardConfirmation confirmation = ClipboardConfirmation::trayFlash;
  TabrelTheme theme = TabrelTheme::system;
  SearchRowHeight rowHeight = SearchRowHeight::compact;
  bool showClipboardPreviewInHUD = false;

  bool operator==(const GeneralSettingsState&) const = default;
};

// Identity: `kind`.
struct ClipKindRetentionSetting {
  SettingsClipKind kind = SettingsClipKind::text;
  bool isStored = false;
  std::optional<std::int64_t> maximumCount;
  TabrelDuration duration = TabrelDuration::oneHour;

  bool operator==(const ClipKindRetentionSetting&) const = default;
};

// Identity: `bundleIdentifier`. Serves per-application rules and ignored applications.
struct SourceAppRetentionSetting {
  std::string bundleIdentifier;
  std::string appName;
  PrivacyStorageAction action = PrivacyStorageAction::store;
  TabrelDuration duration = TabrelDuration::oneHour;

  bool operator==(const SourceAppRetentionSetting&) const = default;
};

struct PELLARY_CORE_EXPORT TabrelSettingsState {
  std::optional<std::int64_t> maximumEntries;
  TabrelDuration defaultDuration = TabrelDuration::oneHour;
  std::optional<double> maximumStorageGigabytes;
  std::int64_t maximumEntryMegabytes = 0;
  std::vector<ClipKindRetentionSetting> kindRules;
  std::vector<SourceAppRetentionSetting> appRules;

  bool operator==(const TabrelSettingsState&) const = default;

  // One stored rule per kind; only images (one month) and files (one week) expire.
  static const std::vector<ClipKindRetentionSetting>& recommendedKindRules();
  // The defaults of defaults version 1, kept for the migration only.
  static const TabrelSettingsState& legacyDefault();
};

// Identity: `category`.
struct PrivacyCategorySetting {
  PrivacyCategorySettingID category = PrivacyCategorySettingID::privateKey;
  PrivacyStorageAction action = PrivacyStorageAction::store;
  TabrelDuration duration = TabrelDuration::oneHour;
  bool syncEnabled = false;

  bool operator==(const PrivacyCategorySetting&) const = default;
};

struct PELLARY_CORE_EXPORT PrivacySettingsState {
  std::optional<PrivacyPreset> selectedPreset;
  std::vector<PrivacyCategorySetting> categoryRules;
  std::vector<SourceAppRetentionSetting> deniedApplications;
  std::vector<std::string> safePatternAllowlist;
  bool startIncognitoAtLaunch = false;
  TabrelDuration incognitoDuration = TabrelDuration::oneHour;
  bool passwordManagerConfirmationAccepted = false;

  bool operator==(const PrivacySettingsState&) const = default;

  // Twelve rules, one per category in the order of PrivacyCategorySettingID.
  static std::vector<PrivacyCategorySetting> rules(PrivacyPreset preset);
  // Selects the preset and replaces the category rules; every other field stays.
  void apply(PrivacyPreset preset);
  // The defaults of defaults version 1, kept for the migration only.
  static const PrivacySettingsState& legacyDefault();
};

// Identity: `id`.
struct SyncedDevice {
  Uuid id;
  std::string name;
  std::optional<Date> lastSeenAt;

  bool operator==(const SyncedDevice&) const = default;
};

struct SyncSettingsState {
  bool isEnabled = false;
  bool keepSettingsLocal = false;
  bool syncImages = false;
  bool syncFiles = false;
  std::optional<Date> lastSyncAt;
  std::int64_t localEntryCount = 0;
  std::optional<std::int64_t> cloudEntryCount;
  std::optional<std::int64_t> estimatedCloudBytes;
  TabrelKeyStatus keyStatus = TabrelKeyStatus::unavailable;
  std::vector<SyncedDevice> devices;
  // The sync server's base address as the user gave it; absent until one is
  // saved. Specific to this computer: never part of what sync sends. The
  // login for it lives in the Secret Service, never here.
  std::optional<std::string> serverURL;

  bool operator==(const SyncSettingsState&) const = default;
};

// Identity: `id`. `folder` is empty for a snippet in no folder.
struct SnippetSetting {
  Uuid id;
  std::string title;
  std::string body;
  std::string folder;

  bool operator==(const SnippetSetting&) const = default;
};

// Identity: `id` ("search", "incognito", "older", "newer" by default). Editing
// the label changes what is shown, not the hotkey bound.
struct ShortcutSetting {
  std::string id;
  std::string title;
  std::string keyEquivalent;
  std::optional<std::string> conflictDescription;

  bool operator==(const ShortcutSetting&) const = default;
};

struct PELLARY_CORE_EXPORT SettingsSnapshot {
  std::optional<std::int64_t> defaultsVersion;
  GeneralSettingsState general;
  TabrelSettingsState tabrel;
  PrivacySettingsState privacy;
  SyncSettingsState sync;
  std::vector<SnippetSetting> snippets;
  std::vector<ShortcutSetting> shortcuts;
  bool hasCompletedOnboarding = false;

  bool operator==(const SettingsSnapshot&) const = default;

  static constexpr std::int64_t currentDefaultsVersion = 3;

  // A new default document; every call gives an equal value.
  static SettingsSnapshot defaultSnapshot();
  static const std::vector<ShortcutSetting>& defaultShortcuts();

  // Brings a freshly decoded document up to the current defaults, keeping every
  // part the user changed. True when the document changed and must be saved.
  bool migrateDefaults();
};

// The stored bytes could not be read as a settings document (not JSON, a
// missing or mistyped key, an unknown raw value). Distinct from every other
// failure so that the caller can set the unreadable bytes aside before the
// first overwrite. The message names the key path, never a value.
class PELLARY_CORE_EXPORT SettingsDocumentUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A document that cannot be written (a storage limit that is not a finite
// number, text that is not UTF-8).
class PELLARY_CORE_EXPORT SettingsEncodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored form: compact UTF-8 JSON, dates as seconds since 2001-01-01.
PELLARY_CORE_EXPORT Bytes encodeSettingsDocument(const SettingsSnapshot& snapshot);
// Reads the whole document or nothing: throws SettingsDocumentUnreadable.
PELLARY_CORE_EXPORT SettingsSnapshot decodeSettingsDocument(const Bytes& bytes);

// JSON forms of the document's records; keys are the field names.
template <>
struct JsonCodec<GeneralSettingsState> {
  static Json encode(const GeneralSettingsState&, const JsonCoding&);
  static GeneralSettingsState decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<ClipKindRetentionSetting> {
  static Json encode(const ClipKindRetentionSetting&, const JsonCoding&);
  static ClipKindRetentionSetting decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<SourceAppRetentionSetting> {
  static Json encode(const SourceAppRetentionSetting&, const JsonCoding&);
  static SourceAppRetentionSetting decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<TabrelSettingsState> {
  static Json encode(const TabrelSettingsState&, const JsonCoding&);
  static TabrelSettingsState decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<PrivacyCategorySetting> {
  static Json encode(const PrivacyCategorySetting&, const JsonCoding&);
  static PrivacyCategorySetting decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<PrivacySettingsState> {
  static Json encode(const PrivacySettingsState&, const JsonCoding&);
  static PrivacySettingsState decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<SyncedDevice> {
  static Json encode(const SyncedDevice&, const JsonCoding&);
  static SyncedDevice decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<SyncSettingsState> {
  static Json encode(const SyncSettingsState&, const JsonCoding&);
  static SyncSettingsState decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<SnippetSetting> {
  static Json encode(const SnippetSetting&, const JsonCoding&);
  static SnippetSetting decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<ShortcutSetting> {
  static Json encode(const ShortcutSetting&, const JsonCoding&);
  static ShortcutSetting decode(const Json&, const JsonCoding&);
};
template <>
struct JsonCodec<SettingsSnapshot> {
  static Json encode(const SettingsSnapshot&, const JsonCoding&);
  static SettingsSnapshot decode(const Json&, const JsonCoding&);
};

}  // namespace pellary

template <>
struct std::hash<pellary::GeneralSettingsState> {
  std::size_t operator()(const pellary::GeneralSettingsState& s) const noexcept {
    return pellary::hashFields(s.launchAtLogin, s.showTrayIcon, s.menuEntryCount, s.windowPlacement, s.confirmation,
                               s.theme, s.rowHeight, s.showClipboardPreviewInHUD);
  }
};
template <>
struct std::hash<pellary::ClipKindRetentionSetting> {
  std::size_t operator()(const pellary::ClipKindRetentionSetting& s) const noexcept {
    return pellary::hashFields(s.kind, s.isStored, s.maximumCount, s.duration);
  }
};
template <>
struct std::hash<pellary::SourceAppRetentionSetting> {
  std::size_t operator()(const pellary::SourceAppRetentionSetting& s) const noexcept {
    return pellary::hashFields(s.bundleIdentifier, s.appName, s.action, s.duration);
  }
};
template <>
struct std::hash<pellary::TabrelSettingsState> {
  std::size_t operator()(const pellary::TabrelSettingsState& s) const noexcept {
    return pellary::hashFields(s.maximumEntries, s.defaultDuration, s.maximumStorageGigabytes, s.maximumEntryMegabytes,
                               s.kindRules, s.appRules);
  }
};
template <>
struct std::hash<pellary::PrivacyCategorySetting> {
  std::size_t operator()(const pellary::PrivacyCategorySetting& s) const noexcept {
    return pellary::hashFields(s.category, s.action, s.duration, s.syncEnabled);
  }
};
template <>
struct std::hash<pellary::PrivacySettingsState> {
  std::size_t operator()(const pellary::PrivacySettingsState& s) const noexcept {
    return pellary::hashFields(s.selectedPreset, s.categoryRules, s.deniedApplications, s.safePatternAllowlist,
                               s.startIncognitoAtLaunch, s.incognitoDuration, s.passwordManagerConfirmationAccepted);
  }
};
template <>
struct std::hash<pellary::SyncedDevice> {
  std::size_t operator()(const pellary::SyncedDevice& s) const noexcept {
    return pellary::hashFields(s.id, s.name, s.lastSeenAt);
  }
};
template <>
struct std::hash<pellary::SyncSettingsState> {
  std::size_t operator()(const pellary::SyncSettingsState& s) const noexcept {
    return pellary::hashFields(s.isEnabled, s.keepSettingsLocal, s.syncImages, s.syncFiles, s.lastSyncAt,
                               s.localEntryCount, s.cloudEntryCount, s.estimatedCloudBytes, s.keyStatus, s.devices,
                               s.serverURL);
  }
};
template <>
struct std::hash<pellary::SnippetSetting> {
  std::size_t operator()(const pellary::SnippetSetting& s) const noexcept {
    return pellary::hashFields(s.id, s.title, s.body, s.folder);
  }
};
template <>
struct std::hash<pellary::ShortcutSetting> {
  std::size_t operator()(const pellary::ShortcutSetting& s) const noexcept {
    return pellary::hashFields(s.id, s.title, s.keyEquivalent, s.conflictDescription);
  }
};
template <>
struct std::hash<pellary::SettingsSnapshot> {
  std::size_t operator()(const pellary::SettingsSnapshot& s) const noexcept {
    return pellary::hashFields(s.defaultsVersion, s.general, s.tabrel, s.privacy, s.sync, s.snippets, s.shortcuts,
                               s.hasCompletedOnboarding);
  }
};
