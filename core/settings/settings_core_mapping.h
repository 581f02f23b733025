#pragma once

#include <optional>

#include "core/clip/clip_enums.h"
#include "core/clip/privacy_model.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/export.h"
#include "core/settings/settings_enums.h"

// These settings enumerations correspond to core enumerations case by case,
// but some raw values differ ("richText"/"richtext", "storeMasked"/"store_masked"):
// convert by case, never by raw string.
namespace pellary {

PELLARY_CORE_EXPORT ClipKind toCoreClipKind(SettingsClipKind kind);
// No settings kind for snippets.
PELLARY_CORE_EXPORT std::optional<SettingsClipKind> settingsClipKind(ClipKind kind);

PELLARY_CORE_EXPORT RetentionAction toCoreRetentionAction(PrivacyStorageAction action);
PELLARY_CORE_EXPORT PrivacyStorageAction settingsStorageAction(RetentionAction action);

}  // namespace pellary
