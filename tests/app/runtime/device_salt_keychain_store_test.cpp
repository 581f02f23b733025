/*
 * Tests how DeviceSaltKeychainStore creates, reads and refuses a salt, using key stores held in
 * memory and a random source that counts its calls. makeStore() joins the two, and because they
 * are shared pointers a test can put several stores on one keychain and still look into it
 * afterwards. The call count tells whether a new salt was drawn, and the keychain's content tells
 * whether a stored one was touched. Failures are expected as DeviceSaltKeychainError with a code
 * for each situation.
 */
#include "app/runtime/device_salt_keychain_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/qa/deterministic_generators.h"
#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/keys/pellary_crypto_error.h"

namespace pellary::app {
namespace {

using Location = TabrelKeyStorageLocation;

// Gives repeatable bytes from a fixed seed and counts the requests. The counter is atomic because
// the concurrent test shares one instance among its threads.
class CountingRandom final : public SecureRandomGenerating {
 public:
  Bytes bytes(std::size_t count) override {
    ++calls;
    return seeded.bytes(count);
  }
  std::atomic<int> calls{0};
  QASeededSecureRandomGenerator seeded{7};
};

// A keyring that fails every call with one status, and records whether
// anything tried to add an item.
class FailingKeychain final : public TabrelKeyStoring {
 public:
  explicit FailingKeychain(std::int32_t status) : status_(status) {}
  // Throws the key store's own error type. The test expects the salt store to turn it into a
  // DeviceSaltKeychainError that carries the same status.
  std::optional<Bytes> readTabrelKey(Location) override { throw PellaryCryptoError::keychainFailure(status_); }
  // Writing, deleting and adding share one counter and do nothing else, so a count of zero proves
  // that no change was attempted.
  void writeTabrelKey(const Bytes&, Location) override { ++writes; }
  void deleteTabrelKey(Location) override { ++writes; }
  void addTabrelKey(const Bytes&, Location) override { ++writes; }
  int writes = 0;

 private:
  std::int32_t status_;
};

// Another process stores its salt between our read and our add.
class RacedKeychain final : public TabrelKeyStoring {
 public:
  explicit RacedKeychain(Bytes theirs) : theirs_(std::move(theirs)) {}
  // The first read stores the other process's salt and still reports nothing, as if the read had
  // happened just before. From then on reads and adds go to the inner store, where the place is
  // already taken.
  std::optional<Bytes> readTabrelKey(Location location) override {
    if (!raced_) {
      raced_ = true;
      inner.writeTabrelKey(theirs_, location);
      return std::nullopt;
    }
    return inner.readTabrelKey(location);
  }
  void writeTabrelKey(const Bytes& key, Location location) override { inner.writeTabrelKey(key, location); }
  void deleteTabrelKey(Location location) override { inner.deleteTabrelKey(location); }
  void addTabrelKey(const Bytes& key, Location location) override { inner.addTabrelKey(key, location); }
  QAInMemoryTabrelKeyStore inner{std::nullopt, std::nullopt, std::nullopt};

 private:
  Bytes theirs_;
  bool raced_ = false;
};

DeviceSaltKeychainStore makeStore(std::shared_ptr<TabrelKeyStoring> keychain,
                                  std::shared_ptr<SecureRandomGenerating> random) {
  return DeviceSaltKeychainStore(DeviceSaltKeychainStore::runtimeService, DeviceSaltKeychainStore::runtimeAccount,
                                 std::move(keychain), std::move(random));
}

TEST(DeviceSaltKeychainStoreTest, CreatesOneLocalSaltAndReadsItBackUnchanged) {
  auto keychain = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
  auto random = std::make_shared<CountingRandom>();
  auto store = makeStore(keychain, random);

  const Bytes first = store.loadOrCreate();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(keychain->value(Location::local), first);
  EXPECT_FALSE(keychain->value(Location::synchronizable).has_value());

  // The same store and then a new one on the same keychain both return the first salt, and the
  // count stays at 1, so the later calls read it and do not make it again.
  EXPECT_EQ(store.loadOrCreate(), first);
  EXPECT_EQ(makeStore(keychain, random).loadOrCreate(), first);
  EXPECT_EQ(random->calls, 1);
}

TEST(DeviceSaltKeychainStoreTest, LoadingOnlyReadsAndCallsAMissingSaltMissing) {
  auto keychain = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
  auto random = std::make_shared<CountingRandom>();
  try {
    // load() must not fall back to creating: the error is missingSalt, no random bytes are drawn
    // and the keychain stays empty. Once loadOrCreate() has run, load() returns the same bytes.
    makeStore(keychain, random).load();
    FAIL() << "a missing salt was loaded";
  } catch (const DeviceSaltKeychainError& error) {
    EXPECT_EQ(error.code(), DeviceSaltKeychainError::Code::missingSalt);
  }
  EXPECT_FALSE(keychain->value(Location::local).has_value());
  EXPECT_EQ(random->calls, 0);

  const Bytes created = makeStore(keychain, random).loadOrCreate();
  EXPECT_EQ(makeStore(keychain, random).load(), created);
}

TEST(DeviceSaltKeychainStoreTest, ASaltOfAnotherLengthIsRefusedAndLeftInPlace) {
  // Lengths 31 and 33 sit on either side of the required 32. Length 0 is a stored but empty value,
  // which must be refused as invalid and not taken for a missing salt, since that would lead to a
  // new one.
  for (std::size_t length : {0u, 16u, 31u, 33u}) {
    SCOPED_TRACE(length);
    const Bytes stored(length, 0xAB);
    // The second argument fills the local place, which is the one checked below.
    auto keychain = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, stored, std::nullopt);
    auto random = std::make_shared<CountingRandom>();
    try {
      makeStore(keychain, random).loadOrCreate();
      FAIL() << "a wrong-length salt was accepted";
    } catch (const DeviceSaltKeychainError& error) {
      EXPECT_EQ(error.code(), DeviceSaltKeychainError::Code::invalidStoredSalt);
    }
    EXPECT_EQ(keychain->value(Location::local), stored);
    EXPECT_EQ(random->calls, 0);
  }
}

TEST(DeviceSaltKeychainStoreTest, ALockedOrMissingKeyringIsAFailureNeverAMissingSalt) {
  // If one of these failures passed for a missing salt, a new salt would be made while the old one
  // may still exist. So the status must come through unchanged, with nothing written and no random
  // bytes drawn.
  for (std::int32_t status :
       {keychain_status::locked, keychain_status::notAvailable, keychain_status::itemWithoutData}) {
    SCOPED_TRACE(status);
    auto keychain = std::make_shared<FailingKeychain>(status);
    auto random = std::make_shared<CountingRandom>();
    try {
      makeStore(keychain, random).loadOrCreate();
      FAIL() << "a keyring failure produced a salt";
    } catch (const DeviceSaltKeychainError& error) {
      EXPECT_EQ(error.code(), DeviceSaltKeychainError::Code::keychainFailure);
      EXPECT_EQ(error.status(), status);
    }
    EXPECT_EQ(keychain->writes, 0);
    EXPECT_EQ(random->calls, 0);
  }
}

TEST(DeviceSaltKeychainStoreTest, ASaltStoredFirstByAnotherProcessWinsOverOurs) {
  // It is 32 bytes long, so it passes the length check when it is read back.
  const Bytes theirs(32, 0x5A);
  auto keychain = std::make_shared<RacedKeychain>(theirs);
  auto store = makeStore(keychain, std::make_shared<CountingRandom>());

  // The first read finds nothing, so the store sets out to create a salt, yet it must return the
  // one that arrived in between and leave it in the keychain.
  EXPECT_EQ(store.loadOrCreate(), theirs);
  EXPECT_EQ(keychain->inner.value(Location::local), theirs);
}

TEST(DeviceSaltKeychainStoreTest, ConcurrentFirstCallsAllGetTheOneStoredSalt) {
  auto keychain = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
  auto random = std::make_shared<CountingRandom>();
  std::vector<Bytes> salts(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < salts.size(); ++i) {
    // Each thread builds its own store, so the agreement cannot come from state inside a single
    // store object. The index is captured by value because the loop goes on changing it, and each
    // thread writes its own element of a vector that is already full size, so no lock is needed.
    threads.emplace_back([&, i] { salts[i] = makeStore(keychain, random).loadOrCreate(); });
  }
  // Joining first makes the results safe to read from this thread.
  for (auto& thread : threads) thread.join();
  for (const Bytes& salt : salts) EXPECT_EQ(salt, keychain->value(Location::local));
  // Equal salts alone could also come from several draws with one winner. A count of 1 shows that
  // a single thread drew the bytes and the other seven read them.
  EXPECT_EQ(random->calls, 1);
}

}  // namespace
}  // namespace pellary::app
