/*
 * Keeps one salt in the keyring through the key-store interface, and turns that interface's
 * keychain failures into DeviceSaltKeychainError. load only reads and fails when there is no salt,
 * while loadOrCreate makes one if needed and then reads it back. Both pass what they read through
 * checkedSalt, so a salt of the wrong length is neither returned nor replaced.
 */
#include "app/runtime/device_salt_keychain_store.h"

#include <utility>

#include "core/foundation/mutex.h"
#include "core/store/keys/pellary_crypto_error.h"

namespace pellary::app {

namespace {

// Serialisation: one creation at a time in this process, held across the
// keyring calls. The keyring itself does not refuse a second item with the
// same attributes, and two salts would leave a database behind that no later
// start can open.
Mutex& creationMutex() {
  // A function-local static is initialized once even when threads race to it, and all stores in
  // this process share it, whatever their service and account.
  static Mutex mutex;
  return mutex;
}

}  // namespace

DeviceSaltKeychainError::DeviceSaltKeychainError(Code code, const std::string& message, std::int32_t status)
    : std::runtime_error(message), code_(code), status_(status) {}

DeviceSaltKeychainError DeviceSaltKeychainError::keychainFailure(std::int32_t status, std::string_view detail) {
  std::string message = "device salt: Secret Service failure (status " + std::to_string(status) + ")";
  if (!detail.empty()) message += ": " + std::string(detail);
  return DeviceSaltKeychainError(Code::keychainFailure, message, status);
}

DeviceSaltKeychainError DeviceSaltKeychainError::invalidStoredSalt(std::size_t storedByteCount) {
  return DeviceSaltKeychainError(Code::invalidStoredSalt,
                                 "device salt: the stored salt has " + std::to_string(storedByteCount) +
                                     " bytes instead of 32; it was left unchanged",
                                 0);
}

DeviceSaltKeychainError DeviceSaltKeychainError::missingSalt() {
  return DeviceSaltKeychainError(Code::missingSalt,
                                 "device salt: the keyring holds no salt; a new one would not open the existing data",
                                 keychain_status::notFound);
}

// Both strings are needed twice, by the key store and by the delegated constructor, so they are
// copied here and moved only there.
DeviceSaltKeychainStore::DeviceSaltKeychainStore(std::string service, std::string account)
    : DeviceSaltKeychainStore(service, account, std::make_shared<SystemTabrelKeyStore>(service, account),
                              std::make_shared<SystemSecureRandomGenerator>()) {}

DeviceSaltKeychainStore::DeviceSaltKeychainStore(std::string service, std::string account,
                                                 std::shared_ptr<TabrelKeyStoring> keychain,
                                                 std::shared_ptr<SecureRandomGenerating> random)
    : service_(std::move(service)),
      account_(std::move(account)),
      keychain_(std::move(keychain)),
      random_(std::move(random)) {}

// An absent item comes back as nothing, which callers must keep apart from a failed read: only
// absence may lead to a new salt. Crypto errors with another code pass through unchanged.
std::optional<Bytes> DeviceSaltKeychainStore::readStoredSalt() {
  try {
    return keychain_->readTabrelKey(TabrelKeyStorageLocation::local);
  } catch (const PellaryCryptoError& error) {
    if (error.code() != PellaryCryptoError::Code::keychainFailure) throw;
    throw DeviceSaltKeychainError::keychainFailure(error.status(), error.what());
  }
}

void DeviceSaltKeychainStore::addSalt(const Bytes& salt) {
  try {
    keychain_->addTabrelKey(salt, TabrelKeyStorageLocation::local);
  } catch (const PellaryCryptoError& error) {
    // Returning normally for a duplicate means that success here does not prove this salt was the
    // one stored.
    if (error.code() != PellaryCryptoError::Code::keychainFailure) throw;
    // Another process stored its salt first: that one is read back below.
    if (error.status() == keychain_status::duplicateItem) return;
    throw DeviceSaltKeychainError::keychainFailure(error.status(), error.what());
  }
}

Bytes DeviceSaltKeychainStore::checkedSalt(Bytes stored) const {
  if (stored.size() != saltByteCount) {
    // The size is taken before the wipe so that the error reports what was stored. Only this copy
    // is wiped; the keyring item is not touched.
    const std::size_t size = stored.size();
    secureZero(stored);
    throw DeviceSaltKeychainError::invalidStoredSalt(size);
  }
  return stored;
}

// For callers that already have data: a missing salt is an error here, since a fresh one could not
// open that data.
Bytes DeviceSaltKeychainStore::load() {
  std::optional<Bytes> stored = readStoredSalt();
  if (!stored) throw DeviceSaltKeychainError::missingSalt();
  return checkedSalt(std::move(*stored));
}

Bytes DeviceSaltKeychainStore::loadOrCreate() {
  MutexLock guard(creationMutex());
  // Checked under the mutex, so a thread that waited for another's creation finds that salt and
  // makes none. A stored salt of the wrong length throws here instead of being replaced.
  if (std::optional<Bytes> stored = readStoredSalt()) return checkedSalt(std::move(*stored));

  Bytes fresh = random_->bytes(saltByteCount);
  addSalt(fresh);
  // The result comes from the read-back below, not from this buffer, so it can be wiped now.
  secureZero(fresh);
  // What the keyring holds now is the salt every later start reads.
  std::optional<Bytes> stored = readStoredSalt();
  // Returning a salt that the keyring does not give back would tie new data to a value lost at
  // exit.
  if (!stored) {
    throw DeviceSaltKeychainError::keychainFailure(keychain_status::notFound,
                                                   "the new salt could not be read back from the keyring");
  }
  return checkedSalt(std::move(*stored));
}

}  // namespace pellary::app
