#pragma once

#include <memory>

#include "core/automation/integration_service.h"
#include "core/foundation/export.h"

namespace pellary {

// Takes what another application hands over to be kept in the history:
// refuses protected content, drops what cannot be kept and passes the rest
// to the integration service.
class PELLARY_CORE_EXPORT ServicesCommandRouter {
 public:
  explicit ServicesCommandRouter(std::shared_ptr<PellaryIntegrationServicing> service);

  // Throws protectedClipboardContent when a protected marker type is
  // declared (with or without data), noSafeRepresentation when no
  // representation of a safe type carries data or a path, else the
  // service's error. Kept representations stay in their order.
  void saveInPellary(const ServiceClipboardInput& input) const;

 private:
  std::shared_ptr<PellaryIntegrationServicing> service_;
};

}  // namespace pellary
