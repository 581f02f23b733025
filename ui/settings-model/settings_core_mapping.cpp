/*
 * Converts clip kinds, storage actions and privacy categories between the enums of the settings
 * and those of the core, in both directions. Each pair is matched by name in a switch, so neither
 * side depends on the order or the numeric values of the other. The switches have no default
 * label, which lets a compiler warn when an enumerator is added; the return after each switch
 * serves only values outside the enum. A new enumerator needs a case in both functions of its
 * pair.
 */
#include "ui/settings-model/settings_core_mapping.h"

namespace pellary::ui {

// Every settings kind has a core kind, so this direction needs no optional.
ClipKind toCoreClipKind(SettingsClipKind kind) {
  switch (kind) {
    case SettingsClipKind::text:
      return ClipKind::text;
    case SettingsClipKind::richText:
      return ClipKind::richText;
    case SettingsClipKind::url:
      return ClipKind::url;
    case SettingsClipKind::image:
      return ClipKind::image;
    case SettingsClipKind::file:
      return ClipKind::file;
    case SettingsClipKind::color:
      return ClipKind::color;
    case SettingsClipKind::code:
      return ClipKind::code;
  }
  return ClipKind::text;
}

// Undoes toCoreClipKind for the seven shared kinds: url becomes SettingsClipKind::url and converts
// back to url. The core has one kind more than the settings, hence the optional.
std::optional<SettingsClipKind> settingsClipKind(ClipKind kind) {
  switch (kind) {
    case ClipKind::text:
      return SettingsClipKind::text;
    case ClipKind::richText:
      return SettingsClipKind::richText;
    case ClipKind::url:
      return SettingsClipKind::url;
    case ClipKind::image:
      return SettingsClipKind::image;
    case ClipKind::file:
      return SettingsClipKind::file;
    case ClipKind::color:
      return SettingsClipKind::color;
    case ClipKind::code:
      return SettingsClipKind::code;
    // Snippets have no counterpart in the settings, so a caller must handle the empty result.
    case ClipKind::snippet:
      return std::nullopt;
  }
  return std::nullopt;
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
  // A value outside the enum, such as one cast from a bad number, becomes `never` and not one of
  // the two storing actions.
  return RetentionAction::never;
}

// The reverse of toCoreRetentionAction, with the same fallback, so an unknown action cannot turn
// into a storing one on the way back.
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

// Together with settingsCategory this is one to one over twelve categories: converting there and
// back gives the category it started with.
PrivacyCategory toCorePrivacyCategory(PrivacyCategorySettingID category) {
  switch (category) {
    case PrivacyCategorySettingID::privateKey:
      return PrivacyCategory::privateKey;
    case PrivacyCategorySettingID::seedPhrase:
      return PrivacyCategory::seedPhrase;
    case PrivacyCategorySettingID::creditCard:
      return PrivacyCategory::creditCard;
    case PrivacyCategorySettingID::apiKey:
      return PrivacyCategory::apiKey;
    case PrivacyCategorySettingID::jwt:
      return PrivacyCategory::jwt;
    case PrivacyCategorySettingID::highEntropy:
      return PrivacyCategory::highEntropy;
    case PrivacyCategorySettingID::bsn:
      return PrivacyCategory::bsn;
    case PrivacyCategorySettingID::iban:
      return PrivacyCategory::iban;
    case PrivacyCategorySettingID::cryptoAddress:
      return PrivacyCategory::cryptoAddress;
    case PrivacyCategorySettingID::email:
      return PrivacyCategory::email;
    case PrivacyCategorySettingID::phone:
      return PrivacyCategory::phone;
    case PrivacyCategorySettingID::passwordManager:
      return PrivacyCategory::passwordManager;
  }
  // Reached only by a value outside the enum, which then counts as passwordManager.
  return PrivacyCategory::passwordManager;
}

PrivacyCategorySettingID settingsCategory(PrivacyCategory category) {
  switch (category) {
    case PrivacyCategory::privateKey:
      return PrivacyCategorySettingID::privateKey;
    case PrivacyCategory::seedPhrase:
      return PrivacyCategorySettingID::seedPhrase;
    case PrivacyCategory::creditCard:
      return PrivacyCategorySettingID::creditCard;
    case PrivacyCategory::apiKey:
      return PrivacyCategorySettingID::apiKey;
    case PrivacyCategory::jwt:
      return PrivacyCategorySettingID::jwt;
    case PrivacyCategory::highEntropy:
      return PrivacyCategorySettingID::highEntropy;
    case PrivacyCategory::bsn:
      return PrivacyCategorySettingID::bsn;
    case PrivacyCategory::iban:
      return PrivacyCategorySettingID::iban;
    case PrivacyCategory::cryptoAddress:
      return PrivacyCategorySettingID::cryptoAddress;
    case PrivacyCategory::email:
      return PrivacyCategorySettingID::email;
    case PrivacyCategory::phone:
      return PrivacyCategorySettingID::phone;
    case PrivacyCategory::passwordManager:
      return PrivacyCategorySettingID::passwordManager;
  }
  // The same fallback as in toCorePrivacyCategory, so both directions treat an unknown value
  // alike.
  return PrivacyCategorySettingID::passwordManager;
}

}  // namespace pellary::ui
