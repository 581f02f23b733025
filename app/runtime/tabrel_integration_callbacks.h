#pragma once

#include <cstdint>
#include <vector>

#include "core/automation/integration_service.h"
#include "core/clip/capture_types.h"
#include "core/foundation/date.h"

// How the runtime's integration callbacks turn outside content into what the
// capture path knows.
namespace pellary::app {

// A read of the clipboard as the integration service sees it: the
// representations without their sizes, and every declared type.
ServiceClipboardInput serviceInputFromRead(const ClipboardRead& read);

// A Services input normalised like a clipboard read: the first usable
// representation of each captured type, in the capture order. A file URL
// takes a read's shape (URL text as data, the file's path as path, the
// file's size); other types need data and lose any path. Throws
// PellaryIntegrationError: protectedClipboardContent when a protected marker
// type is declared, noSafeRepresentation when nothing is kept or the kept
// representations together are larger than `maximumByteSize`.
std::vector<ClipboardRepresentationRead> keptServiceRepresentations(const ServiceClipboardInput& input,
                                                                    std::int64_t maximumByteSize);

// The capture event of kept representations: change count 0, always new
// content, hashed by the first, sized by all of them.
ClipboardCaptureEvent serviceCaptureEvent(std::vector<ClipboardRepresentationRead> kept, ClipboardSource source,
                                          Date capturedAt);

}  // namespace pellary::app
