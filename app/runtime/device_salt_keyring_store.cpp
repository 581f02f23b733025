/*
 * Reads a device salt from the keyring, or creates it there on first use, and reports keyring
 * failures as DeviceSaltKeyringError. Creation runs as check, generate, add and read back under
 * one process-wide mutex, and the value read back is the one returned. A stored salt with an
 * unexpected length stops both load and loadOrCreate with an error.
 */
#include "app/runtime/device_salt_keyring_store.h"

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
  // Shared by all instances of this store, because two objects may address the same keyring item;
  // a mutex per object would not keep them apart.
  static Mutex mutex;
  return mutex;
}

}  // namespace

DeviceSaltKeyringError::DeviceSaltKeyringError(Code code, const std::string& message, std::int32_t status)
    : std::runtime_error(message), code_(code), status_(status) {}

DeviceSaltKeyringError DeviceSaltKeyringError::keyringFailure(std::int32_t status, std::string_view detail) {
  std::string message = "device salt: Secret Service failure (status " + std::to_string(status) + ")";
  if (!detail.empty()) message += ": " + std::string(detail);
  return DeviceSaltKeyringError(Code::keyringFailure, message, status);
}

DeviceSaltKeyringError DeviceSaltKeyringError::invalidStoredSalt(std::size_t storedByteCount) {
  return DeviceSaltKeyringError(Code::invalidStoredSalt,
                                "device salt: the stored salt has " + std::to_string(storedByteCount) +
                                    " bytes instead of 32; it was left unchanged",
                                0);
}

DeviceSaltKeyringError DeviceSaltKeyringError::missingSalt() {
  return DeviceSaltKeyringError(Code::missingSalt,
                                "device salt: the keyring holds no salt; a new one would not open the existing data",
                                keyring_status::notFound);
}

// Builds the real key store and random generator; the other constructor accepts replacements for
// both. The strings are copied, not moved, as each is used twice in this call.
DeviceSaltKeyringStore::DeviceSaltKeyringStore(std::string service, std::string account)
    : DeviceSaltKeyringStore(service, account, std::make_shared<SystemTabrelKeyStore>(service, account),
                             std::make_shared<SystemSecureRandomGenerator>()) {}

DeviceSaltKeyringStore::DeviceSaltKeyringStore(std::string service, std::string account,
                                               std::shared_ptr<TabrelKeyStoring> keyring,
                                               std::shared_ptr<SecureRandomGenerating> random)
    : service_(std::move(service)),
      account_(std::move(account)),
      keyring_(std::move(keyring)),
      random_(std::move(random)) {}

// Nothing means the keyring answered and has no such item. A keyring failure throws instead,
// keeping its status, so that an unreadable keyring is not mistaken for an empty one.
std::optional<Bytes> DeviceSaltKeyringStore::readStoredSalt() {
  try {
    return keyring_->readTabrelKey(TabrelKeyStorageLocation::local);
  } catch (const PellaryCryptoError& error) {
    if (error.code() != PellaryCryptoError::Code::keyringFailure) throw;
    throw DeviceSaltKeyringError::keyringFailure(error.status(), error.what());
  }
}

void DeviceSaltKeyringStore::addSalt(const Bytes& salt) {
  try {
    keyring_->addTabrelKey(salt, TabrelKeyStorageLocation::local);
  } catch (const PellaryCryptoError& error) {
    // The order matters: the status is looked at only for keyring failures, and a duplicate is
    // accepted before the rest are translated and thrown.
    if (error.code() != PellaryCryptoError::Code::keyringFailure) throw;
    // Another process stored its salt first: that one is read back below.
    if (error.status() == keyring_status::duplicateItem) return;
    throw DeviceSaltKeyringError::keyringFailure(error.status(), error.what());
  }
}

Bytes DeviceSaltKeyringStore::checkedSalt(Bytes stored) const {
  // A 16-byte item, for example, ends in an error that names 16 bytes: the local copy is wiped and
  // the stored item stays as it is.
  if (stored.size() != saltByteCount) {
    const std::size_t size = stored.size();
    secureZero(stored);
    throw DeviceSaltKeyringError::invalidStoredSalt(size);
  }
  return stored;
}

// Does not take the creation mutex, as it writes nothing; called before a salt has been stored, it
// throws missingSalt.
Bytes DeviceSaltKeyringStore::load() {
  std::optional<Bytes> stored = readStoredSalt();
  if (!stored) throw DeviceSaltKeyringError::missingSalt();
  return checkedSalt(std::move(*stored));
}

Bytes DeviceSaltKeyringStore::loadOrCreate() {
  MutexLock guard(creationMutex());
  // The mutex is already held, so of two threads starting together the second sees the first one's
  // salt and returns it.
  if (std::optional<Bytes> stored = readStoredSalt()) return checkedSalt(std::move(*stored));

  Bytes fresh = random_->bytes(saltByteCount);
  // If another process was quicker, this returns without storing fresh, and the read below picks
  // up the other salt, so both processes use the same one.
  addSalt(fresh);
  secureZero(fresh);
  // What the keyring holds now is the salt every later start reads.
  std::optional<Bytes> stored = readStoredSalt();
  // An add that reported no error but left nothing to read is treated as a failure, because a
  // later start would not find the salt either.
  if (!stored) {
    throw DeviceSaltKeyringError::keyringFailure(keyring_status::notFound,
                                                 "the new salt could not be read back from the keyring");
  }
  return checkedSalt(std::move(*stored));
}

}  // namespace pellary::app
