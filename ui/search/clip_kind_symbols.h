#pragma once

#include <QString>
#include <array>
#include <string_view>

#include "core/clip/clip_enums.h"
#include "ui/foundation/qt_text.h"

namespace pellary::ui {

// The symbol each kind of entry shows: filled in the panel's rows and
// preview, outlined in the tray's smaller menu entries (both drawn in the
// symbol resources).
struct ClipKindSymbol {
  ClipKind kind;
  std::string_view entry;
  std::string_view trayEntry;
};

inline constexpr std::array<ClipKindSymbol, 8> clipKindSymbols{{
    {ClipKind::text, "text.alignleft", "text.alignleft"},
    {ClipKind::richText, "textformat", "textformat"},
    {ClipKind::url, "link", "link"},
    {ClipKind::image, "photo.fill", "photo"},
    {ClipKind::file, "doc", "doc"},
    {ClipKind::color, "paintpalette", "paintpalette"},
    {ClipKind::code, "chevron.left.forwardslash.chevron.right", "chevron.left.forwardslash.chevron.right"},
    {ClipKind::snippet, "text.badge.plus", "text.quote"},
}};
static_assert(clipKindSymbols.size() == EnumTraits<ClipKind>::table.size(), "every kind has its symbols");

inline const ClipKindSymbol& clipKindSymbol(ClipKind kind) {
  for (const ClipKindSymbol& row : clipKindSymbols) {
    if (row.kind == kind) return row;
  }
  return clipKindSymbols.front();
}

}  // namespace pellary::ui
