#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/clip/clip.h"
#include "core/foundation/bytes.h"
#include "core/foundation/export.h"

namespace pellary {

// What a preview shows: text, image bytes with their type, or a file.
struct PreviewContent {
  enum class Kind { text, data, file };

  Kind kind = Kind::text;
  std::string text;         // text
  Bytes data;               // data
  std::string contentType;  // data: "public.png" or "public.tiff"
  std::string fileURL;      // file: "file:///…"

  static PreviewContent makeText(std::string text) { return {Kind::text, std::move(text), {}, {}, {}}; }
  static PreviewContent makeData(Bytes data, std::string contentType) {
    return {Kind::data, {}, std::move(data), std::move(contentType), {}};
  }
  static PreviewContent makeFile(std::string fileURL) { return {Kind::file, {}, {}, {}, std::move(fileURL)}; }

  bool operator==(const PreviewContent&) const = default;
};

struct PreviewDescriptor {
  std::string title;
  PreviewContent content;

  bool operator==(const PreviewDescriptor&) const = default;
};

// Turns a stored clip into one piece of content for a preview.
class PELLARY_CORE_EXPORT PreviewDescriptorBuilder {
 public:
  static constexpr std::string_view defaultTitle = "Pellary Entry";

  // Titled by the source application. A file clip shows its first file URL
  // (when that has an absolute path), else any clip its first PNG, else its
  // first TIFF, else its full or preview text. Throws
  // maskedContentRequiresReveal for a masked clip without
  // `revealMaskedContent`, unsupportedPreviewContent when nothing is left.
  PreviewDescriptor descriptor(const ClipPayload& payload, bool revealMaskedContent) const;
};

}  // namespace pellary
