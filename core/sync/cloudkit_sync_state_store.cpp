/*
 * Keeps one optional blob of bytes under a single key of a defaults store.
 */
#include "core/sync/cloudkit_sync_state_store.h"

#include <utility>

namespace pellary {

UserDefaultsCloudKitSyncStateStore::UserDefaultsCloudKitSyncStateStore(std::shared_ptr<DefaultsStore> defaults,
                                                                       std::string key)
    : defaults_(std::move(defaults)), key_(std::move(key)) {}

std::optional<Bytes> UserDefaultsCloudKitSyncStateStore::readState() {
  return defaults_->data(key_);
}

// An empty but present Bytes still counts as a state and is stored; only nullopt removes the key.
void UserDefaultsCloudKitSyncStateStore::writeState(const std::optional<Bytes>& state) {
  if (state) {
    defaults_->set(key_, DefaultsValue::fromData(*state));
  } else {
    defaults_->remove(key_);
  }
}

}  // namespace pellary
