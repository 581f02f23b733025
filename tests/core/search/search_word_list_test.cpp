// Misspelt terms over the whole history: the store's list of words, kept in
// step with the clips by its triggers, and the candidates found through it.
#include <gtest/gtest.h>

#include "core/search/database_search_candidate_source.h"
#include "core/search/search_engine.h"
#include "core/search/search_words.h"
#include "core/store/database/encrypted_blob_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

constexpr double now = 1'720'000'000;
constexpr int historySize = 5000;
// With 5,000 rows a minute apart, this clip has 2,999 newer ones, so a search that only tested the
// newest 2,000 texts would never reach it.
constexpr int meetingAge = 3000;  // older than the newest 2,000 clips

using Strings = std::vector<std::string>;

// Straight into the table, as an import or sync leaves rows: the triggers,
// not the store's save, must list the words.
void insertClip(DatabaseConnection& connection, const std::string& preview, double createdAt) {
  // The content hash is a random id rather than a hash of the text, so rows with equal text still
  // differ in it. The same string fills preview_text and full_text, and byte_size is its length in
  // bytes, not characters.
  connection.execute(
      "INSERT INTO clips (uuid, created_at, modified_at, source_bundle_id, source_app_name, kind, preview_text, "
      "full_text, byte_size, content_hash) VALUES (?, ?, ?, 'org.example.Notes', 'Notes', 'text', ?, ?, ?, ?)",
      {Uuid::random().text(), createdAt, createdAt, preview, preview, static_cast<std::int64_t>(preview.size()),
       Uuid::random().text()});
}

// The store over a database the test also writes to directly.
class SharedDatabaseStore : public DatabaseClipStore {
 public:
  // The blob key is the same 32 bytes on every construction, so a store reopened over the same
  // directory works with the same key.
  SharedDatabaseStore(std::shared_ptr<Database> database, const std::filesystem::path& blobs)
      : DatabaseClipStore(std::move(database), std::make_shared<AESGCMBlobStore>(blobs, Bytes(32, 0x33)),
                          defaultInlinePayloadLimit) {}
};

// One database, one store and one directory serve all tests of this suite, because filling 5,000
// rows for each would be slow. A test that adds clips must remove them again, or the expected
// lists of the others no longer hold.
class SearchWordListTest : public ::testing::Test {
 protected:
  // The store is opened while the history is still empty, and the rows go in afterwards through
  // the database. Their words can then only have been listed row by row as they arrived, not by a
  // pass made at opening.
  static void SetUpTestSuite() {
    directory_ = new testing::TemporaryDirectory();
    database_ = std::make_shared<Database>(directory_->path() / "tabrel.sqlite", Bytes(32, 0x5A));
    store_ = openStore();
    database_->write([](DatabaseConnection& connection) {
      // Counting the age down inserts the oldest clip first, as a real history grows: age 5000
      // lands 300,000 seconds before now, age 1 just 60 seconds before it.
      for (int age = historySize; age > 0; --age) {
        // Only the clip of age 3000 holds "agenda" and "meeting", while the other 4,999 share
        // "shopping", "list" and "item". A hit on the meeting text therefore cannot come from a
        // neighbour.
        const std::string preview =
            age == meetingAge ? "agenda for the meeting" : "shopping list item " + std::to_string(age);
        insertClip(connection, preview, now - age * 60.0);
      }
    });
  }
  // The store shares ownership of the database, so it is released first; the directory goes last,
  // once nothing here holds the files inside it.
  static void TearDownTestSuite() {
    store_.reset();
    database_.reset();
    delete directory_;
  }

  static std::shared_ptr<DatabaseClipStore> openStore() {
    return std::make_shared<SharedDatabaseStore>(database_, directory_->path() / "blobs");
  }

  // Builds a new engine for each query, so nothing an engine may keep carries over from one search
  // to the next. It returns the preview texts in result order, and the comparisons in the tests
  // depend on that order as well as on the content. Each hit must have a preview text, since it is
  // dereferenced unchecked.
  static Strings search(const std::string& query) {
    // The clock is pinned to the moment the clip ages are counted from, so results do not depend
    // on the day the tests run.
    TabrelSearchEngine engine(store_, 100'000, SearchCalendar{"UTC", "en_US"},
                              [] { return Date::fromSecondsSince1970(now); });
    Strings previews;
    for (const auto& result : engine.search({query, 200}).results) previews.push_back(*result.clip.previewText);
    return previews;
  }

  // True only for exactly one row: a missing word counts 0 and a word listed twice would count 2,
  // and both give false.
  static bool listed(const std::string& word) {
    return database_->read([&](DatabaseConnection& connection) {
      return connection.fetchInt64("SELECT COUNT(*) FROM search_words WHERE word = ?", {word}).value_or(0) == 1;
    });
  }

  static inline testing::TemporaryDirectory* directory_ = nullptr;
  static inline std::shared_ptr<Database> database_;
  static inline std::shared_ptr<DatabaseClipStore> store_;
};

TEST_F(SearchWordListTest, AMisspeltTermFindsAnEntryOlderThanTheNewestTwoThousand) {
  EXPECT_EQ(search("meetnig"), Strings{"agenda for the meeting"});
  // Both terms are misspelt, one by a missing letter and one by a swap, so neither can lead to the
  // clip by its exact spelling.
  EXPECT_EQ(search("agnda meetign"), Strings{"agenda for the meeting"});
  EXPECT_EQ(search("meetnig agenda"), Strings{"agenda for the meeting"});
  // Each term alone has matches, but no single clip holds both words, so the terms must be met by
  // the same clip.
  EXPECT_EQ(search("meetnig shopping"), Strings{});
}

TEST_F(SearchWordListTest, ATermWithTwoLettersSwappedFindsTheWordOverTheWholeHistory) {
  // Swaps are hard on trigrams because one swap changes several of them. Of the seven padded
  // trigrams of "agenda", "agneda" keeps three ("  a", " ag" and "da "), and "agenad" keeps four.
  // With two swaps "aegnad" keeps only "  a", and it must find nothing.
  const struct {
    const char* name;
    const char* query;
    Strings expected;
  } cases[] = {
      {"six letters", "agneda", {"agenda for the meeting"}},
      {"first two", "aegnda", {"agenda for the meeting"}},
      {"last two", "agenad", {"agenda for the meeting"}},
      {"with a term spelt right", "agneda meeting", {"agenda for the meeting"}},
      {"two swaps in six letters", "aegnad", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.name;
}

TEST_F(SearchWordListTest, ARecentTextTheIndexFoldsOtherwiseIsStillTestedByTheRanker) {
  // The ranker folds "ß" to "ss"; the index keeps it: only testing the
  // newest texts themselves finds this one.
  database_->write([](DatabaseConnection& connection) { insertClip(connection, "Treffen an der Stra\u00DFe", now); });
  // "strase" is one letter short of the folded "strasse", so the typo is measured against the
  // ranker's folding and not the stored "ß". "strqxzz" begins with the same three letters, which
  // must not be enough for a match.
  const struct {
    const char* name;
    const char* query;
    Strings expected;
  } cases[] = {
      {"folded alike", "strasse", {"Treffen an der Stra\u00DFe"}},
      {"a typo of it", "strase", {"Treffen an der Stra\u00DFe"}},
      {"near nothing", "strqxzz", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(c.query), c.expected) << c.name;
  // Takes the extra clip out again, since the suite's other tests share this history.
  database_->write([](DatabaseConnection& connection) {
    connection.execute("DELETE FROM clips WHERE preview_text = ?", {std::string("Treffen an der Stra\u00DFe")});
  });
}

// Follows one clip through save, update and deletion, checking after each step both the list
// itself and what a misspelt search finds through it.
TEST_F(SearchWordListTest, TheListFollowsSavesEditsAndDeletions) {
  const std::string preview = "quarterly invoice for the harbour";
  Clip clip;
  clip.uuid = Uuid::random();
  // Ten days is 864,000 seconds, while the whole shared history spans 300,000. This clip is thus
  // older than all 5,000 others, and a misspelt search cannot reach it by testing the newest
  // texts.
  clip.createdAt = Date::fromSecondsSince1970(now - 10 * 86'400.0);
  clip.modifiedAt = clip.createdAt;
  clip.previewText = preview;
  clip.contentHash = clip.uuid.text();
  // The clip is replaced by what the store returns, so the update further down starts from the
  // saved state.
  clip = store_->save({clip, {}});
  EXPECT_TRUE(listed("harbour"));
  EXPECT_EQ(search("harbuor invoce"), Strings{preview});

  // Only the last word changes: "harbour" loses its one holder and must leave the list, while
  // "quarterly" and "invoice" stay held by this same clip.
  clip.previewText = "quarterly invoice for the garden";
  store_->update(clip);
  EXPECT_FALSE(listed("harbour"));
  EXPECT_EQ(search("harbuor"), Strings{});
  EXPECT_EQ(search("gardn"), Strings{"quarterly invoice for the garden"});

  store_->deleteClip(clip.uuid, false);
  // "garden" came in with the edit and "quarterly" with the first save, so the deletion has to
  // clear words from both.
  EXPECT_FALSE(listed("garden"));
  EXPECT_FALSE(listed("quarterly"));
  EXPECT_EQ(search("gardn"), Strings{});
  // A word other clips still hold stays listed.
  EXPECT_TRUE(listed("shopping"));
}

// Strips the database down to what it held before the word list existed, then opens a store over
// it again. No clip is written in between, so the words found afterwards must come from the
// opening itself.
TEST_F(SearchWordListTest, OpeningAnOlderDatabaseListsTheWordsItHolds) {
  database_->write([](DatabaseConnection& connection) {
    // In SQLite a trigger goes with the table it is attached to, but not with another table it
    // merely writes to. Dropping them by name before the tables leaves none behind that refers to
    // a table that is gone.
    for (auto name : {"search_words_clip_insert", "search_words_clip_delete", "search_words_clip_update",
                      "search_word_trigrams_insert", "search_word_trigrams_delete"}) {
      connection.execute(std::string("DROP TRIGGER ") + name);
    }
    connection.execute("DROP TABLE search_word_trigrams");
    connection.execute("DROP TABLE search_words");
    connection.execute("DROP TABLE schema_additions");  // made before additions were numbered
  });
  // The new store replaces the shared one, so tests that run later in this suite use it too.
  store_ = openStore();
  EXPECT_TRUE(listed("meeting"));
  EXPECT_TRUE(listed("shopping"));
  EXPECT_EQ(search("meetnig"), Strings{"agenda for the meeting"});
}

// Uses a database of its own, because emptying the shared one would take the history away from the
// other tests.
TEST(SearchWordListDeletionTest, DeletingTheWholeHistoryEmptiesTheList) {
  testing::TemporaryDirectory directory;
  DatabaseClipStore store(directory.path() / "tabrel.sqlite", directory.path() / "blobs", Bytes(32, 0x11),
                          Bytes(32, 0x33));
  // "lantern" and "orchid" each stand in two clips and "harbour" in one, so both shared and single
  // words have to go.
  for (const char* preview : {"harbour lantern", "lantern orchid", "orchid"}) {
    Clip clip;
    clip.uuid = Uuid::random();
    clip.createdAt = Date::fromSecondsSince1970(now);
    clip.modifiedAt = clip.createdAt;
    clip.previewText = preview;
    clip.contentHash = clip.uuid.text();
    store.save({clip, {}});
  }
  // "lantern" has eight padded trigrams and six must be shared. The other two words share none
  // with it, and although two clips hold the word it comes back once.
  EXPECT_EQ(store.searchWordsSharingTrigrams(searchWordTrigrams("lantern"), 6), Strings{"lantern"});
  store.deleteEntireTabrel(false);
  // A minimum of one shared trigram is the loosest question to ask: any row left over for these
  // words would answer it.
  for (const char* word : {"harbour", "lantern", "orchid"})
    EXPECT_TRUE(store.searchWordsSharingTrigrams(searchWordTrigrams(word), 1).empty()) << word;
}

TEST(SearchWordsTest, ListsFoldedDistinctWordsAMisspellingCouldStandFor) {
  // The expected lists are sorted, not in text order: "draft" comes before "resume" although it is
  // second in its text. The limits show in pairs: "an" is dropped while the three characters of
  // "x9z" are kept, and 48 letters pass where 49 do not.
  const struct {
    const char* name;
    std::string first;
    std::string second;
    Strings listed;
  } cases[] = {
      {"folded and distinct", "Café CAFÉ café", "", {"cafe"}},
      {"both texts", "Résumé draft", "TextEdit", {"draft", "resume", "textedit"}},
      {"too short or numbers only", "an 12345 x9z ok", "", {"x9z"}},
      {"underscores join words", "snake_case names", "", {"names", "snake_case"}},
      {"too long to be typed", std::string(49, 'a') + " " + std::string(48, 'b'), "", {std::string(48, 'b')}},
      {"symbols are not words", "🎉 ✓ —", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(listedSearchWords(c.first, c.second), c.listed) << c.name;
}

// A word gets two spaces in front and one behind, and the distinct windows of three come back
// sorted. "test" becomes seven characters and gives five trigrams; "aaaa" also has five windows,
// but "aaa" occurs twice, which leaves four. "één" shows that windows count characters and not
// UTF-8 bytes, so no letter is cut in half.
TEST(SearchWordsTest, TrigramsArePaddedAndDistinct) {
  EXPECT_EQ(searchWordTrigrams("test"), (Strings{"  t", " te", "est", "st ", "tes"}));
  EXPECT_EQ(searchWordTrigrams("aaaa"), (Strings{"  a", " aa", "aa ", "aaa"}));
  EXPECT_EQ(searchWordTrigrams("één"), (Strings{"  é", " éé", "én ", "één"}));
}

TEST(SearchWordsTest, JsonArraysEscapeWhatJsonReserves) {
  EXPECT_EQ(jsonStringArray({}), "[]");
  EXPECT_EQ(jsonStringArray({"a\"b", "c\\d", std::string("e\x01", 2)}), R"(["a\"b","c\\d","e\u0001"])");
}

}  // namespace
}  // namespace pellary
