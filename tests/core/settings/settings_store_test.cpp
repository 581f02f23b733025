/*
 * Checks how the settings bytes are kept under one key of a defaults file. The fixture places that
 * file in a temporary directory, and a test can change the value through defaults() while a store
 * works on the same key. Loading returns data as it is, without parsing it, and throws for a value
 * of another type. Saving looks at the stored value first: if that is no readable settings
 * document it is copied to a side key before the new bytes replace it.
 */
#include "core/settings/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/settings_snapshot.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

const std::string kKey(DefaultsSettingsStore::standardKey);

Bytes bytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  // Asks for the shared instance of the path. The tests rely on a value set through one handle
  // being seen through another.
  std::shared_ptr<DefaultsStore> defaults() const { return DefaultsStore::shared(root_ / "defaults.json"); }
  DefaultsSettingsStore store() const { return DefaultsSettingsStore(defaults(), kKey); }

  testing::TemporaryDirectory temporary_{"pellary-settings-store"};
  // Initialised from temporary_, so it must stay declared after it.
  const fs::path root_ = temporary_.path();
};

TEST_F(SettingsStoreTest, TheStandardKeyIsTheVersionedSettingsKey) {
  EXPECT_EQ(kKey, "pellary.settings.v1");
}

TEST_F(SettingsStoreTest, LoadsDataValuesAndRefusesValuesOfAnotherType) {
  struct Case {
    const char* name;
    std::function<void(DefaultsStore&)> stored;
    std::optional<Bytes> loaded;
    bool unreadable;
  };
  // No value and empty data are different results: the first loads as nullopt, the second as
  // present bytes of length zero. The data row loads although it is no complete settings document,
  // because load does not decode.
  const std::vector<Case> cases = {
      {"never written", [](DefaultsStore&) {}, std::nullopt, false},
      {"a string", [](DefaultsStore& d) { d.set(kKey, DefaultsValue::fromString("{}")); }, std::nullopt, true},
      {"a number", [](DefaultsStore& d) { d.set(kKey, DefaultsValue::fromInteger(3)); }, std::nullopt, true},
      {"a list", [](DefaultsStore& d) { d.set(kKey, DefaultsValue::fromList({})); }, std::nullopt, true},
      {"data", [](DefaultsStore& d) { d.set(kKey, DefaultsValue::fromData(bytes("{\"a\":1}"))); }, bytes("{\"a\":1}"),
       false},
      {"empty data", [](DefaultsStore& d) { d.set(kKey, DefaultsValue::fromData({})); }, Bytes{}, false},
  };
  for (const auto& c : cases) {
    auto d = defaults();
    // The rows share one file, so the value of the row before has to go first.
    d->remove(kKey);
    c.stored(*d);
    if (c.unreadable) {
      EXPECT_THROW(store().load(), SettingsDocumentUnreadable) << c.name;
      EXPECT_TRUE(d->value(kKey).has_value()) << c.name << ": the value must stay until the next save";
    } else {
      EXPECT_EQ(store().load(), c.loaded) << c.name;
    }
  }
}

TEST_F(SettingsStoreTest, SavedBytesSurviveARestartAndTheLastSaveWins) {
  const Bytes first = encodeSettingsDocument(SettingsSnapshot::defaultSnapshot());
  SettingsSnapshot changed = SettingsSnapshot::defaultSnapshot();
  changed.hasCompletedOnboarding = true;
  const Bytes second = encodeSettingsDocument(changed);
  {
    auto s = store();
    s.save(first);
    s.save(second);
  }
  // Nobody holds the defaults now: this reads the file again.
  EXPECT_EQ(store().load(), second);
  // Replacing a readable document leaves no side copy.
  EXPECT_FALSE(defaults()->value(kKey + ".undecodable"));
}

TEST_F(SettingsStoreTest, AnEmptyBlockIsStoredAsPresentEmptyData) {
  {
    auto s = store();
    s.save({});
  }
  const auto loaded = store().load();
  // Stops here when nothing was loaded, since the next line dereferences it.
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->empty());
}

TEST_F(SettingsStoreTest, AnUnreadableStoredValueIsKeptAsideBeforeItIsReplaced) {
  const Bytes document = encodeSettingsDocument(SettingsSnapshot::defaultSnapshot());
  const Bytes broken = bytes("{\"general\": not json");
  // It can be loaded, but it is no document, so a save over it must keep it aside like broken
  // text.
  const Bytes emptyBlock;
  auto d = defaults();

  d->set(kKey, DefaultsValue::fromData(broken));
  store().save(document);
  EXPECT_EQ(d->data(kKey + ".undecodable"), broken);
  EXPECT_EQ(d->data(kKey), document);

  // A readable document is simply replaced.
  store().save(document);
  EXPECT_FALSE(d->value(kKey + ".undecodable-2"));

  // Later unreadable values take the next free side key, whatever their type.
  d->set(kKey, DefaultsValue::fromData(emptyBlock));
  store().save(document);
  d->set(kKey, DefaultsValue::fromString("settings"));
  store().save(document);
  // The first side key still holds the first broken value: three replacements used three keys,
  // numbered from the second on, and overwrote none of them.
  EXPECT_EQ(d->data(kKey + ".undecodable"), broken);
  EXPECT_EQ(d->data(kKey + ".undecodable-2"), emptyBlock);
  EXPECT_EQ(d->string(kKey + ".undecodable-3"), "settings");
  EXPECT_EQ(d->data(kKey), document);
}

// The store has just written a readable document itself. It must not take that as still true at
// its next save, because another holder of the defaults may have put something else there.
TEST_F(SettingsStoreTest, AValueChangedBehindTheStoresBackIsCheckedAgain) {
  const Bytes document = encodeSettingsDocument(SettingsSnapshot::defaultSnapshot());
  // Valid JSON, but a list where the document must be an object.
  const Bytes broken = bytes("[1, 2]");
  auto s = store();
  s.save(document);
  defaults()->set(kKey, DefaultsValue::fromData(broken));
  s.save(document);
  EXPECT_EQ(defaults()->data(kKey + ".undecodable"), broken);
}

}  // namespace
}  // namespace pellary
