// Key material is wiped before its memory goes back to the allocator. The
// test program replaces the global operator delete to look into every block
// released while a test watches, for the bytes of a marker key.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "core/qa/in_memory_tabrel_key_store.h"
#include "core/store/database/database.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/keys/crypto_box.h"
#include "core/store/keys/secure_random.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "tests/support/temporary_directory.h"

namespace {

std::atomic<bool> watching{false};
std::atomic<int> unwipedReleases{0};
std::uint8_t marker[16];

void inspect(const void* block, std::size_t size) {
  if (block == nullptr || !watching.load(std::memory_order_relaxed)) return;
  const auto* begin = static_cast<const std::uint8_t*>(block);
  if (std::search(begin, begin + size, std::begin(marker), std::end(marker)) != begin + size) ++unwipedReleases;
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  inspect(block, block != nullptr ? ::malloc_usable_size(block) : 0);
  std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
  inspect(block, size);
  std::free(block);
}

namespace pellary {
namespace {

// A 32-byte key whose first half is the marker.
Bytes markedKey() {
  Bytes key(32, 0x42);
  std::copy(std::begin(marker), std::end(marker), key.begin());
  return key;
}

class KeyWipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < sizeof marker; ++i) marker[i] = static_cast<std::uint8_t>(0xA0 + i * 7);
    unwipedReleases = 0;
  }
  void TearDown() override { watching = false; }

  // Counts the marked blocks released while `work` runs.
  template <class Work>
  int unwipedDuring(Work work) {
    unwipedReleases = 0;
    watching = true;
    work();
    watching = false;
    return unwipedReleases.load();
  }
};

TEST_F(KeyWipeTest, ATabrelKeyWipesItsBytesOnDestructionAndBeforeAnAssignmentReplacesThem) {
  EXPECT_EQ(unwipedDuring([] { TabrelKey key(markedKey()); }), 0);
  EXPECT_EQ(unwipedDuring([] {
              TabrelKey key(markedKey());
              key = TabrelKey(Bytes(8, 1));  // a shorter key: the old buffer is released
            }),
            0);
  EXPECT_EQ(unwipedDuring([] {
              TabrelKey key(markedKey());
              const TabrelKey other(Bytes(64, 2));  // a longer key: the copy needs a new buffer
              key = other;
            }),
            0);
}

TEST_F(KeyWipeTest, TheKeyManagerWipesWhatItReadsAndTheSaltItDerivesWith) {
  auto primary = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, markedKey(), std::nullopt);
  auto root = std::make_shared<QAInMemoryTabrelKeyStore>(std::nullopt, markedKey(), std::nullopt);
  auto manager = std::make_shared<TabrelKeyManager>(primary, root, std::make_shared<OpenSslCryptoBox>(),
                                                    std::make_shared<SystemSecureRandomGenerator>());
  EXPECT_EQ(unwipedDuring([&] { manager->tabrelKeyStatus(); }), 0);
  EXPECT_EQ(unwipedDuring([&] { manager->loadOrCreateTabrelKey(); }), 0);
  EXPECT_EQ(unwipedDuring([&] {
              // An optional of our own: a Bytes argument would be copied into a temporary one.
              std::optional<Bytes> salt = markedKey();
              Bytes derived = manager->deriveLocalStorageKey(DerivedKeyPurpose::database, salt);
              secureZero(*salt);
              secureZero(derived);
            }),
            0);
}

TEST_F(KeyWipeTest, OpeningTheStoreLeavesNoCopyOfTheDatabaseKeyBehind) {
  testing::TemporaryDirectory directory;
  EXPECT_EQ(unwipedDuring([&] {
              Bytes databaseKey = markedKey();
              Bytes blobKey(32, 7);
              {
                DatabaseClipStore store(directory.path() / "tabrel.sqlite", directory.path() / "blobs", databaseKey,
                                        blobKey);
              }
              secureZero(databaseKey);
            }),
            0);
}

}  // namespace
}  // namespace pellary
