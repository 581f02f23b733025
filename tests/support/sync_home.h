#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/foundation/defaults_store.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/keys/bip39.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/couch_sync_transport.h"
#include "core/sync/database_sync_repository.h"
#include "core/sync/sync_state_store.h"
#include "core/sync/tabrel_sync_coordinator.h"
#include "tests/support/cloud_test_database.h"
#include "tests/support/temporary_directory.h"

namespace pellary::testing {

// A stored text entry as sync tests make them: its own UUID, the text's
// bytes as its one representation.
inline ClipPayload syncTextClip(const std::string& text, Date at, std::int64_t useCount = 1) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = at;
  clip.modifiedAt = at;
  clip.useCount = useCount;
  clip.kind = ClipKind::text;
  clip.previewText = text;
  clip.fullText = text;
  clip.characterCount = static_cast<std::int64_t>(text.size());
  clip.byteSize = static_cast<std::int64_t>(text.size());
  clip.contentHash = "hash of " + text;
  return {clip, {{"public.utf8-plain-text", bytesFromString(text), std::nullopt}}};
}

// A recovery phrase of a fresh random tabrel key.
inline std::vector<std::string> freshRecoveryPhrase() {
  return BIP39English::mnemonicWords(SystemSecureRandomGenerator().bytes(TabrelKeyManager::keyByteCount));
}

// One computer with the whole sync stack, as the application builds it:
// its own folder with the encrypted store (keyed from its own local-storage
// root), a key manager over in-memory key stores holding the tabrel key
// restored from the phrase, the defaults file, the repository, a transport
// to the zone on the shared test server and the coordinator over them.
struct SyncHome {
  SyncHome(const std::string& zone, const std::vector<std::string>& recoveryPhrase, SyncSelectionPolicy policy = {},
           PouchdbServer& server = PouchdbServer::shared())
      : primaryKeys(std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt)),
        localKeys(std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt)),
        keyManager(std::make_shared<TabrelKeyManager>(primaryKeys, localKeys, std::make_shared<OpenSslCryptoBox>(),
                                                      std::make_shared<SystemSecureRandomGenerator>())),
        db(zone, {}, server) {
    keyManager->restoreTabrelKey(recoveryPhrase);
    store = std::make_shared<DatabaseClipStore>(
        folder.path() / "tabrel.sqlite", folder.path() / "blobs",
        keyManager->deriveLocalStorageKey(DerivedKeyPurpose::database, Bytes(32, 0x5a)),
        keyManager->deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt));
    defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    repository = std::make_shared<DatabaseSyncRepository>(store, std::vector<std::string>{}, defaults);
    stateStore = std::make_shared<DefaultsSyncStateStore>(defaults, std::string(DefaultsSyncStateStore::defaultKey));
    CouchSyncTransportConfiguration configuration{zone, folder.path() / "cloud-assets"};
    configuration.cipher = std::make_shared<const CloudPayloadCipher>(cipher());
    transport = CouchSyncTransport::make(db.database, stateStore, configuration);
    coordinator = std::make_unique<TabrelSyncCoordinator>(repository, transport, cipher(), std::move(policy));
  }

  CloudPayloadCipher cipher() const { return CloudPayloadCipher(keyManager, std::make_shared<OpenSslCryptoBox>()); }

  TemporaryDirectory folder{"pellary-home"};
  std::shared_ptr<QAInMemoryTabrelKeyStore> primaryKeys;
  std::shared_ptr<QAInMemoryTabrelKeyStore> localKeys;
  std::shared_ptr<TabrelKeyManager> keyManager;
  CloudTestDatabase db;
  std::shared_ptr<DatabaseClipStore> store;
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<DatabaseSyncRepository> repository;
  std::shared_ptr<DefaultsSyncStateStore> stateStore;
  std::shared_ptr<CouchSyncTransport> transport;
  std::unique_ptr<TabrelSyncCoordinator> coordinator;
};

}  // namespace pellary::testing
