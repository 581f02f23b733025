/*
 * Narrows a stored clip to the representations that may leave the history. The permitted types are
 * the capture pipeline's list less two file manager types, built once on first use. A masked clip
 * is refused before its contents are looked at; otherwise matching representations are copied in
 * their original order.
 */
#include "core/automation/clip_transfer_policy.h"

#include "core/automation/pellary_integration_error.h"
#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/type_identifiers.h"

namespace pellary {

const std::set<std::string>& ClipTransferPolicy::safeTypes() {
  // A file manager's form of a copy is only the clipboard's business: a drop
  // or a service takes the files themselves.
  static const std::set<std::string> types = [] {
    // The range comes from two calls, so supportedTypes() has to return the same container each
    // time.
    std::set<std::string> supported(ClipboardCapturePipeline::supportedTypes().begin(),
                                    ClipboardCapturePipeline::supportedTypes().end());
    supported.erase(type_identifier::fileManagerFiles);
    supported.erase(type_identifier::cutSelection);
    return supported;
  }();
  return types;
}

ClipTransferDescriptor ClipTransferPolicy::descriptor(const ClipPayload& payload, bool revealMaskedContent) const {
  if (payload.clip.isMasked && !revealMaskedContent) {
    throw PellaryIntegrationError(PellaryIntegrationError::Code::maskedContentRequiresReveal);
  }
  ClipTransferDescriptor descriptor{payload.clip.uuid, {}};
  for (const ClipRepresentation& representation : payload.representations) {
    if (!safeTypes().contains(representation.uti)) continue;
    // An incomplete representation is skipped without an error: an image with no data drops out
    // while the text beside it still goes.
    const bool carriesWhatItNeeds = representation.uti == type_identifier::fileURL ? representation.path.has_value()
                                                                                   : representation.data.has_value();
    if (carriesWhatItNeeds) descriptor.representations.push_back(representation);
  }
  // Also reached by a clip that had no representations, so a returned descriptor is never empty.
  if (descriptor.representations.empty()) {
    throw PellaryIntegrationError(PellaryIntegrationError::Code::noSafeRepresentation);
  }
  return descriptor;
}

}  // namespace pellary
