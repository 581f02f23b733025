/*
 * Keeps the sync engine's state as bytes under one key of the defaults store; both methods go
 * straight to that store, with nothing cached here.
 */
#include "core/sync/sync_state_store.h"

#include <utility>

namespace pellary {

DefaultsSyncStateStore::DefaultsSyncStateStore(std::shared_ptr<DefaultsStore> defaults, std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)) {}

std::optional<Bytes> DefaultsSyncStateStore::readState() {
  return defaults_->data(key_);
}

void DefaultsSyncStateStore::writeState(const std::optional<Bytes>& state) {
  if (state) {
    defaults_->set(key_, DefaultsValue::fromData(*state));
  } else {
    defaults_->remove(key_);
  }
}

}  // namespace pellary
