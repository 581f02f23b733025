/*
 * Exercises an in-memory key store that has one slot per location and may be built with a failure
 * mode. The constructor takes the synchronizable key first, then the local one, then the failure.
 * value() looks into a slot even while the failure is set, so a test can tell a refused change
 * from one that went through.
 */
#include "core/qa/in_memory_tabrel_key_store.h"

#include <gtest/gtest.h>

#include "core/store/keys/pellary_crypto_error.h"

namespace pellary {
namespace {

constexpr auto sync = TabrelKeyStorageLocation::synchronizable;
constexpr auto local = TabrelKeyStorageLocation::local;

// Passes only if the call throws a QATabrelKeyStoreError with this failure. An exception of
// another type is not caught here and ends the test as failed.
template <class F>
void expectFailure(F&& call, QATabrelKeyStoreFailure failure) {
  try {
    call();
    ADD_FAILURE() << "no failure";
  } catch (const QATabrelKeyStoreError& error) {
    EXPECT_EQ(error.failure(), failure);
  }
}

TEST(QAInMemoryTabrelKeyStoreTest, SlotsWithoutFailure) {
  QAInMemoryTabrelKeyStore store(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(store.readTabrelKey(local), std::nullopt);
  store.writeTabrelKey(Bytes{1}, local);
  store.writeTabrelKey(Bytes{2}, local);
  store.writeTabrelKey(Bytes{3}, sync);
  EXPECT_EQ(store.readTabrelKey(local), Bytes{2});
  EXPECT_EQ(store.readTabrelKey(sync), Bytes{3});
  store.deleteTabrelKey(local);
  // Deleting from the slot just emptied must stay silent, and neither delete may touch the
  // synchronizable key.
  store.deleteTabrelKey(local);
  EXPECT_EQ(store.readTabrelKey(local), std::nullopt);
  EXPECT_EQ(store.value(sync), Bytes{3});

  // Adding never replaces.
  store.addTabrelKey(Bytes{4}, local);
  // Written out because a duplicate is reported as a PellaryCryptoError, which expectFailure does
  // not catch.
  try {
    store.addTabrelKey(Bytes{5}, local);
    ADD_FAILURE() << "added over an existing key";
  } catch (const PellaryCryptoError& error) {
    EXPECT_EQ(error, PellaryCryptoError::keyringFailure(keyring_status::duplicateItem));
  }
  EXPECT_EQ(store.value(local), Bytes{4});

  store.clearAll();
  EXPECT_EQ(store.value(sync), std::nullopt);
  EXPECT_EQ(store.value(local), std::nullopt);
}

TEST(QAInMemoryTabrelKeyStoreTest, SynchronizableUnavailableFailsOnlyThatSlot) {
  QAInMemoryTabrelKeyStore store(Bytes{9}, std::nullopt, QATabrelKeyStoreFailure::synchronizableUnavailable);
  const auto failure = QATabrelKeyStoreFailure::synchronizableUnavailable;
  expectFailure([&] { store.readTabrelKey(sync); }, failure);
  expectFailure([&] { store.writeTabrelKey(Bytes{1}, sync); }, failure);
  expectFailure([&] { store.addTabrelKey(Bytes{1}, sync); }, failure);
  expectFailure([&] { store.deleteTabrelKey(sync); }, failure);
  // The seeded key outlives the refused write and delete, so the failure comes before the slot
  // changes.
  EXPECT_EQ(store.value(sync), Bytes{9});

  store.writeTabrelKey(Bytes{2}, local);
  EXPECT_EQ(store.readTabrelKey(local), Bytes{2});
}

TEST(QAInMemoryTabrelKeyStoreTest, AllStorageUnavailableFailsEveryOperationButClearAll) {
  QAInMemoryTabrelKeyStore store(Bytes{1}, Bytes{2}, QATabrelKeyStoreFailure::allStorageUnavailable);
  const auto failure = QATabrelKeyStoreFailure::allStorageUnavailable;
  for (auto location : {sync, local}) {
    expectFailure([&] { store.readTabrelKey(location); }, failure);
    expectFailure([&] { store.writeTabrelKey(Bytes{3}, location); }, failure);
    expectFailure([&] { store.deleteTabrelKey(location); }, failure);
  }
  EXPECT_EQ(store.value(local), Bytes{2});
  // clearAll works in spite of the failure and empties both seeded slots.
  store.clearAll();
  EXPECT_EQ(store.value(sync), std::nullopt);
  EXPECT_EQ(store.value(local), std::nullopt);
}

}  // namespace
}  // namespace pellary
