#include "core/settings/settings_core_mapping.h"

namespace pellary {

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
