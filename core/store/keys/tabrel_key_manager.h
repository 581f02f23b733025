// core/store/keys: the key unit. The tabrel key and where it lives, the keys
// derived from it for the database, the blobs and the cloud, the recovery
// phrase that carries it to another computer, AES-GCM and HKDF, and the
// Secret Service items that hold keys. This header is its centre, the key
// manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key.h"
#include "core/store/keys/tabrel_key_store.h"

namespace pellary {

// The hook through which a key rotation re-encrypts what depends on the old
// key. The system has no implementation yet.
class TabrelKeyRotationCoordinating {
 public:
  virtual ~TabrelKeyRotationCoordinating() = default;
  virtual void prepareKeyRotation(const TabrelKey& from, const TabrelKey& to) = 0;
  virtual void commitKeyRotation() = 0;
  virtual void abortKeyRotation() noexcept = 0;
};

// The key manager as the sync layer and the shell's cloud components see it.
// Every call may block on the keyring: run it on a worker.
class KeyManaging {
 public:
  virtual ~KeyManaging() = default;
  virtual TabrelKey loadOrCreateTabrelKey() = 0;
  virtual TabrelKeyStatus tabrelKeyStatus() = 0;
  virtual Bytes deriveKey(DerivedKeyPurpose purpose, const std::optional<Bytes>& deviceSalt) = 0;
  virtual std::vector<std::string> generateRecoveryPhrase() = 0;
  virtual bool verifyRecoveryPhrase(const std::vector<std::string>& words,
                                    const std::vector<std::int64_t>& expectedIndices) = 0;
  virtual void restoreTabrelKey(const std::vector<std::string>& words) = 0;
  virtual void rotateTabrelKey() = 0;
};

// The life cycle of the tabrel key: loading or creating it, where it lives,
// the recovery phrase, replacement, rotation and the purpose keys.
//
// Beside the tabrel key it keeps the local-storage root, a copy of the tabrel
// key taken the first time local storage asks for one: the database and blob
// keys derive from that root, the cloud key from the tabrel key, so a later
// restore or replacement never changes the keys of data already on disk.
//
// New keys are stored add-only, and never at a location whose read failed for
// any reason but "not found": a passing keyring error must not cost the user
// the key that is there.
class PELLARY_CORE_EXPORT TabrelKeyManager final : public KeyManaging {
 public:
  static constexpr std::size_t keyByteCount = 32;

  TabrelKeyManager(std::shared_ptr<TabrelKeyStoring> storage, std::shared_ptr<TabrelKeyStoring> localStorage,
                   std::shared_ptr<const CryptoBox> cryptoBox, std::shared_ptr<SecureRandomGenerating> random,
                   std::shared_ptr<TabrelKeyRotationCoordinating> rotationCoordinator = nullptr);

  TabrelKey loadOrCreateTabrelKey() override;
  TabrelKeyStatus tabrelKeyStatus() override;
  TabrelKey localStorageRoot();
  Bytes deriveLocalStorageKey(DerivedKeyPurpose purpose, const std::optional<Bytes>& deviceSalt);
  Bytes deriveKey(DerivedKeyPurpose purpose, const std::optional<Bytes>& deviceSalt) override;
  std::vector<std::string> generateRecoveryPhrase() override;
  bool verifyRecoveryPhrase(const std::vector<std::string>& words,
                            const std::vector<std::int64_t>& expectedIndices) override;
  void restoreTabrelKey(const std::vector<std::string>& words) override;
  TabrelKey replaceWithNewTabrelKey();
  void rotateTabrelKey() override;

  // Decodes a phrase into a key without touching any state. Only a phrase
  // of a whole 32-byte key is accepted.
  static TabrelKey recoveredTabrelKey(const std::vector<std::string>& words);

  // The program's key manager: the tabrel key and the local-storage root in
  // their Secret Service items (keyring_items.h), the system's box and
  // random source.
  static std::shared_ptr<TabrelKeyManager> makeForSystem();

 private:
  TabrelKeyStatus persistTabrelKey(const Bytes& key);
  // Adds a new key (add-only, read back when local) and caches it.
  TabrelKey storeNewTabrelKey(const Bytes& key, bool synchronizableReadable);
  TabrelKey adoptTabrelKey(const Bytes& key, TabrelKeyStatus status);
  Bytes derive(const TabrelKey& root, DerivedKeyPurpose purpose, const std::optional<Bytes>& deviceSalt) const;
  Bytes freshKeyBytes();
  static bool constantTimeEquals(const Bytes& a, const Bytes& b);

  const std::shared_ptr<TabrelKeyStoring> storage_;
  const std::shared_ptr<TabrelKeyStoring> localStorage_;
  const std::shared_ptr<const CryptoBox> cryptoBox_;
  const std::shared_ptr<SecureRandomGenerating> random_;
  const std::shared_ptr<TabrelKeyRotationCoordinating> rotationCoordinator_;

  // Serialisation: one creation of the tabrel key at a time, so that two
  // first calls cannot make two keys. Held across keyring calls, never
  // across a callback.
  Mutex creationMutex_;
  // Serialisation: the same for the local-storage root; taken before
  // creationMutex_ when both are needed.
  Mutex rootCreationMutex_ PELLARY_ACQUIRED_BEFORE(creationMutex_);

  mutable Mutex mutex_;  // state lock
  std::optional<TabrelKey> cachedKey_ PELLARY_GUARDED_BY(mutex_);
  std::optional<TabrelKeyStatus> cachedStatus_ PELLARY_GUARDED_BY(mutex_);
};

// Recognises one recovery phrase by its text's SHA-256.
struct PELLARY_CORE_EXPORT RecoveryPhraseFingerprint {
  std::string canonicalText;  // the words joined by single spaces, as given
  Bytes sha256;

  // Fails with invalidRecoveryPhrase when the words do not decode.
  explicit RecoveryPhraseFingerprint(const std::vector<std::string>& words);
  bool matches(const Bytes& candidate) const;

  bool operator==(const RecoveryPhraseFingerprint&) const = default;
};

}  // namespace pellary
