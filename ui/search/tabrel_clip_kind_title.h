#pragma once

#include <QString>

#include "core/clip/clip_enums.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// The name a person reads for a kind of entry.
struct PELLARY_UI_EXPORT TabrelClipKindTitle {
  // In the current locale; the English text when there is no translation.
  static QString localized(ClipKind kind);
};

}  // namespace pellary::ui
