#pragma once

#include <QString>
#include <array>
#include <string_view>
#include <utility>

#include "core/clip/clip_enums.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/uuid.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// The filters of the search panel's footer, in bar and cycling order.
enum class TabrelTypeFilter { all, text, links, images, files, code };

// Whether the filter admits entries of the kind: snippets count as text,
// colours as images.
PELLARY_UI_EXPORT bool includes(TabrelTypeFilter filter, ClipKind kind);

enum class TabrelSelectionMove { previous, next, first, last };

// The prompt shown while a deletion waits for confirmation; every prompt has
// a fresh id.
struct TabrelDeletionConfirmation {
  Uuid id;
  QString title;
  QString message;

  bool operator==(const TabrelDeletionConfirmation&) const = default;
};

}  // namespace pellary::ui

namespace pellary {

template <>
struct EnumTraits<ui::TabrelTypeFilter> {
  using E = ui::TabrelTypeFilter;
  static constexpr std::array table{
      std::pair{E::all, std::string_view{"all"}},     std::pair{E::text, std::string_view{"text"}},
      std::pair{E::links, std::string_view{"links"}}, std::pair{E::images, std::string_view{"images"}},
      std::pair{E::files, std::string_view{"files"}}, std::pair{E::code, std::string_view{"code"}},
  };
};

}  // namespace pellary
