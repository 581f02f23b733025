/*
 * Runs the key manager over in-memory stores wrapped in recorders, so a test can check both the
 * outcome and the exact order of store calls. The fixture's build wires two stores into a fresh
 * manager, one for the main key and one for the local-storage root. Tests steer failures through
 * the recorder's sets, look past it at the inner store's values, and empty the call log between
 * steps. The random source is seeded, so the first key drawn is known in advance.
 */
#include "core/store/keys/tabrel_key_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/qa/deterministic_generators.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/keys/bip39.h"
#include "tests/support/crypto_error.h"

namespace pellary {
namespace {

constexpr auto sync = TabrelKeyStorageLocation::synchronizable;
constexpr auto local = TabrelKeyStorageLocation::local;
// Feeds both the manager's generator and firstRandomKey, which agree only while they use the same
// seed.
constexpr std::uint64_t seed = 2024;

// These words become part of call strings such as "read sync", which the tests use as keys in
// failing, hidden and hiddenTimes and compare with the log.
std::string name(TabrelKeyStorageLocation location) {
  return location == sync ? "sync" : "local";
}

// Records every call on its way to the in-memory store; calls named in
// `failing` fail as a locked keyring would, calls in `hidden` read as absent
// (those in `hiddenTimes` only as many times as given).
class RecordingKeyStore final : public TabrelKeyStoring {
 public:
  explicit RecordingKeyStore(std::shared_ptr<QAInMemoryTabrelKeyStore> inner) : inner_(std::move(inner)) {}

  // Failing is checked first, then hidden, then hiddenTimes, and only then does the inner store
  // answer. With {"read local", 1} the first local read gives nothing and lowers the count to 0,
  // and the second reaches the real item.
  std::optional<Bytes> readTabrelKey(TabrelKeyStorageLocation location) override {
    const std::string call = record("read " + name(location));
    if (hidden.count(call)) return std::nullopt;
    if (auto times = hiddenTimes.find(call); times != hiddenTimes.end() && times->second > 0) {
      --times->second;
      return std::nullopt;
    }
    return inner_->readTabrelKey(location);
  }
  // record may throw before the call is passed on, so a write set to fail leaves the inner store
  // as it was.
  void writeTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) override {
    record("write " + name(location));
    inner_->writeTabrelKey(key, location);
  }
  void deleteTabrelKey(TabrelKeyStorageLocation location) override {
    record("delete " + name(location));
    inner_->deleteTabrelKey(location);
  }
  void addTabrelKey(const Bytes& key, TabrelKeyStorageLocation location) override {
    record("add " + name(location));
    inner_->addTabrelKey(key, location);
  }

  // Hands over the log and leaves it empty, so the next check sees only later calls.
  std::vector<std::string> takeCalls() {
    std::lock_guard guard(mutex_);
    return std::exchange(calls_, {});
  }

  std::set<std::string> failing;
  std::set<std::string> hidden;
  std::map<std::string, int> hiddenTimes;

 private:
  // Logs the call before it can fail, so refused attempts show up in the order checks too. The
  // mutex guards only the log, which several threads may append to; the three public containers
  // have to be filled while no other thread uses the store.
  std::string record(const std::string& call) {
    {
      std::lock_guard guard(mutex_);
      calls_.push_back(call);
    }
    if (failing.count(call)) {
      throw PellaryCryptoError::keyringFailure(keyring_status::locked, "locked");
    }
    return call;
  }

  std::shared_ptr<QAInMemoryTabrelKeyStore> inner_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Keeps the order of rotation steps and copies of both keys. With failCommit set, the commit is
// logged before it throws, so a rollback reads as "commit" followed by "abort".
class RecordingCoordinator final : public TabrelKeyRotationCoordinating {
 public:
  void prepareKeyRotation(const TabrelKey& from, const TabrelKey& to) override {
    calls.push_back("prepare");
    this->from = from.bytes;
    this->to = to.bytes;
  }
  void commitKeyRotation() override {
    calls.push_back("commit");
    if (failCommit) throw std::runtime_error("commit failed");
  }
  void abortKeyRotation() noexcept override { calls.push_back("abort"); }

  bool failCommit = false;
  std::vector<std::string> calls;
  Bytes from;
  Bytes to;
};

// A key of valid length that is easy to tell from others by its one repeated byte.
Bytes keyOfByte(std::uint8_t value) {
  return Bytes(32, value);
}

class TabrelKeyManagerTest : public ::testing::Test {
 protected:
  // Replaces both stores, both recorders and the manager, which drops the key held in memory, the
  // logs and any failing or hidden settings; those have to be set after this call. The failure
  // applies to the main store only, and the root store starts empty.
  void build(std::optional<Bytes> synchronizable, std::optional<Bytes> localKey,
             std::optional<QATabrelKeyStoreFailure> failure = std::nullopt,
             std::shared_ptr<TabrelKeyRotationCoordinating> coordinator = nullptr) {
    primary = std::make_shared<QAInMemoryTabrelKeyStore>(std::move(synchronizable), std::move(localKey), failure);
    root = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
    storage = std::make_shared<RecordingKeyStore>(primary);
    localStorage = std::make_shared<RecordingKeyStore>(root);
    manager = std::make_shared<TabrelKeyManager>(storage, localStorage, std::make_shared<OpenSslCryptoBox>(),
                                                 std::make_shared<QASeededSecureRandomGenerator>(seed),
                                                 std::move(coordinator));
  }

  void SetUp() override { build(std::nullopt, std::nullopt); }

  std::shared_ptr<QAInMemoryTabrelKeyStore> primary;
  std::shared_ptr<QAInMemoryTabrelKeyStore> root;
  std::shared_ptr<RecordingKeyStore> storage;
  std::shared_ptr<RecordingKeyStore> localStorage;
  std::shared_ptr<TabrelKeyManager> manager;
  // Drawn from the same seed as the manager's generator, so it equals the first 32 bytes the
  // manager draws; later draws differ.
  const Bytes firstRandomKey = QADeterministicFuzzGenerator(seed).data(32);
  const Bytes deviceSalt = Bytes(32, 0x5a);
};

using Calls = std::vector<std::string>;

TEST_F(TabrelKeyManagerTest, CreatesOneKeyOverEmptyStoresAndThenAnswersFromMemory) {
  const TabrelKey key = manager->loadOrCreateTabrelKey();
  EXPECT_EQ(key.bytes, firstRandomKey);
  // Both locations are read before a key is made. The local item is deleted only after the
  // synchronizable add went through, so the key is never dropped before it has a place.
  EXPECT_EQ(storage->takeCalls(), (Calls{"read sync", "read local", "add sync", "delete local"}));
  EXPECT_EQ(primary->value(sync), firstRandomKey);
  EXPECT_EQ(primary->value(local), std::nullopt);
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::syncedKeyring);

  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, firstRandomKey);
  // The second load is answered from memory without touching the store.
  EXPECT_TRUE(storage->takeCalls().empty());
}

TEST_F(TabrelKeyManagerTest, ConcurrentFirstCallsCreateOneKey) {
  std::vector<Bytes> keys(4);
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, so each writes to its own element and
  // no reference is moved by growth.
  for (auto& key : keys) threads.emplace_back([&] { key = manager->loadOrCreateTabrelKey().bytes; });
  for (auto& thread : threads) thread.join();
  for (const auto& key : keys) EXPECT_EQ(key, firstRandomKey);
  const Calls calls = storage->takeCalls();
  // Four equal keys and a single add show that the check for a key and its creation happen as one
  // step across threads.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "add sync"), 1);
}

TEST_F(TabrelKeyManagerTest, UnavailableSynchronizableStorageKeepsTheNewKeyLocal) {
  build(std::nullopt, std::nullopt, QATabrelKeyStoreFailure::synchronizableUnavailable);
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, firstRandomKey);
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::localOnly);
  EXPECT_EQ(primary->value(local), firstRandomKey);
  // A location that could not be read is not written; the new item is read back.
  EXPECT_EQ(storage->takeCalls(), (Calls{"read sync", "read local", "add local", "read local"}));
}

TEST_F(TabrelKeyManagerTest, AKeyAnotherProcessAddedFirstIsReadBackAndUsed) {
  // The local item appears between the read and the add.
  build(std::nullopt, keyOfByte(2), QATabrelKeyStoreFailure::synchronizableUnavailable);
  // The first read is hidden, so the manager draws a key and tries to add it. The add is refused
  // because the item exists, and the second read returns key 2, which wins over the drawn one.
  storage->hiddenTimes = {{"read local", 1}};
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, keyOfByte(2));
  EXPECT_EQ(primary->value(local), keyOfByte(2));

  // The same for the local-storage root, which is read twice before the add.
  root->addTabrelKey(keyOfByte(3), local);
  // Two hidden reads, a refused add, then a third read that returns key 3. The manager already
  // holds key 2 as its main key, yet the stored root is used.
  localStorage->hiddenTimes = {{"read local", 2}};
  EXPECT_EQ(manager->localStorageRoot().bytes, keyOfByte(3));
  EXPECT_EQ(root->value(local), keyOfByte(3));
}

TEST_F(TabrelKeyManagerTest, NewKeyNeverReplacesAKeyThatFailedToRead) {
  // The synchronizable key exists but its read fails for a moment.
  build(keyOfByte(1), std::nullopt);
  // The failed read leaves it unknown whether a synchronizable key exists. The new key therefore
  // goes to the local item, and key 1 stays where it is.
  storage->failing = {"read sync"};
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, firstRandomKey);
  EXPECT_EQ(primary->value(sync), keyOfByte(1));
  EXPECT_EQ(primary->value(local), firstRandomKey);
}

TEST_F(TabrelKeyManagerTest, NewKeyIsAddedNeverWrittenOverAnExistingItem) {
  // The local item exists although its read came back empty (another writer
  // got there first): creation fails and the item keeps its key.
  build(std::nullopt, keyOfByte(2), QATabrelKeyStoreFailure::synchronizableUnavailable);
  // Here each local read is hidden, so the read back after the refused add finds nothing either
  // and duplicateItem reaches the caller.
  storage->hidden = {"read local"};
  EXPECT_EQ(cryptoError([&] { manager->loadOrCreateTabrelKey(); }),
            PellaryCryptoError::keyringFailure(keyring_status::duplicateItem));
  EXPECT_EQ(primary->value(local), keyOfByte(2));

  // The failed attempt left no key in memory, so the next load goes to the store and finds the
  // item.
  storage->hidden.clear();
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, keyOfByte(2));
}

TEST_F(TabrelKeyManagerTest, LoadingPrefersTheSynchronizableKeyAndChecksLengths) {
  build(keyOfByte(1), keyOfByte(2));
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, keyOfByte(1));
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::syncedKeyring);

  build(std::nullopt, keyOfByte(2), QATabrelKeyStoreFailure::synchronizableUnavailable);
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, keyOfByte(2));
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::localOnly);

  build(Bytes(16, 1), keyOfByte(2));
  // The arguments are the expected and the found length. A key of the wrong length stops the load;
  // it does not fall back to the valid local key, as the single logged read shows.
  EXPECT_EQ(cryptoError([&] { manager->loadOrCreateTabrelKey(); }), PellaryCryptoError::invalidKeyLength(32, 16));
  EXPECT_EQ(storage->takeCalls(), (Calls{"read sync"}));
}

TEST_F(TabrelKeyManagerTest, FailingLocalReadFailsLoadingAndWritesNothing) {
  // A failed synchronizable read lets loading go on, but a failed local read ends it, because
  // creating a key could then hide one that exists. The log shows no add.
  storage->failing = {"read local"};
  EXPECT_EQ(cryptoError([&] { manager->loadOrCreateTabrelKey(); }),
            PellaryCryptoError::keyringFailure(keyring_status::locked));
  EXPECT_EQ(storage->takeCalls(), (Calls{"read sync", "read local"}));
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::unavailable);

  build(std::nullopt, std::nullopt, QATabrelKeyStoreFailure::allStorageUnavailable);
  EXPECT_THROW(manager->loadOrCreateTabrelKey(), QATabrelKeyStoreError);
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::unavailable);
}

TEST_F(TabrelKeyManagerTest, StatusBeforeLoadingReadsWithoutCreating) {
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::unavailable);
  build(std::nullopt, keyOfByte(3));
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::localOnly);
  // Status looks only at whether an item is present, so even 5 bytes count as synced; the length
  // is checked when loading.
  build(Bytes(5, 1), std::nullopt);
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::syncedKeyring);
  const Calls calls = storage->takeCalls();
  // A result of 0 means that the call starts with "read", so asking for the status wrote, added
  // and deleted nothing.
  for (const auto& call : calls) EXPECT_EQ(call.rfind("read", 0), 0u) << call;
}

TEST_F(TabrelKeyManagerTest, RestoreChangesOnlyTheCloudKey) {
  const TabrelKey rootKey = manager->localStorageRoot();
  EXPECT_EQ(rootKey.bytes, firstRandomKey);
  EXPECT_EQ(root->value(local), firstRandomKey);
  // Reference values from before the restore: the database and blob keys come from the
  // local-storage root, the cloud key from the main key.
  const Bytes database = manager->deriveLocalStorageKey(DerivedKeyPurpose::database, deviceSalt);
  const Bytes blob = manager->deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt);
  const Bytes cloud = manager->deriveKey(DerivedKeyPurpose::cloud, std::nullopt);

  const Bytes otherKey = keyOfByte(0xff);
  manager->restoreTabrelKey(BIP39English::mnemonicWords(otherKey));
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::recoveryPhrase);
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, otherKey);
  EXPECT_EQ(primary->value(sync), otherKey);

  EXPECT_EQ(manager->localStorageRoot().bytes, firstRandomKey);
  EXPECT_EQ(manager->deriveLocalStorageKey(DerivedKeyPurpose::database, deviceSalt), database);
  EXPECT_EQ(manager->deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt), blob);
  // The cloud key has to follow the restored key, and the comparison after it recomputes the key
  // from otherKey to show that nothing of the old one is mixed in.
  EXPECT_NE(manager->deriveKey(DerivedKeyPurpose::cloud, std::nullopt), cloud);
  EXPECT_EQ(manager->deriveKey(DerivedKeyPurpose::cloud, std::nullopt),
            OpenSslCryptoBox().deriveKey(otherKey, {}, bytesFromString("cloud"), 32));
}

TEST_F(TabrelKeyManagerTest, LocalStorageRootIsNeverOverwrittenAndMustBe32Bytes) {
  root->writeTabrelKey(keyOfByte(7), local);
  EXPECT_EQ(manager->localStorageRoot().bytes, keyOfByte(7));
  // With a root already stored, the main key is neither read nor created.
  EXPECT_TRUE(storage->takeCalls().empty());

  root->writeTabrelKey(Bytes(31, 7), local);
  // The root is read from its store again and not kept in memory, so the changed item is noticed:
  // 32 bytes expected, 31 found. The bad item stays in place rather than being replaced.
  EXPECT_EQ(cryptoError([&] { manager->localStorageRoot(); }), PellaryCryptoError::invalidKeyLength(32, 31));
  EXPECT_EQ(root->value(local), Bytes(31, 7));
}

TEST_F(TabrelKeyManagerTest, PurposeKeysUseTheirSaltAndInfo) {
  // The database purpose needs a salt of at least one byte; a missing and an empty salt fail
  // alike, with 1 expected and 0 found.
  EXPECT_EQ(cryptoError([&] { manager->deriveLocalStorageKey(DerivedKeyPurpose::database, std::nullopt); }),
            PellaryCryptoError::invalidKeyLength(1, 0));
  EXPECT_EQ(cryptoError([&] { manager->deriveKey(DerivedKeyPurpose::database, Bytes{}); }),
            PellaryCryptoError::invalidKeyLength(1, 0));

  const Bytes database = manager->deriveLocalStorageKey(DerivedKeyPurpose::database, deviceSalt);
  const Bytes blob = manager->deriveLocalStorageKey(DerivedKeyPurpose::blob, std::nullopt);
  const Bytes cloud = manager->deriveLocalStorageKey(DerivedKeyPurpose::cloud, std::nullopt);
  // The blob purpose ignores a salt, so passing one gives the same key as passing none.
  EXPECT_EQ(manager->deriveLocalStorageKey(DerivedKeyPurpose::blob, deviceSalt), blob);
  // Recomputing the keys pins the info strings "db" and "blob"; changing either would give
  // different keys for data already stored.
  EXPECT_EQ(database, OpenSslCryptoBox().deriveKey(firstRandomKey, deviceSalt, bytesFromString("db"), 32));
  EXPECT_EQ(blob, OpenSslCryptoBox().deriveKey(firstRandomKey, {}, bytesFromString("blob"), 32));
  EXPECT_EQ(database.size(), 32u);
  EXPECT_NE(database, blob);
  EXPECT_NE(database, cloud);
  EXPECT_NE(blob, cloud);
}

TEST_F(TabrelKeyManagerTest, RecoveryPhraseRoundTripsAndVerifies) {
  const auto words = manager->generateRecoveryPhrase();
  // In BIP39 a 32-byte key has 256 bits plus 8 checksum bits, and 264 bits at 11 per word make 24
  // words.
  ASSERT_EQ(words.size(), 24u);
  EXPECT_EQ(TabrelKeyManager::recoveredTabrelKey(words).bytes, firstRandomKey);
  EXPECT_TRUE(manager->verifyRecoveryPhrase(words, {2, 9, 17}));
  // A valid phrase for another key gives false, while a phrase that does not decode throws, as the
  // broken one below does.
  EXPECT_FALSE(manager->verifyRecoveryPhrase(BIP39English::mnemonicWords(keyOfByte(1)), {0}));

  auto broken = words;
  // Choosing between two words guarantees a real change. Both are in the BIP39 list, so the phrase
  // fails on its checksum and not on an unknown word.
  broken[5] = broken[5] == "zoo" ? "abandon" : "zoo";
  EXPECT_EQ(cryptoError([&] { manager->verifyRecoveryPhrase(broken, {1}); }),
            PellaryCryptoError::invalidRecoveryPhrase());
}

TEST_F(TabrelKeyManagerTest, BadVerificationIndicesFailBeforeAnyKeyringAccess) {
  const auto words = BIP39English::mnemonicWords(keyOfByte(1));
  // No index, a repeated index, a negative one, and one past the end: 24 words have positions 0 to
  // 23.
  const std::vector<std::vector<std::int64_t>> badIndices = {{}, {3, 3}, {-1}, {24}};
  for (const auto& indices : badIndices) {
    EXPECT_EQ(cryptoError([&] { manager->verifyRecoveryPhrase(words, indices); }),
              PellaryCryptoError::invalidRecoveryVerificationIndices());
  }
  EXPECT_TRUE(storage->takeCalls().empty());
}

TEST_F(TabrelKeyManagerTest, OnlyAWhole32BytePhraseRestores) {
  // 16 bytes give 128 + 4 bits, or 12 words. The phrase is valid BIP39, so it is refused for the
  // key length alone, before any store call.
  const auto twelveWords = BIP39English::mnemonicWords(Bytes(16, 0x11));
  EXPECT_EQ(cryptoError([&] { manager->restoreTabrelKey(twelveWords); }), PellaryCryptoError::invalidRecoveryPhrase());
  EXPECT_EQ(cryptoError([&] { TabrelKeyManager::recoveredTabrelKey(twelveWords); }),
            PellaryCryptoError::invalidRecoveryPhrase());
  EXPECT_TRUE(storage->takeCalls().empty());
  EXPECT_EQ(primary->value(sync), std::nullopt);
}

TEST_F(TabrelKeyManagerTest, ErrorMessagesHoldNoWordsOrKeyBytes) {
  auto words = BIP39English::mnemonicWords(keyOfByte(0xab));
  words[0] = words[0] == "zoo" ? "abandon" : "zoo";
  try {
    manager->restoreTabrelKey(words);
    FAIL() << "a broken phrase restored";
  } catch (const PellaryCryptoError& error) {
    const std::string message = error.what();
    // Covers the words as passed in, including the swapped one; the check after the loop looks for
    // the hex form of the key behind the unbroken phrase.
    for (const auto& word : words) EXPECT_EQ(message.find(word), std::string::npos) << word;
    EXPECT_EQ(message.find(hexEncode(keyOfByte(0xab))), std::string::npos);
  }
}

TEST_F(TabrelKeyManagerTest, ReplacingDrawsANewKeyAndLeavesTheLocalStorageRoot) {
  const Bytes rootKey = manager->localStorageRoot().bytes;
  const TabrelKey replaced = manager->replaceWithNewTabrelKey();
  // The root holds the first seeded draw, so a different value shows that replacing drew again
  // instead of reusing a stored key.
  EXPECT_NE(replaced.bytes, rootKey);
  EXPECT_EQ(primary->value(sync), replaced.bytes);
  EXPECT_EQ(root->value(local), rootKey);
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::syncedKeyring);
}

TEST_F(TabrelKeyManagerTest, ReplacingStopsWhenADeleteFails) {
  const Bytes old = manager->loadOrCreateTabrelKey().bytes;
  // The old item has to be deleted before a new key is added, so a failing delete ends the
  // replacement while the old key is still stored.
  storage->failing = {"delete sync"};
  EXPECT_EQ(cryptoError([&] { manager->replaceWithNewTabrelKey(); }),
            PellaryCryptoError::keyringFailure(keyring_status::locked));
  // Clears the calls of the failed attempt, so the empty log after the next load proves that the
  // old key is still answered from memory.
  storage->takeCalls();
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, old);
  EXPECT_TRUE(storage->takeCalls().empty());
  EXPECT_EQ(primary->value(sync), old);
}

TEST_F(TabrelKeyManagerTest, RotationNeedsACoordinator) {
  // The coordinator is checked before any key is read or created, so the refusal leaves no calls
  // in the log and no key behind.
  EXPECT_EQ(cryptoError([&] { manager->rotateTabrelKey(); }), PellaryCryptoError::rotationRequiresCoordinator());
  EXPECT_TRUE(storage->takeCalls().empty());
  EXPECT_EQ(manager->tabrelKeyStatus(), TabrelKeyStatus::unavailable);
}

TEST_F(TabrelKeyManagerTest, RotationPersistsTheNewKeyOrRollsBack) {
  auto coordinator = std::make_shared<RecordingCoordinator>();
  build(keyOfByte(1), std::nullopt, std::nullopt, coordinator);
  manager->rotateTabrelKey();
  EXPECT_EQ(coordinator->calls, (Calls{"prepare", "commit"}));
  EXPECT_EQ(coordinator->from, keyOfByte(1));
  // The new key is the first draw because the old one came from the store and used up no random
  // bytes.
  EXPECT_EQ(coordinator->to, firstRandomKey);
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, firstRandomKey);
  EXPECT_EQ(primary->value(sync), firstRandomKey);

  coordinator = std::make_shared<RecordingCoordinator>();
  coordinator->failCommit = true;
  build(keyOfByte(1), std::nullopt, std::nullopt, coordinator);
  try {
    manager->rotateTabrelKey();
    FAIL() << "a failed commit went unnoticed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "commit failed");
  }
  // The abort follows the failed commit, and the commit's own exception still reaches the caller.
  // Memory and store both end up with key 1.
  EXPECT_EQ(coordinator->calls, (Calls{"prepare", "commit", "abort"}));
  EXPECT_EQ(manager->loadOrCreateTabrelKey().bytes, keyOfByte(1));
  EXPECT_EQ(primary->value(sync), keyOfByte(1));
}

TEST(RecoveryPhraseFingerprintTest, HashesTheWordsAsGiven) {
  const auto words = BIP39English::mnemonicWords(keyOfByte(9));
  const RecoveryPhraseFingerprint fingerprint(words);
  std::string joined;
  for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
  EXPECT_EQ(fingerprint.canonicalText, joined);
  EXPECT_TRUE(fingerprint.matches(bytesFromString(joined)));
  std::string doubled = joined;
  // Doubles the first space. The fingerprint no longer matches, so input is compared as given,
  // without tidying up white space.
  doubled.insert(doubled.find(' '), " ");
  EXPECT_FALSE(fingerprint.matches(bytesFromString(doubled)));
  // Each word is in the list, but the checksum is wrong: the BIP39 phrase that starts with 23
  // times "abandon" and stands for 32 zero bytes ends in "art".
  EXPECT_THROW(RecoveryPhraseFingerprint(std::vector<std::string>(24, "abandon")), PellaryCryptoError);
}

}  // namespace
}  // namespace pellary
