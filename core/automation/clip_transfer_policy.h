#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/export.h"
#include "core/foundation/uuid.h"

namespace pellary {

// A stored clip's identity with the representations that may leave the history.
struct ClipTransferDescriptor {
  Uuid clipUUID;
  std::vector<ClipRepresentation> representations;

  bool operator==(const ClipTransferDescriptor&) const = default;
};

// Which representation types may cross the history's boundary, in and out.
class PELLARY_CORE_EXPORT ClipTransferPolicy {
 public:
  // The seven types the capture pipeline reads.
  static const std::set<std::string>& safeTypes();

  // The clip's representations of safe types that carry what their type
  // needs: a path for "public.file-url", data for every other type. Throws
  // maskedContentRequiresReveal for a masked clip without `revealMaskedContent`
  // (before anything else), noSafeRepresentation when nothing is left.
  ClipTransferDescriptor descriptor(const ClipPayload& payload, bool revealMaskedContent) const;
};

}  // namespace pellary
