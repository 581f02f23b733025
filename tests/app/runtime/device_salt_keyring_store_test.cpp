/*
 * Exercises a store that keeps one 32-byte salt in a keyring and generates it on first use. The
 * tests go through makeStore, which joins a keyring double to a counting random source, and then
 * compare the returned salt with what the keyring holds. The number of random calls tells a
 * generated salt from one that was read back. The doubles cover an empty keyring, a keyring that
 * fails, and one where another writer gets in first.
 */
#include "app/runtime/device_salt_keyring_store.h"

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

// The count is atomic because the concurrency test shares one instance among eight threads.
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
class FailingKeyring final : public TabrelKeyStoring {
 public:
  explicit FailingKeyring(std::int32_t status) : status_(status) {}
  std::optional<Bytes> readTabrelKey(Location) override { throw PellaryCryptoError::keyringFailure(status_); }
  // Writes, deletes and adds return normally and share one counter, so a store that carried on
  // after the failed read would show up as a non-zero count.
  void writeTabrelKey(const Bytes&, Location) override { ++writes; }
  void deleteTabrelKey(Location) override { ++writes; }
  void addTabrelKey(const Bytes&, Location) override { ++writes; }
  int writes = 0;

 private:
  std::int32_t status_;
};

// Another process stores its salt between our read and our add.
class RacedKeyring final : public TabrelKeyStoring {
 public:
  explicit RacedKeyring(Bytes theirs) : theirs_(std::move(theirs)) {}
  std::optional<Bytes> readTabrelKey(Location location) override {
    // The first read plants their salt and still reports nothing, so the store goes on to create
    // one while the item already exists. Later reads see the planted item.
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

// Both parts are shared pointers, so several stores can be built over the same keyring and random
// source.
DeviceSaltKeyringStore makeStore(std::shared_ptr<TabrelKeyStoring> keyring,
                                 std::shared_ptr<SecureRandomGenerating> random) {
  return DeviceSaltKeyringStore(DeviceSaltKeyringStore::runtimeService, DeviceSaltKeyringStore::runtimeAccount,
                                std::move(keyring), std::move(random));
}

TEST(DeviceSaltKeyringStoreTest, CreatesOneLocalSaltAndReadsItBackUnchanged) {
  auto keyring = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
  auto random = std::make_shared<CountingRandom>();
  auto store = makeStore(keyring, random);

  const Bytes first = store.loadOrCreate();
  EXPECT_EQ(first.size(), 32u);
  EXPECT_EQ(keyring->value(Location::local), first);
  // The salt belongs to this device alone, so the synchronizable slot must stay empty.
  EXPECT_FALSE(keyring->value(Location::synchronizable).has_value());

  EXPECT_EQ(store.loadOrCreate(), first);
  // A new store object has nothing remembered from the first one, so an equal salt must have come
  // from the keyring.
  EXPECT_EQ(makeStore(keyring, random).loadOrCreate(), first);
  EXPECT_EQ(random->calls, 1);
}

TEST(DeviceSaltKeyringStoreTest, LoadingOnlyReadsAndCallsAMissingSaltMissing) {
  auto keyring = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
  auto random = std::make_shared<CountingRandom>();
  try {
    makeStore(keyring, random).load();
    // FAIL() returns from the test, so the checks after the catch run only when the expected error
    // was thrown.
    FAIL() << "a missing salt was loaded";
  } catch (const DeviceSaltKeyringError& error) {
    EXPECT_EQ(error.code(), DeviceSaltKeyringError::Code::missingSalt);
  }
  // load() must leave no trace: nothing is stored and no random bytes are drawn.
  EXPECT_FALSE(keyring->value(Location::local).has_value());
  EXPECT_EQ(random->calls, 0);

  const Bytes created = makeStore(keyring, random).loadOrCreate();
  EXPECT_EQ(makeStore(keyring, random).load(), created);
}

TEST(DeviceSaltKeyringStoreTest, ASaltOfAnotherLengthIsRefusedAndLeftInPlace) {
  // 31 and 33 sit on either side of the valid 32. Length 0 is an item that exists but is empty,
  // which must count as invalid and not as missing.
  for (std::size_t length : {0u, 16u, 31u, 33u}) {
    SCOPED_TRACE(length);
    const Bytes stored(length, 0xAB);
    // The second argument fills the local slot, the one checked below.
    auto keyring = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, stored, std::nullopt);
    auto random = std::make_shared<CountingRandom>();
    try {
      makeStore(keyring, random).loadOrCreate();
      FAIL() << "a wrong-length salt was accepted";
    } catch (const DeviceSaltKeyringError& error) {
      EXPECT_EQ(error.code(), DeviceSaltKeyringError::Code::invalidStoredSalt);
    }
    EXPECT_EQ(keyring->value(Location::local), stored);
    EXPECT_EQ(random->calls, 0);
  }
}

TEST(DeviceSaltKeyringStoreTest, ALockedOrMissingKeyringIsAFailureNeverAMissingSalt) {
  for (std::int32_t status : {keyring_status::locked, keyring_status::notAvailable, keyring_status::itemWithoutData}) {
    SCOPED_TRACE(status);
    auto keyring = std::make_shared<FailingKeyring>(status);
    auto random = std::make_shared<CountingRandom>();
    try {
      makeStore(keyring, random).loadOrCreate();
      FAIL() << "a keyring failure produced a salt";
    } catch (const DeviceSaltKeyringError& error) {
      EXPECT_EQ(error.code(), DeviceSaltKeyringError::Code::keyringFailure);
      // The keyring's own status must come through unchanged, so that the cause can still be told.
      EXPECT_EQ(error.status(), status);
    }
    EXPECT_EQ(keyring->writes, 0);
    EXPECT_EQ(random->calls, 0);
  }
}

TEST(DeviceSaltKeyringStoreTest, ASaltStoredFirstByAnotherProcessWinsOverOurs) {
  const Bytes theirs(32, 0x5A);
  auto keyring = std::make_shared<RacedKeyring>(theirs);
  auto store = makeStore(keyring, std::make_shared<CountingRandom>());

  // The store saw an empty keyring on its first read, yet it must return the 0x5A bytes and not
  // the salt it would have made.
  EXPECT_EQ(store.loadOrCreate(), theirs);
  EXPECT_EQ(keyring->inner.value(Location::local), theirs);
}

TEST(DeviceSaltKeyringStoreTest, ConcurrentFirstCallsAllGetTheOneStoredSalt) {
  auto keyring = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, std::nullopt, std::nullopt);
  auto random = std::make_shared<CountingRandom>();
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<Bytes> salts(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < salts.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread builds its
    // own store, so creating the salt only once must hold across store objects.
    threads.emplace_back([&, i] { salts[i] = makeStore(keyring, random).loadOrCreate(); });
  }
  for (auto& thread : threads) thread.join();
  for (const Bytes& salt : salts) EXPECT_EQ(salt, keyring->value(Location::local));
  // This asks more than equal salts: no thread may generate one that is then thrown away.
  EXPECT_EQ(random->calls, 1);
}

}  // namespace
}  // namespace pellary::app
