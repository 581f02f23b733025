#pragma once

#include <QColor>
#include <string_view>

#include "ui/foundation/export.h"

namespace pellary::ui {

// Reads "#RRGGBB" (any number of '#' at either end, an optional sign, any
// number of hex digits of which the low 24 bits count) as an opaque sRGB
// colour. Never fails: text that does not parse gives opaque black.
PELLARY_UI_EXPORT QColor colorFromHex(std::string_view text);

}  // namespace pellary::ui
