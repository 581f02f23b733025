/*
 * Keeps the process's integration service behind a mutex; service hands out a shared copy, so a
 * caller can go on using it after configure has put another in its place.
 */
#include "app/shell/automation/pellary_intent_dependency_store.h"

#include <utility>

namespace pellary::app {

PellaryIntentDependencyStore& PellaryIntentDependencyStore::shared() {
  static PellaryIntentDependencyStore store;
  return store;
}

std::shared_ptr<PellaryIntegrationServicing> PellaryIntentDependencyStore::service() const {
  MutexLock lock(mutex_);
  return service_;
}

void PellaryIntentDependencyStore::configure(std::shared_ptr<PellaryIntegrationServicing> service) {
  // Declared outside the locked block so that it outlives the lock.
  std::shared_ptr<PellaryIntegrationServicing> previous;
  {
    MutexLock lock(mutex_);
    previous = std::exchange(service_, std::move(service));
  }
  // The previous service is released outside the lock.
}

}  // namespace pellary::app
