/*
 * Keeps up to two keys in memory, one per storage location, behind one mutex. Read, write, add and
 * delete first ask checkFailure whether the configured failure applies, then lock and work on the
 * chosen slot, so a simulated failure throws before any key is touched.
 */
#include "core/qa/in_memory_tabrel_key_store.h"

#include <utility>

#include "core/store/keys/pellary_crypto_error.h"

namespace pellary {

QATabrelKeyStoreError::QATabrelKeyStoreError(QATabrelKeyStoreFailure failure)
    : std::runtime_error(failure == QATabrelKeyStoreFailure::allStorageUnavailable
                             ? "in-memory key store: all storage unavailable"
                             : "in-memory key store: synchronizable storage unavailable"),
      failure_(failure) {}

QAInMemoryTabrelKeyStore::QAInMemoryTabrelKeyStore(std::optional<Bytes> synchronizable, std::optional<Bytes> local,
                                                   std::optional<QATabrelKeyStoreFailure> failure)
    : synchronizable_(std::move(synchronizable)), local_(std::move(local)), failure_(failure) {}

void QAInMemoryTabrelKeyStore::checkFailure(TabrelKeyStorageLocation location) const {
  // Without a configured failure both comparisons are false, so failure_ is dereferenced only when
  // it holds a value. It is const, which is why this check needs no lock.
  if (failure_ == QATabrelKeyStoreFailure::allStorageUnavailable) throw QATabrelKeyStoreError(*failure_);
  if (failure_ == QATabrelKeyStoreFailure::synchronizableUnavailable &&
      location == TabrelKeyStorageLocation::synchronizable) {
    throw QATabrelKeyStoreError(*failure_);
  }
}

// Returns a reference into guarded state, so the caller must hold mutex_ for as long as it uses
// the result.
std::optional<Bytes>& QAInMemoryTabrelKeyStore::slot(TabrelKeyStorageLocation location) {
  return location == TabrelKeyStorageLocation::synchronizable ? synchronizable_ : local_;
}

std::optional<Bytes> QAInMemoryTabrelKeyStore::readTabrelKey(TabrelKeyStorageLocation location) {
  checkFailure(location);
  MutexLock guard(mutex_);
  return slot(location);
}

void QAInMemoryTabrelKeyStore::writeTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) {
  checkFailure(location);
  MutexLock guard(mutex_);
  slot(location) = key;
}

void QAInMemoryTabrelKeyStore::addTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) {
  checkFailure(location);
  MutexLock guard(mutex_);
  auto& target = slot(location);
  // The test and the store happen under one lock, so of two concurrent adds to an empty slot only
  // one succeeds. A stored key of zero bytes still counts as occupied.
  if (target) throw PellaryCryptoError::keyringFailure(keyring_status::duplicateItem, "a key item already exists");
  target = key;
}

void QAInMemoryTabrelKeyStore::deleteTabrelKey(TabrelKeyStorageLocation location) {
  checkFailure(location);
  MutexLock guard(mutex_);
  // Deleting from an empty slot does nothing and raises no error.
  slot(location).reset();
}

void QAInMemoryTabrelKeyStore::clearAll() {
  MutexLock guard(mutex_);
  synchronizable_.reset();
  local_.reset();
}

std::optional<Bytes> QAInMemoryTabrelKeyStore::value(TabrelKeyStorageLocation location) {
  MutexLock guard(mutex_);
  return slot(location);
}

}  // namespace pellary
