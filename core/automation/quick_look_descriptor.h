#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/clip/clip.h"
#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"

namespace pellary {

// What a preview shows: text, image bytes with their type, or a file.
struct QuickLookContent {
  enum class Kind { text, data, file };

  Kind kind = Kind::text;
  std::string text;         // text
  Bytes data;               // data
  std::string contentType;  // data: "public.png" or "public.tiff"
  std::string fileURL;      // file: "file:///…"

  static QuickLookContent makeText(std::string text) { return {Kind::text, std::move(text), {}, {}, {}}; }
  static QuickLookContent makeData(Bytes data, std::string contentType) {
    return {Kind::data, {}, std::move(data), std::move(contentType), {}};
  }
  static QuickLookContent makeFile(std::string fileURL) { return {Kind::file, {}, {}, {}, std::move(fileURL)}; }

  bool operator==(const QuickLookContent&) const = default;
};

struct QuickLookDescriptor {
  std::string title;
  QuickLookContent content;

  bool operator==(const QuickLookDescriptor&) const = default;
};

// Turns a stored clip into one piece of content for a preview.
class PELLARY_CORE_EXPORT QuickLookDescriptorBuilder {
 public:
  static constexpr std::string_view defaultTitle = "Pellary Entry";

  // Titled by the source application. A file clip shows its first file URL
  // (when that has an absolute path), else any clip its first PNG, else its
  // first TIFF, else its full or preview text. Throws
  // maskedContentRequiresReveal for a masked clip without
  // `revealMaskedContent`, unsupportedQuickLookContent when nothing is left.
  QuickLookDescriptor descriptor(const ClipPayload& payload, bool revealMaskedContent) const;
};

}  // namespace pellary

template <>
struct std::hash<pellary::QuickLookContent> {
  std::size_t operator()(const pellary::QuickLookContent& content) const noexcept {
    using Kind = pellary::QuickLookContent::Kind;
    std::size_t seed = pellary::hashFields(static_cast<int>(content.kind));
    switch (content.kind) {
      case Kind::text:
        pellary::hashField(seed, content.text);
        break;
      case Kind::data:
        pellary::hashField(seed, content.data);
        pellary::hashField(seed, content.contentType);
        break;
      case Kind::file:
        pellary::hashField(seed, content.fileURL);
        break;
    }
    return seed;
  }
};

template <>
struct std::hash<pellary::QuickLookDescriptor> {
  std::size_t operator()(const pellary::QuickLookDescriptor& descriptor) const noexcept {
    return pellary::hashFields(descriptor.title, descriptor.content);
  }
};
