#pragma once

#include <memory>

#include "core/automation/integration_service.h"
#include "core/foundation/mutex.h"

namespace pellary::app {

// Where the D-Bus actions find the integration service: empty until the
// runtime has started, never emptied afterwards. Thread-safe.
class PellaryIntentDependencyStore {
 public:
  // The one store of the process, made on first use.
  static PellaryIntentDependencyStore& shared();

  std::shared_ptr<PellaryIntegrationServicing> service() const;
  void configure(std::shared_ptr<PellaryIntegrationServicing> service);

 private:
  mutable Mutex mutex_;
  std::shared_ptr<PellaryIntegrationServicing> service_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::app
