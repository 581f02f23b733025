/*
 * Picks image bytes by walking the supported types rather than the representations, so a PNG
 * listed after a TIFF still wins; without bytes the result is empty.
 */
#include "ui/search/tabrel_clip_image.h"

#include <algorithm>

namespace pellary::ui {

std::optional<Bytes> TabrelClipImage::data(const ClipPayload& payload) {
  for (std::string_view type : supportedTypes) {
    const auto& representations = payload.representations;
    const auto first = std::find_if(representations.begin(), representations.end(),
                                    [&](const ClipRepresentation& r) { return r.uti == type; });
    if (first != representations.end() && first->data) return first->data;
  }
  return std::nullopt;
}

}  // namespace pellary::ui
