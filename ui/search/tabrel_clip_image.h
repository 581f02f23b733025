#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/clip/clip.h"
#include "core/clip/type_identifiers.h"
#include "core/foundation/bytes.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// The image bytes of a stored entry, for previews.
struct PELLARY_UI_EXPORT TabrelClipImage {
  // In order of preference.
  static constexpr std::array<std::string_view, 2> supportedTypes{type_identifier::png, type_identifier::tiff};

  // The inline bytes of the first representation of the first supported
  // type that has one with bytes; only the first representation of each
  // type counts. Never reads a blob file: the payload must carry its bytes.
  static std::optional<Bytes> data(const ClipPayload& payload);
};

}  // namespace pellary::ui
