/*
 * Checks the sync state store, which keeps one optional run of bytes under a key in a defaults
 * file. A test builds its own StateStoreFixture over a temporary folder, writes through the store
 * and then looks both through readState and at the DefaultsStore underneath. Reads are answered
 * from the defaults object, so a test that is about the file itself calls reload before looking
 * again.
 */
#include "core/sync/sync_state_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

using testing::TemporaryDirectory;

constexpr const char* key = "cloudKitSyncEngineState.v1";

// Declaration order matters: the folder must exist before defaults takes its path, and defaults
// before the store that is built on it.
struct StateStoreFixture {
  TemporaryDirectory folder{"pellary-state-store"};
  std::shared_ptr<DefaultsStore> defaults = DefaultsStore::shared(folder.path() / "defaults.json");
  DefaultsSyncStateStore store{defaults, key};
};

TEST(DefaultsSyncStateStore, DataWrittenReadsBackByteForByte) {
  StateStoreFixture f;
  // Braces, a zero, 255 and a newline would be altered or cut short if the bytes passed through as
  // plain text.
  Bytes state{'{', '}', 0, 255, 10};
  f.store.writeState(state);
  EXPECT_EQ(f.store.readState(), state);
  EXPECT_EQ(f.defaults->data(key), state);
}

TEST(DefaultsSyncStateStore, WritingNoneRemovesTheKey) {
  StateStoreFixture f;
  f.store.writeState(Bytes{1, 2});
  f.store.writeState(std::nullopt);
  EXPECT_EQ(f.store.readState(), std::nullopt);
  EXPECT_FALSE(f.defaults->value(key).has_value());
  // The removal reached the file: a fresh read of it has no such key either.
  f.defaults->reload();
  EXPECT_FALSE(f.defaults->value(key).has_value());
}

TEST(DefaultsSyncStateStore, AValueOfAnotherTypeReadsAsNoneAndStays) {
  struct Case {
    const char* name;
    DefaultsValue value;
  };
  const Case cases[] = {
      {"string", DefaultsValue::fromString("left by something else")},
      {"number", DefaultsValue::fromInteger(42)},
      {"boolean", DefaultsValue::fromBoolean(true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StateStoreFixture f;
    f.defaults->set(key, c.value);
    EXPECT_EQ(f.store.readState(), std::nullopt);
    // Reading must not clear or replace a value the store cannot use.
    EXPECT_EQ(f.defaults->value(key), c.value);
  }
}

TEST(DefaultsSyncStateStore, TwoStoresOverTheSameDefaultsSeeEachOthersWrites) {
  StateStoreFixture f;
  DefaultsSyncStateStore other(DefaultsStore::shared(f.folder.path() / "defaults.json"), key);
  f.store.writeState(Bytes{1});
  EXPECT_EQ(other.readState(), Bytes{1});
  other.writeState(Bytes{2});
  EXPECT_EQ(f.store.readState(), Bytes{2});
  other.writeState(std::nullopt);
  EXPECT_EQ(f.store.readState(), std::nullopt);
}

// A file where the folder should be: no rights get a write past that.
TEST(DefaultsSyncStateStore, AFailedWriteThrowsAndKeepsTheStoredState) {
  StateStoreFixture f;
  f.store.writeState(Bytes{1});
  const std::filesystem::path folder = f.folder.path();
  const std::filesystem::path aside = folder.string() + ".aside";
  std::filesystem::rename(folder, aside);
  { std::ofstream(folder) << "in the way"; }
  EXPECT_THROW(f.store.writeState(Bytes{2}), std::filesystem::filesystem_error);
  std::filesystem::remove(folder);
  std::filesystem::rename(aside, folder);
  // Before any reload this looks at the value in memory, which must not have moved on to 2 when
  // the write threw.
  EXPECT_EQ(f.store.readState(), Bytes{1});
  // The file kept it too.
  f.defaults->reload();
  EXPECT_EQ(f.store.readState(), Bytes{1});
}

}  // namespace
}  // namespace pellary
