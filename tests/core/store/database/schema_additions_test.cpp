// Histories made by earlier builds, each as it stood before one of the
// numbered schema additions, opened by this one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/foundation/enum_traits.h"
#include "core/foundation/file_io.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/database/database_schema.h"
#include "tests/core/store/database/frozen_schema.h"
#include "tests/core/store/database/shared_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary {
namespace {

namespace fs = std::filesystem;

using testing::blobKey;
using testing::databaseKey;

// As a plain integer, so that it can be counted up to, compared with the stored number and raised
// by one.
constexpr auto latest = static_cast<std::int64_t>(latestSchemaAddition);
// The additions were numbered when there were six: builds before left no number.
constexpr std::int64_t additionsBeforeNumbering = 6;

// Turns an enumerator into the number a history stores; the casts in the other direction below
// rely on the same numbering from 1.
constexpr std::int64_t numberOf(SchemaAddition addition) {
  return static_cast<std::int64_t>(addition);
}

using TableRows = std::vector<std::vector<DatabaseValue>>;

// Reads a whole table as values that can be compared before and after an upgrade. Sorting by the
// first two columns makes the order independent of how the rows are stored, and means that the
// table needs at least two columns. The name is joined into the SQL because a table name cannot be
// bound as a parameter.
TableRows rowsOf(DatabaseConnection& connection, const std::string& table) {
  TableRows rows;
  for (const Row& row : connection.fetchAll("SELECT * FROM " + table + " ORDER BY 1, 2")) {
    std::vector<DatabaseValue> values;
    for (std::size_t column = 0; column < row.columnCount(); ++column) values.push_back(row.value(column));
    rows.push_back(std::move(values));
  }
  return rows;
}

// Gives 1 or 0. A view of the same name does not count, because the type is part of the condition.
std::int64_t tableCount(DatabaseConnection& connection, const std::string& name) {
  return connection.fetchInt64("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?", {name})
      .value_or(0);
}

// Every schema object but its page numbers.
TableRows schemaOf(DatabaseConnection& connection) {
  // The page numbers depend on the order in which objects were made, so an upgraded file and a new
  // one may differ there. Names starting with sqlite_ belong to SQLite itself, such as the indexes
  // behind UNIQUE, and are left out. The sql column holds the text of the CREATE statement, so a
  // comparison also finds a difference in wording.
  TableRows rows;
  for (const Row& row : connection.fetchAll("SELECT type, name, tbl_name, sql FROM sqlite_master "
                                            "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name")) {
    rows.push_back(
        {row.value(std::size_t{0}), row.value(std::size_t{1}), row.value(std::size_t{2}), row.value(std::size_t{3})});
  }
  return rows;
}

// Maps each regular file below the folder to its content, so comparing two snapshots finds added,
// removed and changed files alike, including any that SQLite keeps beside the database.
std::map<fs::path, Bytes> snapshot(const fs::path& folder) {
  std::map<fs::path, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path()] = *readFileIfExists(entry.path());
  }
  return files;
}

// What an earlier build wrote: a short text, one equal to its preview
// (stored once by later builds), a pinned and masked clip with a category, a manual
// expiry and two representations, and a text long enough to have a table
// of its own since.
std::vector<ClipPayload> earlierClips() {
  // The fractions .25 and .5 are exact in binary, so the dates can be compared for equality after
  // their trip through a REAL column.
  Clip shortText = testing::makeClip("short-text", 1'700'000'000.25);
  shortText.sourceBundleID = "org.example.Editor";
  shortText.sourceAppName = "Editor";
  shortText.useCount = 3;
  shortText.lastUsedAt = Date::fromSecondsSince1970(1'700'000'100.5);

  Clip itsPreview = testing::makeClip("text-as-preview", 1'700'000'005.0);
  itsPreview.previewText = "a note shown whole";
  itsPreview.fullText = itsPreview.previewText;

  Clip pinned = testing::makeClip("pinned-masked", 1'700'000'010.0);
  pinned.kind = ClipKind::richText;
  pinned.category = PrivacyCategory::iban;
  // The only pinned clip of the four: the totals checked after the upgrade expect three unpinned
  // clips and, for the pinned state, this one's 40 bytes.
  pinned.isPinned = true;
  pinned.isMasked = true;
  pinned.expiresAt = Date::fromSecondsSince1970(1'800'000'000.0);
  pinned.ttlSource = TTLSource::manual;
  pinned.syncExcluded = true;
  pinned.characterCount = 22;
  pinned.byteSize = 40;

  Clip longText = testing::makeClip("long-text", 1'700'000'020.0);
  std::string whole;
  while (whole.size() < listedTextHeadBytes + 300) whole += "line of a long text\n";
  // The loop adds 20 bytes at a time until the text is at least 300 bytes past the listing limit,
  // so it counts as long by a clear margin.
  longText.fullText = whole;
  longText.byteSize = static_cast<std::int64_t>(whole.size());

  auto bytes = [](std::string_view text) { return Bytes(text.begin(), text.end()); };
  return {
      {shortText, {testing::inlineText("short")}},
      {itsPreview, {testing::inlineText("a note shown whole")}},
      {pinned,
       {{"public.html", bytes("<b>NL00 BANK</b>"), std::nullopt}, {"public.utf8-plain-text", bytes("NL00 BANK"), {}}}},
      {longText, {testing::inlineText(whole)}},
  };
}

// Builds with the long texts' table wrote such a text's start in the clips
// row and the whole beside it.
void insertEarlierClip(DatabaseConnection& connection, ClipPayload& payload, bool splitsLongTexts) {
  // Writes the rows with plain SQL instead of the store, so that today's way of saving cannot
  // shape what is meant to be an old row. The payload is changed as well: its clip receives the id
  // of the new row.
  auto date = [](const std::optional<Date>& value) -> DatabaseValue {
    if (!value) return {};
    return value->secondsSince1970;
  };
  // Takes any optional enum that rawValue can name, here the category and the source of the
  // expiry; an absent one becomes an empty value.
  auto text = [](const auto& value) -> DatabaseValue {
    if (!value) return {};
    return std::string(rawValue(*value));
  };
  Clip& clip = payload.clip;
  // Splitting needs both a history that has clip_texts and a text over the limit. A text of
  // exactly listedTextHeadBytes stays whole in its row.
  const bool split = splitsLongTexts && clip.fullText && clip.fullText->size() > listedTextHeadBytes;
  // The texts are ASCII, so the start ends on a character.
  const std::optional<std::string> rowText = split ? clip.fullText->substr(0, listedTextHeadBytes) : clip.fullText;
  connection.execute(
      "INSERT INTO clips (uuid, created_at, modified_at, last_used_at, use_count, source_bundle_id, "
      "source_app_name, kind, category, preview_text, full_text, char_count, byte_size, content_hash, is_pinned, "
      "is_masked, expires_at, ttl_source, sync_excluded, storage_path) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {clip.uuid.text(),
       clip.createdAt.secondsSince1970,
       clip.modifiedAt.secondsSince1970,
       date(clip.lastUsedAt),
       clip.useCount,
       clip.sourceBundleID,
       clip.sourceAppName,
       std::string(rawValue(clip.kind)),
       text(clip.category),
       clip.previewText,
       rowText,
       clip.characterCount,
       clip.byteSize,
       clip.contentHash,
       clip.isPinned,
       clip.isMasked,
       date(clip.expiresAt),
       text(clip.ttlSource),
       clip.syncExcluded,
       clip.storagePath});
  // Needed for the rows below, which refer to the clip by it, and for the later comparison with
  // what the store returns. It must be read before another insert changes the last row id.
  clip.id = connection.lastInsertRowId();
  if (split) {
    // Counts newline characters, so a last line without one would not be counted; the long text
    // made above ends with one.
    const auto lines = static_cast<std::int64_t>(std::count(clip.fullText->begin(), clip.fullText->end(), '\n'));
    // The whole text goes in as bytes because the column is a BLOB; given as a string, SQLite
    // would keep it as TEXT.
    connection.execute("INSERT INTO clip_texts (clip_id, byte_count, line_count, full_text) VALUES (?, ?, ?, ?)",
                       {*clip.id, static_cast<std::int64_t>(clip.fullText->size()), lines,
                        Bytes(clip.fullText->begin(), clip.fullText->end())});
  }
  for (const auto& representation : payload.representations) {
    // One of data and path must be set and the other absent, or the table's CHECK refuses the row.
    connection.execute("INSERT INTO clip_payloads (clip_id, uti, data, path) VALUES (?, ?, ?, ?)",
                       {*clip.id, representation.uti, representation.data, representation.path});
  }
}

// The tables no addition rewrites, with what an earlier build left in them.
std::vector<std::string> keptTables(std::int64_t additions) {
  // The clips table is not listed, since its rows are checked through the store. The two tables
  // added later are named only for a history that has them, because reading a missing table would
  // fail.
  std::vector<std::string> tables{"clip_payloads", "retention_rules", "deleted_clips", "sync_state"};
  if (additions >= numberOf(SchemaAddition::syncVersions)) tables.push_back("sync_versions");
  if (additions >= numberOf(SchemaAddition::clipTexts)) tables.push_back("clip_texts");
  return tables;
}

struct EarlierHistory {
  std::string name;
  std::int64_t additions;  // how many of the numbered additions it has
  bool numbered;           // false: made before additions were numbered
};

// Each state a history can be in before the latest addition: left by a build
// before the numbering, or numbered by a build that knew no later addition
// or by an upgrade stopped between two additions.
std::vector<EarlierHistory> earlierHistories() {
  std::vector<EarlierHistory> histories;
  // Starts at 0, the bare first version. With a latest addition of 7 this loop gives seven
  // histories, 0 to 6, and the next one gives six, 1 to 6. The minimum keeps the loop from asking
  // for additions that do not exist.
  for (std::int64_t n = 0; n <= std::min(additionsBeforeNumbering, latest); ++n) {
    histories.push_back({"unnumbered, with " + std::to_string(n) + " additions", n, false});
  }
  // Stops before the latest, as a history numbered with it has nothing left to add.
  for (std::int64_t n = 1; n < latest; ++n) histories.push_back({"numbered " + std::to_string(n), n, true});
  return histories;
}

// Builds the schema as it stood after `additions`, from the statements as
// they shipped, then fills it as an earlier build did.
std::vector<ClipPayload> makeEarlierHistory(const fs::path& path, const EarlierHistory& history) {
  namespace frozen = testing::frozen_schema;
  std::vector<ClipPayload> clips = earlierClips();
  Database database(path, databaseKey);
  database.withoutTransaction([](DatabaseConnection& c) {
    for (auto pragma : connectionPragmas()) c.execute(pragma);
  });
  database.write([&](DatabaseConnection& c) {
    for (auto statement : frozen::version1) c.execute(statement);
    // The same version is expected after the upgrade, because additions are counted by their own
    // number and leave this one alone.
    c.execute("PRAGMA user_version = 1");
    // The first builds' kind index, which the search indexes replace.
    if (history.additions == 0) c.execute("CREATE INDEX idx_clips_kind ON clips(kind, created_at)");
    // Runs the additions one after another, as later ones drop or read what earlier ones made.
    // With 0 the loop does nothing. An addition that is not frozen makes at() throw instead of
    // silently building a shorter history.
    for (std::int64_t n = 1; n <= history.additions; ++n) {
      for (auto statement : frozen::additions().at(static_cast<std::size_t>(n - 1))) c.execute(statement);
    }
    if (history.numbered) {
      for (auto statement : frozen::additionTable) c.execute(statement);
      // The table has just been made and is empty, so this statement has to create the row as well
      // as change it later. An unnumbered history gets neither the table nor the row.
      c.execute(schemaAdditionNumberUpdate(), {history.additions});
    }
    // The clips come after the additions, so the triggers a history already has keep its totals
    // and words, as in daily use. With 2 additions there is no clip_totals yet, and the upgrade
    // must count these clips itself; with 3, the insert trigger has counted them.
    for (auto& payload : clips) {
      insertEarlierClip(c, payload, history.additions >= numberOf(SchemaAddition::clipTexts));
    }
    c.execute(
        "INSERT INTO retention_rules (scope, key, action, ttl, max_count, sync) VALUES "
        "('global', NULL, 'store', 2592000, 500, 1), ('kind', 'image', 'store_masked', NULL, 20, 0)");
    c.execute("INSERT INTO deleted_clips (uuid, deleted_at) VALUES ('6F2B7C1E-0000-4000-8000-00000000DEAD', 1.7e9)");
    c.execute("INSERT INTO sync_state (key, value) VALUES ('left-by-an-earlier-build', x'0102')");
    // The table exists only from this addition on. The row repeats the date and use count of the
    // first clip.
    if (history.additions >= numberOf(SchemaAddition::syncVersions)) {
      c.execute("INSERT INTO sync_versions (uuid, modified_at, use_count, deleted) VALUES (?, 1700000000.25, 3, 0)",
                {clips.front().clip.uuid.text()});
    }
  });
  return clips;
}

// The schema of a history that today's store makes from nothing, the measure for the upgraded
// ones. The store is closed by its own scope before the file is opened again to be read.
TableRows freshSchema() {
  testing::TemporaryDirectory directory;
  const fs::path path = directory.path() / "tabrel.sqlite";
  { DatabaseClipStore store(path, directory.path() / "blobs", databaseKey, blobKey); }
  Database database(path, databaseKey);
  return database.read([](DatabaseConnection& c) { return schemaOf(c); });
}

TEST(SchemaAdditionsTest, AHistoryOfEachEarlierStateReachesTheLatestAdditionWithEveryRowIntact) {
  // Fatal, because building the histories below would otherwise index past the frozen lists.
  ASSERT_GE(static_cast<std::int64_t>(testing::frozen_schema::additions().size()), latest - 1)
      << "the earlier states are made from frozen statements only: freeze those of every addition but the latest";
  const TableRows current = freshSchema();
  for (const auto& history : earlierHistories()) {
    SCOPED_TRACE(history.name);
    testing::TemporaryDirectory directory;
    const fs::path path = directory.path() / "tabrel.sqlite";
    // The clips returned carry the row ids they were given, so the comparisons below also show
    // that no id changed.
    const std::vector<ClipPayload> clips = makeEarlierHistory(path, history);
    std::map<std::string, TableRows> kept;
    {
      Database earlier(path, databaseKey);
      earlier.read([&](DatabaseConnection& c) {
        // Read before the store first opens the file, so these are the rows as the earlier build
        // left them.
        for (const auto& table : keptTables(history.additions)) kept[table] = rowsOf(c, table);
      });
    }

    {
      // Opening the store is what runs the missing additions; there is no separate upgrade call.
      DatabaseClipStore store(path, directory.path() / "blobs", databaseKey, blobKey);
      for (const auto& payload : clips) {
        // Covers the representations and, for the long text, the whole text, wherever the row form
        // keeps it.
        EXPECT_EQ(store.clip(payload.clip.uuid), payload) << payload.clip.contentHash;
      }
      const std::vector<Clip> listed = store.recent(10);
      // The limit of 10 is above the four clips, so a missing or doubled clip shows in the size.
      ASSERT_EQ(listed.size(), clips.size());
      for (const Clip& clip : listed) {
        if (clip.wholeText) continue;  // listed by its start
        const auto earlier = std::find_if(clips.begin(), clips.end(),
                                          [&](const ClipPayload& payload) { return payload.clip.uuid == clip.uuid; });
        // Fatal, since the next line reads through the iterator.
        ASSERT_NE(earlier, clips.end());
        EXPECT_EQ(clip, earlier->clip);
      }
    }

    Database database(path, databaseKey);
    database.read([&](DatabaseConnection& c) {
      EXPECT_EQ(c.fetchInt64("PRAGMA user_version"), 1);
      EXPECT_EQ(c.fetchInt64(schemaAdditionNumberQuery()), latest);
      // An upgraded history must end with the same objects, worded the same, as a new one. This
      // catches an index that should have been dropped, like the old idx_clips_kind.
      EXPECT_EQ(schemaOf(c), current);
      for (const auto& [table, rows] : kept) EXPECT_EQ(rowsOf(c, table), rows) << table;
      // What the additions filled from the clips already there.
      EXPECT_EQ(c.fetchInt64("SELECT clips FROM clip_totals WHERE is_pinned = 0"), 3);
      EXPECT_EQ(c.fetchInt64("SELECT bytes_low FROM clip_totals WHERE is_pinned = 1"), 40);
      const auto clipWords = c.fetchInt64(
          "SELECT COUNT(DISTINCT value) FROM clips, "
          "json_each(pellary_search_words(clips.preview_text, clips.source_app_name))");
      // Without this, two empty word sets would pass the comparison below.
      EXPECT_GT(clipWords.value_or(0), 0);
      // Compares the stored words with those computed again from the clips, so it holds whether
      // the upgrade filled the list or the triggers did.
      EXPECT_EQ(c.fetchInt64("SELECT COUNT(*) FROM search_words"), clipWords);
      // Only the long text is over the limit. A history with 6 additions had this row already, and
      // it must not be moved a second time.
      EXPECT_EQ(c.fetchInt64("SELECT COUNT(*) FROM clip_texts"), 1);
      // No row is rewritten: the text equal to its preview keeps its second
      // copy, and reads back as it did (above).
      EXPECT_EQ(c.fetchInt64("SELECT COUNT(*) FROM clips WHERE typeof(full_text) = 'blob'"), 0);
      EXPECT_EQ(
          c.fetchInt64("SELECT full_text = 'a note shown whole' FROM clips WHERE content_hash = 'text-as-preview'"), 1);
    });
  }
}

// An addition that has reached users never changes: what it lacks becomes
// the next one.
TEST(SchemaAdditionsTest, TheStatementsThatReachedUsersAreTheOnesThatShipped) {
  namespace frozen = testing::frozen_schema;
  // Compares whole lists, so a statement added, removed or moved fails as surely as an edited one.
  EXPECT_EQ(std::vector<std::string_view>(version1Statements().begin(), version1Statements().end()), frozen::version1);
  EXPECT_EQ(std::vector<std::string_view>{schemaAdditionTable()}, frozen::additionTable);
  const auto frozenAdditions = static_cast<std::int64_t>(frozen::additions().size());
  // Goes up to what is frozen, not to the latest addition, whose statements may have no frozen
  // text yet.
  for (std::int64_t n = 1; n <= frozenAdditions; ++n) {
    SCOPED_TRACE("addition " + std::to_string(n));
    EXPECT_EQ(statements(static_cast<SchemaAddition>(n)), frozen::additions()[static_cast<std::size_t>(n - 1)]);
  }
  // Only the latest addition may still be changing.
  EXPECT_GE(frozenAdditions, latest - 1) << "addition " << frozenAdditions + 1
                                         << " is no longer the latest: freeze its statements in frozen_schema.h";
}

// The addition of the stored-once texts is its number alone; every other
// one runs statements.
TEST(SchemaAdditionsTest, EveryAdditionButTheNumberOfANewRowFormHasStatements) {
  for (std::int64_t n = 1; n <= latest; ++n) {
    const bool numberAlone = static_cast<SchemaAddition>(n) == SchemaAddition::textsAsPreviews;
    // The two sides must agree: the addition that is a number alone may gain no statements, and
    // another one left empty by mistake fails.
    EXPECT_EQ(statements(static_cast<SchemaAddition>(n)).empty(), numberAlone) << n;
  }
}

TEST(SchemaAdditionsTest, AHistoryNumberedBeyondTheLatestAdditionIsRefusedUntouched) {
  testing::TemporaryDirectory directory;
  const fs::path path = directory.path() / "tabrel.sqlite";
  const Clip clip = testing::makeClip("kept");
  {
    DatabaseClipStore store(path, directory.path() / "blobs", databaseKey, blobKey);
    store.save({clip, {testing::inlineText("kept")}});
  }
  {
    Database later(path, databaseKey);
    later.write([](DatabaseConnection& c) {
      // Stands in for a newer version: the number goes one past the latest, and the extra table
      // below shows later whether the refused opening removed anything.
      c.execute(schemaAdditionNumberUpdate(), {latest + 1});
      c.execute("CREATE TABLE made_by_a_later_addition (id INTEGER PRIMARY KEY)");
    });
  }
  // Taken once both connections above are closed, so that no open one can still change the files.
  const auto before = snapshot(directory.path());
  try {
    DatabaseClipStore store(path, directory.path() / "blobs", databaseKey, blobKey);
    // Reached only if the constructor did not throw; without it the test would pass when the
    // history is opened.
    ADD_FAILURE() << "opened a history with additions this version does not know";
  } catch (const DatabaseClipStoreError& error) {
    EXPECT_EQ(error, DatabaseClipStoreError::unsupportedSchemaAddition(latest + 1, latest));
    EXPECT_EQ(error.code(), DatabaseClipStoreError::Code::unsupportedSchemaAddition);
    EXPECT_EQ(error.version(), latest + 1);
    const std::string message = error.what();
    EXPECT_NE(message.find("newer version of Pellary"), std::string::npos) << message;
    EXPECT_NE(message.find(std::to_string(latest + 1)), std::string::npos) << message;
  }
  // Compared before the file is opened again below, since opening a database can itself create or
  // change files beside it.
  EXPECT_EQ(snapshot(directory.path()), before);
  Database database(path, databaseKey);
  database.read([&](DatabaseConnection& c) {
    EXPECT_EQ(c.fetchInt64(schemaAdditionNumberQuery()), latest + 1);
    EXPECT_EQ(tableCount(c, "made_by_a_later_addition"), 1);
    EXPECT_EQ(c.fetchInt64("SELECT COUNT(*) FROM clips WHERE uuid = ?", {clip.uuid.text()}), 1);
  });
}

TEST(SchemaAdditionsTest, AnAdditionThatFailsIsUndoneWholeAndTriedAgainAtTheNextOpening) {
  testing::TemporaryDirectory directory;
  const fs::path path = directory.path() / "tabrel.sqlite";
  // Numbered 3, so addition 4, the search words, is the first one the store has to run.
  const EarlierHistory history{"numbered 3", 3, true};
  const std::vector<ClipPayload> clips = makeEarlierHistory(path, history);
  {
    // A view in the place of the word list stops addition 4 after its first
    // statements.
    Database earlier(path, databaseKey);
    earlier.write([](DatabaseConnection& c) { c.execute("CREATE VIEW search_words AS SELECT 'x' AS word"); });
  }
  // CREATE TABLE IF NOT EXISTS passes over a view of that name without an error, so the trigram
  // table is still made. The DELETE FROM search_words that follows then fails, as a view cannot be
  // deleted from.
  EXPECT_THROW(DatabaseClipStore(path, directory.path() / "blobs", databaseKey, blobKey), DatabaseError);
  {
    Database database(path, databaseKey);
    database.write([&](DatabaseConnection& c) {
      EXPECT_EQ(c.fetchInt64(schemaAdditionNumberQuery()), 3);
      // The trigram table had been created before the failure, so its absence shows that the
      // addition was rolled back together with its number, which is still 3.
      EXPECT_EQ(tableCount(c, "search_word_trigrams"), 0);
      EXPECT_EQ(c.fetchInt64("SELECT COUNT(*) FROM clips"), static_cast<std::int64_t>(clips.size()));
      // Removes the obstacle, so that the next opening can run the same addition from its start.
      c.execute("DROP VIEW search_words");
    });
  }
  DatabaseClipStore store(path, directory.path() / "blobs", databaseKey, blobKey);
  for (const auto& payload : clips) EXPECT_EQ(store.clip(payload.clip.uuid), payload);
  Database database(path, databaseKey);
  // Past 4 as well: the second opening goes on through the additions after the one that failed.
  EXPECT_EQ(database.read([](DatabaseConnection& c) { return c.fetchInt64(schemaAdditionNumberQuery()); }), latest);
}

}  // namespace
}  // namespace pellary
