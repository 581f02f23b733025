#include "core/automation/services_command_router.h"

#include <utility>

#include "core/automation/clip_transfer_policy.h"
#include "core/clip/clipboard_capture_pipeline.h"

namespace pellary {

ServicesCommandRouter::ServicesCommandRouter(std::shared_ptr<PellaryIntegrationServicing> service)
    : service_(std::move(service)) {}

void ServicesCommandRouter::saveInPellary(const ServiceClipboardInput& input) const {
  for (const std::string& marker : ClipboardCapturePipeline::protectedMarkerTypes()) {
    if (input.availableTypes.contains(marker)) {
      throw PellaryIntegrationError(PellaryIntegrationError::Code::protectedClipboardContent);
    }
  }
  ServiceClipboardInput kept;
  kept.availableTypes = input.availableTypes;
  for (const ClipRepresentation& representation : input.representations) {
    if (ClipTransferPolicy::safeTypes().contains(representation.uti) && (representation.data || representation.path)) {
      kept.representations.push_back(representation);
    }
  }
  if (kept.representations.empty()) throw PellaryIntegrationError(PellaryIntegrationError::Code::noSafeRepresentation);
  service_->saveServiceInput(kept);
}

}  // namespace pellary
