/*
 * Converts between the settings' enumerations and the core's: clip kinds by casting their shared
 * numeric value, storage actions by a switch over the cases. The casts rest on a compile-time
 * comparison of the two kind lists, so lists that drift apart stop the build.
 */
#include "core/settings/settings_core_mapping.h"

namespace pellary {

namespace {

// Every core kind but snippet has a settings kind under the same value, in
// the same order, and no settings kind is left over.
constexpr bool settingsKindsAreTheCoreKinds() {
  const auto& settings = EnumTraits<SettingsClipKind>::table;
  std::size_t next = 0;
  for (const auto& [kind, raw] : EnumTraits<ClipKind>::table) {
    if (kind == ClipKind::snippet) continue;
    // The size test comes first, so that a core list with more kinds fails here instead of reading
    // past the end of the table.
    if (next == settings.size() || static_cast<int>(settings[next].first) != static_cast<int>(kind)) return false;
    ++next;
  }
  return next == settings.size();
}
static_assert(settingsKindsAreTheCoreKinds(), "SettingsClipKind must list the ClipKind cases but snippet");

}  // namespace

ClipKind toCoreClipKind(SettingsClipKind kind) {
  return static_cast<ClipKind>(static_cast<int>(kind));
}

std::optional<SettingsClipKind> settingsClipKind(ClipKind kind) {
  // Must come before the cast, as no settings kind has this value.
  if (kind == ClipKind::snippet) return std::nullopt;
  return static_cast<SettingsClipKind>(static_cast<int>(kind));
}

RetentionAction toCoreRetentionAction(PrivacyStorageAction action) {
  switch (action) {
    case PrivacyStorageAction::store:
      return RetentionAction::store;
    case PrivacyStorageAction::storeMasked:
      return RetentionAction::storeMasked;
    case PrivacyStorageAction::never:
      return RetentionAction::never;
  }
  // Only a value outside the enumeration gets here; it falls back to the action that stores
  // nothing.
  return RetentionAction::never;
}

PrivacyStorageAction settingsStorageAction(RetentionAction action) {
  switch (action) {
    case RetentionAction::store:
      return PrivacyStorageAction::store;
    case RetentionAction::storeMasked:
      return PrivacyStorageAction::storeMasked;
    case RetentionAction::never:
      return PrivacyStorageAction::never;
  }
  return PrivacyStorageAction::never;
}

}  // namespace pellary
