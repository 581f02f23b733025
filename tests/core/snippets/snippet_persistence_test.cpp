/*
 * Checks how a snippet list lives on in a defaults file: when the seed counts, what is written,
 * where unreadable data goes and what a failed write leaves behind. Each test has its own
 * temporary directory and builds libraries through run(), which puts a new persistence object over
 * the store of that one file. Inner scopes end a library before the next step looks at what was
 * stored.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/foundation/json.h"
#include "core/snippets/snippet_library.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

const std::string kKey(DefaultsSnippetPersistence::standardKey);

// The id is new on each call, so two snippets with the same title still differ.
Snippet snippet(std::string title, std::optional<std::string> folder = std::nullopt, std::string body = "Body") {
  return Snippet{Uuid::random(), std::move(title), std::move(body), std::move(folder), 0};
}

std::vector<std::string> titles(const std::vector<Snippet>& snippets) {
  std::vector<std::string> out;
  for (const auto& s : snippets) out.push_back(s.title);
  return out;
}

// Each "run" opens the defaults file afresh, as a new process would.
class SnippetPersistenceTest : public ::testing::Test {
 protected:
  fs::path file() const { return root_ / "pellary" / "defaults.json"; }
  std::shared_ptr<DefaultsStore> defaults() const { return DefaultsStore::shared(file()); }
  std::shared_ptr<DefaultsSnippetPersistence> persistence() const {
    return std::make_shared<DefaultsSnippetPersistence>(defaults(), kKey);
  }
  StaticSnippetLibrary run(std::vector<Snippet> seed) const {
    return StaticSnippetLibrary(std::move(seed), SnippetExpansionContext::withoutClipboard(), persistence());
  }

  testing::TemporaryDirectory temporary_{"pellary-snippets"};
  // Members are initialised in declaration order, so temporary_ has to stand before root_.
  const fs::path root_ = temporary_.path();
};

TEST_F(SnippetPersistenceTest, ListIsStoredAsAJsonArrayUnderTheKeyAndSurvivesARestart) {
  std::vector<Snippet> saved;
  {
    auto lib = run({snippet("Seed")});
    lib.add(snippet("Added", "Work", "Text with {date}"));
    saved = lib.allSnippets();
  }
  ASSERT_EQ(saved.size(), 2u);

  // Nobody holds the store now: this reads the file again.
  const auto data = defaults()->data(kKey);
  ASSERT_TRUE(data);
  const Json stored = Json::parse(stringFromBytes(*data));
  ASSERT_TRUE(stored.is_array());
  ASSERT_EQ(stored.size(), 2u);
  // The random id has to be spliced into the expected text. Comparing the whole object also shows
  // that a snippet without a folder gets no folder key.
  EXPECT_EQ(stored[0],
            Json::parse(R"({"id": ")" + saved[0].id.text() + R"(", "title": "Seed", "body": "Body", "sortIndex": 0})"));
  EXPECT_EQ(stored[1]["folder"], "Work");

  // The stored list wins: had the seed counted, there would be one snippet here, not two.
  EXPECT_EQ(run({snippet("Other seed")}).allSnippets(), saved);
}

TEST_F(SnippetPersistenceTest, NothingStoredDiffersFromAnEmptyList) {
  EXPECT_EQ(persistence()->loadSnippets(), std::nullopt);
  persistence()->saveSnippets({});
  EXPECT_EQ(persistence()->loadSnippets(), std::vector<Snippet>{});

  // A value of another type counts as nothing stored.
  defaults()->set(kKey, DefaultsValue::fromString("[]"));
  // Read as text, "[]" would be a valid empty list, so nullopt shows that the stored type decides.
  EXPECT_EQ(persistence()->loadSnippets(), std::nullopt);
}

TEST_F(SnippetPersistenceTest, DeletingEverySnippetDoesNotBringTheSeedBack) {
  {
    auto lib = run({snippet("Seed one"), snippet("Seed two")});
    for (const auto& s : lib.allSnippets()) lib.deleteSnippet(s.id);
  }
  EXPECT_TRUE(run({snippet("Seed one"), snippet("Seed two")}).allSnippets().empty());
}

TEST_F(SnippetPersistenceTest, UndecodableDataIsKeptAsideBeforeTheFirstOverwrite) {
  // This is valid JSON with a bad id, the next value is no JSON at all; both have to surface as
  // JsonDecodingError.
  const Bytes broken = bytesFromString(R"([{"id": "not a uuid"}])");
  const Bytes notJson = bytesFromString("\x01\x02 not json");
  defaults()->set(kKey, DefaultsValue::fromData(broken));
  EXPECT_THROW(persistence()->loadSnippets(), JsonDecodingError);

  {
    auto lib = run({snippet("Seed")});
    EXPECT_EQ(titles(lib.allSnippets()), (std::vector<std::string>{"Seed"}));
    EXPECT_EQ(defaults()->data(kKey), broken) << "construction must not overwrite the stored data";
    // Loading failed, so the library started from its seed. This first change saves the list, and
    // only then are the broken bytes copied to the ".undecodable" key.
    lib.add(snippet("New"));
  }
  EXPECT_EQ(defaults()->data(kKey + ".undecodable"), broken);
  EXPECT_EQ(titles(*persistence()->loadSnippets()), (std::vector<std::string>{"Seed", "New"}));

  // A readable list is not copied again; a second broken one gets its own key.
  persistence()->saveSnippets({snippet("Again")});
  EXPECT_FALSE(defaults()->value(kKey + ".undecodable-2"));
  defaults()->set(kKey, DefaultsValue::fromData(notJson));
  EXPECT_THROW(persistence()->loadSnippets(), JsonDecodingError);
  run({}).add(snippet("Third"));
  EXPECT_EQ(defaults()->data(kKey + ".undecodable"), broken);
  EXPECT_EQ(defaults()->data(kKey + ".undecodable-2"), notJson);

  // A value of another type is kept aside too.
  defaults()->set(kKey, DefaultsValue::fromInteger(5));
  // No load comes first here: the save itself keeps the old value, under the next free number.
  persistence()->saveSnippets({});
  EXPECT_EQ(defaults()->integer(kKey + ".undecodable-3"), 5);
}

TEST_F(SnippetPersistenceTest, FailedWriteOfTheDefaultsFileUndoesTheChange) {
  auto lib = run({snippet("Seed")});
  lib.add(snippet("Kept"));
  const auto before = lib.allSnippets();

  // Make the folder unwritable by putting a file where the store's folder is.
  fs::remove_all(file().parent_path());
  // An ordinary file under the folder's name keeps the store from creating the folder again, so
  // the write behind add() throws.
  std::ofstream(file().parent_path()) << "";
  EXPECT_THROW(lib.add(snippet("Lost")), fs::filesystem_error);
  EXPECT_EQ(lib.allSnippets(), before);
}

}  // namespace
}  // namespace pellary
