#pragma once

#include <QFont>
#include <QStringList>
#include <QStringView>
#include <array>
#include <string_view>
#include <utility>

#include "core/foundation/enum_traits.h"
#include "ui/foundation/export.h"

// A keyboard shortcut drawn as keycaps: how a stored shortcut text splits into
// keycaps and how large each size of keycap is.
namespace pellary::ui {

enum class TabrelKeycapSize { small, regular, large };

// The modifier characters that become keycaps of their own when they lead a
// piece of a shortcut: ⌘ ⇧ ⌥ ⌃ ⇪.
inline constexpr std::array<char16_t, 5> keycapModifierGlyphs{u'\u2318', u'\u21E7', u'\u2325', u'\u2303', u'\u21EA'};

PELLARY_UI_EXPORT bool isKeycapModifierGlyph(QStringView text);

// Splits a shortcut as stored ("⇧⌥Space", "⌘ ⇧ K", "⌘1…⌘9") into keycap texts,
// unchanged. Always at least one keycap: an empty or blank shortcut is one
// keycap holding the whole text.
PELLARY_UI_EXPORT QStringList keycapTexts(QStringView shortcut);

// Logical pixels.
struct TabrelKeycapMetrics {
  double fontSize;
  double cornerRadius;
  double horizontalPadding;
  double minimumSize;  // both width and height
  double rowSpacing;

  bool operator==(const TabrelKeycapMetrics&) const = default;
};

PELLARY_UI_EXPORT TabrelKeycapMetrics keycapMetrics(TabrelKeycapSize size);

// The keycap face for a size: the desktop's font, semibold. Created once per
// size; needs a QGuiApplication.
PELLARY_UI_EXPORT const QFont& keycapFont(TabrelKeycapSize size);

}  // namespace pellary::ui

namespace pellary {

template <>
struct EnumTraits<ui::TabrelKeycapSize> {
  using E = ui::TabrelKeycapSize;
  static constexpr std::array table{std::pair{E::small, std::string_view{"small"}},
                                    std::pair{E::regular, std::string_view{"regular"}},
                                    std::pair{E::large, std::string_view{"large"}}};
};

}  // namespace pellary
