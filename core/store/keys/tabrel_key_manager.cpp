/*
 * Hands out a 32-byte key and everything made from it: purpose keys, a recovery phrase and a
 * stored copy that roots the local data. A load tries the cache, the synchronizable item and the
 * local item in that order, and only then draws random bytes, which are stored before they are
 * cached. Restore and rotation instead overwrite what is stored, then the cache. The cached key
 * and its status share one short state lock, while the creation locks are held across the slow
 * storage calls.
 */
#include "core/store/keys/tabrel_key_manager.h"

#include <exception>
#include <set>
#include <utility>

#include "core/foundation/digest.h"
#include "core/store/keys/bip39.h"
#include "core/store/keys/keyring_items.h"

namespace pellary {

namespace {

constexpr auto synchronizable = TabrelKeyStorageLocation::synchronizable;
constexpr auto local = TabrelKeyStorageLocation::local;

// Adds a new key to the local item and reads back what the item holds, so
// that every later start gets the same key. When another process added its
// own first, that one is the key; when it cannot be read, the add's
// duplicateItem failure stands.
Bytes addLocalAndReadBack(TabrelKeyStoring& storage, const Bytes& key) {
  bool added = true;
  try {
    storage.addTabrelKey(key, local);
  } catch (const PellaryCryptoError& error) {
    // Only a duplicate can be survived, because it means there is an item to read; a locked or
    // unreachable keyring goes straight to the caller.
    if (error.code() != PellaryCryptoError::Code::keyringFailure || error.status() != keyring_status::duplicateItem) {
      throw;
    }
    added = false;
  }
  std::optional<Bytes> stored = storage.readTabrelKey(local);
  if (!stored) {
    if (!added) throw PellaryCryptoError::keyringFailure(keyring_status::duplicateItem);
    throw PellaryCryptoError::keyringFailure(keyring_status::notFound,
                                             "the new key could not be read back from the keyring");
  }
  return std::move(*stored);
}

// Storage returns whatever bytes its item holds, so keys read back need this check as much as new
// ones. The error carries the expected and the actual size.
void requireKeyLength(const Bytes& key) {
  if (key.size() != TabrelKeyManager::keyByteCount) {
    throw PellaryCryptoError::invalidKeyLength(static_cast<std::int64_t>(TabrelKeyManager::keyByteCount),
                                               static_cast<std::int64_t>(key.size()));
  }
}

}  // namespace

TabrelKeyManager::TabrelKeyManager(std::shared_ptr<TabrelKeyStoring> storage,
                                   std::shared_ptr<TabrelKeyStoring> localStorage,
                                   std::shared_ptr<const CryptoBox> cryptoBox,
                                   std::shared_ptr<SecureRandomGenerating> random,
                                   std::shared_ptr<TabrelKeyRotationCoordinating> rotationCoordinator)
    : storage_(std::move(storage)),
      localStorage_(std::move(localStorage)),
      cryptoBox_(std::move(cryptoBox)),
      random_(std::move(random)),
      rotationCoordinator_(std::move(rotationCoordinator)) {}

// No rotation coordinator is passed, so rotateTabrelKey on this instance fails before it loads or
// makes a key.
std::shared_ptr<TabrelKeyManager> TabrelKeyManager::makeForSystem() {
  return std::make_shared<TabrelKeyManager>(
      std::make_shared<SystemTabrelKeyStore>(keyring::tabrelKey.service, keyring::tabrelKey.account),
      std::make_shared<SystemTabrelKeyStore>(keyring::localStorageRoot.service, keyring::localStorageRoot.account),
      std::make_shared<OpenSslCryptoBox>(), std::make_shared<SystemSecureRandomGenerator>());
}

// The length is checked before the lock is taken, so a key of the wrong size throws and leaves the
// cache as it was. Key and status change under one lock, so no reader sees one without the other.
// Callers must have released mutex_.
TabrelKey TabrelKeyManager::adoptTabrelKey(const Bytes& key, TabrelKeyStatus status) {
  requireKeyLength(key);
  MutexLock guard(mutex_);
  cachedKey_ = TabrelKey(key);
  cachedStatus_ = status;
  return *cachedKey_;
}

// A random source that returns the wrong number of bytes fails here, before anything is stored.
Bytes TabrelKeyManager::freshKeyBytes() {
  Bytes key = random_->bytes(keyByteCount);
  requireKeyLength(key);
  return key;
}

// Overwrites, unlike storeNewTabrelKey, because restore and rotation mean to replace the key in
// place. Any failure of the synchronizable write leads to the local item, and only a failure there
// reaches the caller.
TabrelKeyStatus TabrelKeyManager::persistTabrelKey(const Bytes& key) {
  try {
    storage_->writeTabrelKey(key, synchronizable);
  } catch (const std::exception&) {
    storage_->writeTabrelKey(key, local);
    return TabrelKeyStatus::localOnly;
  }
  try {
    // Comes after the synchronizable write has succeeded, so a stored copy exists at every moment.
    storage_->deleteTabrelKey(local);
  } catch (const std::exception&) {
    // The synchronizable item wins at every load, so a stale local copy is harmless.
  }
  return TabrelKeyStatus::syncedKeyring;
}

// When synchronizableReadable is false, that item may hold a key nobody could read, so no add is
// tried there and the new key goes to the local item.
TabrelKey TabrelKeyManager::storeNewTabrelKey(const Bytes& key, bool synchronizableReadable) {
  if (synchronizableReadable) {
    try {
      storage_->addTabrelKey(key, synchronizable);
      try {
        storage_->deleteTabrelKey(local);
      } catch (const std::exception&) {
      }
      return adoptTabrelKey(key, TabrelKeyStatus::syncedKeyring);
    } catch (const std::exception&) {
      // Falls back to the local item below.
    }
  }
  // The result can differ from key when another process stored first, so the stored bytes are
  // cached and not the argument.
  Bytes stored = addLocalAndReadBack(*storage_, key);
  WipeOnExit wipeStored(stored);
  return adoptTabrelKey(stored, TabrelKeyStatus::localOnly);
}

TabrelKey TabrelKeyManager::loadOrCreateTabrelKey() {
  {
    MutexLock guard(mutex_);
    // A cached key is returned without waiting for a creation that is blocked in the keyring.
    if (cachedKey_) return *cachedKey_;
  }
  MutexLock creation(creationMutex_);
  {
    MutexLock guard(mutex_);
    // Another thread may have finished its load while this one waited for creationMutex_, so the
    // cache is asked again before storage is.
    if (cachedKey_) return *cachedKey_;
  }

  bool synchronizableReadable = true;
  std::optional<Bytes> stored;
  WipeOnExit wipeStored(stored);
  try {
    stored = storage_->readTabrelKey(synchronizable);
  } catch (const std::exception&) {
    // A failed read is not the same as an empty one; the difference is passed on to
    // storeNewTabrelKey.
    synchronizableReadable = false;
  }
  if (stored) return adoptTabrelKey(*stored, TabrelKeyStatus::syncedKeyring);

  // This read is deliberately outside a try block: if it fails, the load ends here and no new key
  // is made beside one that could not be read.
  std::optional<Bytes> localKey = storage_->readTabrelKey(local);
  WipeOnExit wipeLocal(localKey);
  if (localKey) return adoptTabrelKey(*localKey, TabrelKeyStatus::localOnly);

  Bytes fresh = freshKeyBytes();
  WipeOnExit wipeFresh(fresh);
  return storeNewTabrelKey(fresh, synchronizableReadable);
}

// Without a cached status this looks into storage but neither creates a key nor fills the cache.
// The answer unavailable covers a failed local read as well as a missing item, so it does not
// prove that no key exists.
TabrelKeyStatus TabrelKeyManager::tabrelKeyStatus() {
  {
    MutexLock guard(mutex_);
    if (cachedStatus_) return *cachedStatus_;
  }
  try {
    std::optional<Bytes> stored = storage_->readTabrelKey(synchronizable);
    WipeOnExit wipe(stored);
    if (stored) return TabrelKeyStatus::syncedKeyring;
  } catch (const std::exception&) {
  }
  try {
    std::optional<Bytes> stored = storage_->readTabrelKey(local);
    WipeOnExit wipe(stored);
    return stored ? TabrelKeyStatus::localOnly : TabrelKeyStatus::unavailable;
  } catch (const std::exception&) {
    return TabrelKeyStatus::unavailable;
  }
}

// The root is not cached: each call reads its item, and an existing root is returned without a
// lock or a look at the tabrel key.
TabrelKey TabrelKeyManager::localStorageRoot() {
  if (auto stored = localStorage_->readTabrelKey(local)) {
    TabrelKey root(std::move(*stored));
    requireKeyLength(root.bytes);
    return root;
  }
  MutexLock creation(rootCreationMutex_);
  TabrelKey key = loadOrCreateTabrelKey();
  // Another caller may have written the root meanwhile.
  if (auto stored = localStorage_->readTabrelKey(local)) {
    TabrelKey root(std::move(*stored));
    requireKeyLength(root.bytes);
    return root;
  }
  TabrelKey root(addLocalAndReadBack(*localStorage_, key.bytes));
  // The root may be one that another process stored first, so it is checked although key.bytes
  // already was.
  requireKeyLength(root.bytes);
  return root;
}

// Only the database purpose takes the salt, and it must not be empty. For other purposes a given
// deviceSalt is ignored, so their keys depend on the root and the purpose text alone.
Bytes TabrelKeyManager::derive(const TabrelKey& root, DerivedKeyPurpose purpose,
                               const std::optional<Bytes>& deviceSalt) const {
  Bytes salt;
  WipeOnExit wipeSalt(salt);
  if (purpose == DerivedKeyPurpose::database) {
    if (!deviceSalt || deviceSalt->empty()) throw PellaryCryptoError::invalidKeyLength(1, 0);
    salt = *deviceSalt;
  }
  return cryptoBox_->deriveKey(root.bytes, salt, bytesFromString(rawValue(purpose)), keyByteCount);
}

Bytes TabrelKeyManager::deriveLocalStorageKey(DerivedKeyPurpose purpose, const std::optional<Bytes>& deviceSalt) {
  return derive(localStorageRoot(), purpose, deviceSalt);
}

Bytes TabrelKeyManager::deriveKey(DerivedKeyPurpose purpose, const std::optional<Bytes>& deviceSalt) {
  return derive(loadOrCreateTabrelKey(), purpose, deviceSalt);
}

// In BIP39 a 32-byte key gives 24 words: 256 bits and an 8-bit checksum make 264 bits, at 11 bits
// a word.
std::vector<std::string> TabrelKeyManager::generateRecoveryPhrase() {
  return BIP39English::mnemonicWords(loadOrCreateTabrelKey().bytes);
}

// The indices are only checked: there must be at least one, each within the words and none twice.
// The answer itself compares the whole decoded phrase with the current key, so a valid phrase of
// another key gives false, while words that do not decode throw.
bool TabrelKeyManager::verifyRecoveryPhrase(const std::vector<std::string>& words,
                                            const std::vector<std::int64_t>& expectedIndices) {
  if (expectedIndices.empty()) throw PellaryCryptoError::invalidRecoveryVerificationIndices();
  std::set<std::int64_t> seen;
  for (std::int64_t index : expectedIndices) {
    if (index < 0 || index >= static_cast<std::int64_t>(words.size()) || !seen.insert(index).second) {
      throw PellaryCryptoError::invalidRecoveryVerificationIndices();
    }
  }
  Bytes decoded = BIP39English::entropy(words);
  const bool equal = constantTimeEquals(decoded, loadOrCreateTabrelKey().bytes);
  secureZero(decoded);
  return equal;
}

// A 12-word phrase carries 16 bytes, for example, and is refused here even when its checksum is
// right.
TabrelKey TabrelKeyManager::recoveredTabrelKey(const std::vector<std::string>& words) {
  Bytes decoded = BIP39English::entropy(words);
  // A shorter valid phrase must not become a shorter key.
  if (decoded.size() != keyByteCount) {
    secureZero(decoded);
    throw PellaryCryptoError::invalidRecoveryPhrase();
  }
  return TabrelKey(std::move(decoded));
}

// Decoding comes first, so a bad phrase changes nothing, and the cache follows only once the key
// is stored.
void TabrelKeyManager::restoreTabrelKey(const std::vector<std::string>& words) {
  TabrelKey key = recoveredTabrelKey(words);
  persistTabrelKey(key.bytes);
  MutexLock guard(mutex_);
  cachedKey_ = std::move(key);
  // This status lives in the cache alone: a later process finds the same key in storage and
  // reports its location instead.
  cachedStatus_ = TabrelKeyStatus::recoveryPhrase;
}

// A delete that fails throws before the cache is cleared, so the cached key stays in use. Once
// both items and the cache are gone, the load at the end finds nothing and makes a new key.
TabrelKey TabrelKeyManager::replaceWithNewTabrelKey() {
  storage_->deleteTabrelKey(synchronizable);
  storage_->deleteTabrelKey(local);
  {
    MutexLock guard(mutex_);
    cachedKey_.reset();
    cachedStatus_.reset();
  }
  return loadOrCreateTabrelKey();
}

// The coordinator prepares with both keys, then the new key is stored and cached, and the commit
// comes last. A failure in the commit therefore finds the new key already in place, which is why
// the handler writes the old one back before it rethrows.
void TabrelKeyManager::rotateTabrelKey() {
  if (!rotationCoordinator_) throw PellaryCryptoError::rotationRequiresCoordinator();
  const TabrelKey old = loadOrCreateTabrelKey();
  const TabrelKey next(freshKeyBytes());
  try {
    rotationCoordinator_->prepareKeyRotation(old, next);
    const TabrelKeyStatus status = persistTabrelKey(next.bytes);
    {
      MutexLock guard(mutex_);
      cachedKey_ = next;
      cachedStatus_ = status;
    }
    rotationCoordinator_->commitKeyRotation();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    rotationCoordinator_->abortKeyRotation();
    try {
      persistTabrelKey(old.bytes);
    } catch (const std::exception&) {
      // The failure of the rotation is what the caller needs to see.
    }
    {
      MutexLock guard(mutex_);
      cachedKey_ = old;
    }
    std::rethrow_exception(failure);
  }
}

// Differences are gathered with OR over the whole length, so the time taken does not show where
// the first one is. For example 0x0F against 0x0E leaves 0x01, which later equal bytes cannot
// clear. Only unequal lengths return early.
bool TabrelKeyManager::constantTimeEquals(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return false;
  std::uint8_t accumulator = 0;
  for (std::size_t i = 0; i < a.size(); ++i) accumulator |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return accumulator == 0;
}

// The words are decoded only to reject an invalid phrase; the bytes are wiped at once and the hash
// is taken from the joined text.
RecoveryPhraseFingerprint::RecoveryPhraseFingerprint(const std::vector<std::string>& words) {
  Bytes decoded = BIP39English::entropy(words);
  secureZero(decoded);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) canonicalText += ' ';
    canonicalText += words[i];
  }
  sha256 = pellary::sha256(canonicalText);
}

// The candidate's bytes are hashed as they are, so a trailing newline or a double space makes the
// match fail.
bool RecoveryPhraseFingerprint::matches(const Bytes& candidate) const {
  return pellary::sha256(candidate) == sha256;
}

}  // namespace pellary
