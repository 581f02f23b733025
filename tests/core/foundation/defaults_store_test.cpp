/*
 * Checks a typed key-value store kept in a JSON file. Callers get a store through
 * DefaultsStore::shared, which returns the same object for the same file while someone holds it,
 * so tests that want to see what is on disk must first drop their store or call reload. Each set
 * and remove writes the file at once, and reads are served from memory. The remaining tests cover
 * what surrounds a write: permissions, leftover temporary files, unreadable content, failure and
 * concurrent callers.
 */
#include "core/foundation/defaults_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>
#include <vector>

#include "core/foundation/file_io.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary root. The config folder below it is not created here, so a
// store's first write has to create it.
class DefaultsStoreTest : public ::testing::Test {
 protected:
  static void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A missing file and an empty one both give empty text.
  static std::string readText(const fs::path& path) {
    auto bytes = readFileIfExists(path);
    return bytes ? stringFromBytes(*bytes) : std::string();
  }
  // Needs the folder to exist, since directory_iterator throws on a missing one.
  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
      if (entry.path().filename().string().starts_with("defaults.json.corrupt-")) found.push_back(entry.path());
    }
    return found;
  }

  testing::TemporaryDirectory temporary_{"pellary-defaults"};
  // Built from temporary_, as file_ is from root_; members are initialised in declaration order,
  // so these three must stay in this order.
  const fs::path root_ = temporary_.path();
  const fs::path file_ = root_ / "config" / "pellary" / "defaults.json";
};

TEST_F(DefaultsStoreTest, ValuesKeepTheirTypeInAFreshStoreOverTheSameFile) {
  Bytes allBytes;
  for (int b = 0; b < 256; ++b) allBytes.push_back(static_cast<std::uint8_t>(b));
  const auto nested = DefaultsValue::fromList(
      {DefaultsValue::fromString("a"), DefaultsValue::fromInteger(-3),
       DefaultsValue::fromList({DefaultsValue::fromBoolean(false), DefaultsValue::fromData({})})});
  {
    // The block drops this store at its end. Were it still held, shared would return the same
    // object below and nothing would be read from the file.
    auto store = DefaultsStore::shared(file_);
    store->set("data", DefaultsValue::fromData(allBytes));
    store->set("string", DefaultsValue::fromString("Grüße, \"quoted\"\n"));
    // A double cannot hold 2^63 - 1 exactly, so passing through one on the way would change the
    // value.
    store->set("integer", DefaultsValue::fromInteger(std::numeric_limits<std::int64_t>::max()));
    store->set("real", DefaultsValue::fromNumber(2.5));
    store->set("wholeReal", DefaultsValue::fromNumber(2.0));
    store->set("flag", DefaultsValue::fromBoolean(true));
    store->set("list", nested);
  }
  auto fresh = DefaultsStore::shared(file_);
  EXPECT_EQ(fresh->data("data"), allBytes);
  EXPECT_EQ(fresh->string("string"), "Grüße, \"quoted\"\n");
  EXPECT_EQ(fresh->integer("integer"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(fresh->number("real"), 2.5);
  // A whole real stays a number and does not turn into an integer in the file.
  EXPECT_EQ(fresh->value("wholeReal"), DefaultsValue::fromNumber(2.0));
  // The integer getter does accept a number without a fraction: 2.0 gives 2, while 2.5 gives
  // nothing further down.
  EXPECT_EQ(fresh->integer("wholeReal"), 2);
  EXPECT_EQ(fresh->boolean("flag"), true);
  EXPECT_EQ(fresh->value("list"), nested);
  // Keys come back sorted, not in the order they were set.
  EXPECT_EQ(fresh->keys(),
            (std::vector<std::string>{"data", "flag", "integer", "list", "real", "string", "wholeReal"}));

  // A getter of another type gives nothing rather than a converted value.
  EXPECT_FALSE(fresh->string("data"));
  EXPECT_FALSE(fresh->data("string"));
  EXPECT_FALSE(fresh->boolean("integer"));
  EXPECT_FALSE(fresh->integer("real"));
  EXPECT_FALSE(fresh->number("flag"));
  EXPECT_FALSE(fresh->list("string"));
  EXPECT_FALSE(fresh->value("missing"));
}

TEST_F(DefaultsStoreTest, OneObjectPerCanonicalFileWhileHeld) {
  fs::create_directories(file_.parent_path());
  auto store = DefaultsStore::shared(file_);
  // Compares the pointers, so both spellings of the path must lead to the very same object.
  EXPECT_EQ(store, DefaultsStore::shared(file_.parent_path() / "." / "defaults.json"));
  EXPECT_EQ(store, DefaultsStore::shared(file_.parent_path() / ".." / "pellary" / "defaults.json"));
  EXPECT_NE(store, DefaultsStore::shared(file_.parent_path() / "other.json"));

  store->set("k", DefaultsValue::fromString("v"));
  EXPECT_EQ(DefaultsStore::shared(file_)->string("k"), "v");
}

TEST_F(DefaultsStoreTest, FileIsPrivateAndNoTemporaryFileRemains) {
  auto store = DefaultsStore::shared(file_);
  store->set("k", DefaultsValue::fromBoolean(true));
  store->set("k", DefaultsValue::fromBoolean(false));

  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, privateFilePermissions);
  EXPECT_EQ(fs::status(file_.parent_path()).permissions() & fs::perms::all, privateDirectoryPermissions);
  // Two writes have happened, yet the settings file is the only entry in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file_.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DefaultsStoreTest, StaleTemporaryFilesOfAnInterruptedWriteAreRemovedAndNothingElse) {
  struct Case {
    const char* name;
    std::string file;
    bool removed;
  };
  // Only the first name has all the parts: a leading dot, this store's file name, an identifier
  // and the .tmp ending. Each of the others breaks one or more of them and must survive.
  const std::vector<Case> cases = {
      {"left by a write", ".defaults.json.0b0e3a5c-6a4f-4d41-9d1e-2f0c8a7b6e51.tmp", true},
      {"another file's", ".other.json.0b0e3a5c-6a4f-4d41-9d1e-2f0c8a7b6e51.tmp", false},
      {"not an identifier", ".defaults.json.notanidentifier-at-all-but-as-long-as-one.tmp", false},
      {"no dot in front", "defaults.json.0b0e3a5c-6a4f-4d41-9d1e-2f0c8a7b6e51.tmp", false},
      {"the settings aside", "defaults.json.corrupt-20260101T000000Z", false},
  };
  writeText(file_, R"({"format": 1, "values": {"k": {"type": "boolean", "value": true}}})");
  for (const auto& c : cases) writeText(file_.parent_path() / c.file, "partial");
  auto store = DefaultsStore::shared(file_);

  EXPECT_EQ(store->removeStaleTemporaryFiles(), 1u);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(file_.parent_path() / c.file), c.removed) << c.name;
  EXPECT_EQ(store->boolean("k"), true);
  // Comparing the raw text shows that the clean-up does not rewrite the settings, not even with
  // other spacing.
  EXPECT_EQ(readText(file_), R"({"format": 1, "values": {"k": {"type": "boolean", "value": true}}})");
}

TEST_F(DefaultsStoreTest, RemoveWritesThrough) {
  auto store = DefaultsStore::shared(file_);
  store->set("a", DefaultsValue::fromInteger(1));
  store->set("b", DefaultsValue::fromInteger(2));
  store->remove("a");
  // Removing a key that was never set is not an error.
  store->remove("never-set");
  // Drops the only holder, so the next store has to read the file.
  store.reset();
  auto fresh = DefaultsStore::shared(file_);
  EXPECT_FALSE(fresh->value("a"));
  EXPECT_EQ(fresh->integer("b"), 2);
}

TEST_F(DefaultsStoreTest, UnreadableFileIsKeptAsideBeforeTheFirstWriteAndTheStoreStartsEmpty) {
  // In order: broken syntax, a top level that is no object, bad base64, an unknown value type, an
  // unknown format, and 2^64 - 1, which is beyond a signed 64-bit integer. One bad entry makes the
  // whole file count as unreadable.
  const std::vector<std::string> unreadable = {
      "{not json",
      "[1, 2]",
      R"({"format": 1, "values": {"k": {"type": "data", "value": "not base64!"}}})",
      R"({"format": 1, "values": {"k": {"type": "colour", "value": "red"}}})",
      R"({"format": 2, "values": {}})",
      R"({"format": 1, "values": {"k": {"type": "number", "value": 18446744073709551615}}})",
  };
  for (const auto& content : unreadable) {
    SCOPED_TRACE(content);
    // Clears the files set aside in the previous round, which would otherwise upset the counts
    // below.
    fs::remove_all(file_.parent_path());
    writeText(file_, content);

    auto store = DefaultsStore::shared(file_);
    EXPECT_TRUE(store->keys().empty());
    // Reloading must not count as the first write, so the file stays where it is.
    store->reload();
    EXPECT_EQ(readText(file_), content) << "opening or reloading must not touch the file";
    EXPECT_TRUE(asideFiles().empty());

    store->set("k", DefaultsValue::fromString("new"));
    const auto aside = asideFiles();
    // Guards the access to aside[0].
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), content);

    // Only the first write moves a file aside.
    store->set("k2", DefaultsValue::fromString("newer"));
    EXPECT_EQ(asideFiles().size(), 1u);
    // Released so that the check below reads the new file, and so that the next round does not get
    // this object back.
    store.reset();
    EXPECT_EQ(DefaultsStore::shared(file_)->string("k"), "new");
  }
}

TEST_F(DefaultsStoreTest, FailedWriteThrowsAndChangesNothing) {
  // A regular file where the folder should be makes every write fail.
  writeText(root_ / "blocked", "");
  // Opening does not throw; the error comes only with the write.
  auto store = DefaultsStore::shared(root_ / "blocked" / "defaults.json");
  EXPECT_THROW(store->set("k", DefaultsValue::fromString("v")), fs::filesystem_error);
  // The value must not stay in memory either, or the store would report something that was never
  // saved.
  EXPECT_FALSE(store->value("k"));
}

TEST_F(DefaultsStoreTest, ReloadTakesInChangesMadeOutsideTheObject) {
  auto store = DefaultsStore::shared(file_);
  store->set("k", DefaultsValue::fromString("old"));

  const fs::path other = root_ / "other" / "defaults.json";
  // A second store produces a valid file, which is then copied over the first one behind its back.
  DefaultsStore::shared(other)->set("k", DefaultsValue::fromString("from elsewhere"));
  fs::copy_file(other, file_, fs::copy_options::overwrite_existing);

  EXPECT_EQ(store->string("k"), "old");
  store->reload();
  EXPECT_EQ(store->string("k"), "from elsewhere");
}

TEST_F(DefaultsStoreTest, ConcurrentWritersLoseNothing) {
  auto store = DefaultsStore::shared(file_);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The store and t are captured by value: each thread keeps the store alive, and t changes
    // while the threads run.
    writers.emplace_back([store, t] {
      for (int i = 0; i < 10; ++i) {
        store->set("t" + std::to_string(t) + "." + std::to_string(i), DefaultsValue::fromInteger(i));
        (void)store->keys();
      }
    });
  }
  for (auto& writer : writers) writer.join();
  // Counts what reached the disk and not just memory. Four writers with ten distinct keys each
  // make 40; a write that saved an older state over a newer one would lose some.
  store->reload();
  EXPECT_EQ(store->keys().size(), 40u);
}

TEST_F(DefaultsStoreTest, NonFiniteNumbersAreRefused) {
  // The refusal comes when the value is made, before a store is involved. JSON has no form for NaN
  // or infinity.
  EXPECT_THROW(DefaultsValue::fromNumber(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
  EXPECT_THROW(DefaultsValue::fromNumber(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST_F(DefaultsStoreTest, StandardPathFollowsXdgConfigHome) {
  const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string saved = savedXdg ? savedXdg : "";
  const char* home = std::getenv("HOME");

  setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
  EXPECT_EQ(DefaultsStore::standardPath(), root_ / "xdg" / "pellary" / "defaults.json");
  // A relative path counts as unset, so the result falls back to .config under HOME.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(DefaultsStore::standardPath(), fs::path(home) / ".config" / "pellary" / "defaults.json");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultsStore::standardPath(), fs::path(home) / ".config" / "pellary" / "defaults.json");

  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (savedXdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace pellary
