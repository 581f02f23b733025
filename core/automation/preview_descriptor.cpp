/*
 * Picks the one content that a preview of a stored clip shows: the file for a file clip, else a
 * PNG or TIFF image, else text, and an error when none of these is there. The mask check comes
 * first, so a masked clip gives out nothing, not even its source app's name, unless the caller
 * asks to reveal it.
 */
#include "core/automation/preview_descriptor.h"

#include "core/automation/pellary_integration_error.h"
#include "core/clip/type_identifiers.h"
#include "core/foundation/url.h"

namespace pellary {
namespace {

const ClipRepresentation* firstOfType(const ClipPayload& payload, std::string_view type) {
  for (const ClipRepresentation& representation : payload.representations) {
    if (representation.uti == type) return &representation;
  }
  return nullptr;
}

}  // namespace

PreviewDescriptor PreviewDescriptorBuilder::descriptor(const ClipPayload& payload, bool revealMaskedContent) const {
  const Clip& clip = payload.clip;
  if (clip.isMasked && !revealMaskedContent) {
    throw PellaryIntegrationError(PellaryIntegrationError::Code::maskedContentRequiresReveal);
  }
  PreviewDescriptor descriptor{clip.sourceAppName.value_or(std::string(defaultTitle)), {}};

  if (clip.kind == ClipKind::file) {
    // Only the first file URL counts; a path that is not absolute names no file.
    const ClipRepresentation* file = firstOfType(payload, type_identifier::fileURL);
    // A file clip that fails these tests is not refused; it goes on to the image and text steps.
    if (file && file->path && !file->path->empty() && file->path->front() == '/' &&
        file->path->find('\0') == std::string::npos) {
      descriptor.content = PreviewContent::makeFile(url::fileUrlFromPath(*file->path));
      return descriptor;
    }
  }
  // PNG is tried first, whatever the stored order, and an image without data is passed over.
  for (const char* type : {type_identifier::png, type_identifier::tiff}) {
    const ClipRepresentation* image = firstOfType(payload, type);
    if (image && image->data) {
      descriptor.content = PreviewContent::makeData(*image->data, type);
      return descriptor;
    }
  }
  // Full text wins even when empty; the preview text stands in only when there is none.
  if (const std::optional<std::string>& text = clip.fullText ? clip.fullText : clip.previewText) {
    descriptor.content = PreviewContent::makeText(*text);
    return descriptor;
  }
  throw PellaryIntegrationError(PellaryIntegrationError::Code::unsupportedPreviewContent);
}

}  // namespace pellary
