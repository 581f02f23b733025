/*
 * Holds the SQL that creates the clip database and extends it, and runs none of it. The two
 * statements overloads choose the list for a migration or an addition, and a list has to be run in
 * its order, since later statements use tables and triggers made by earlier ones. The additions
 * build on version 1: they replace some of its indexes and add tables, of which the word list and
 * the totals are kept current by triggers on clips. The additions' statements use IF EXISTS, IF
 * NOT EXISTS or a clearing step and so can be repeated, while version 1's plain CREATE statements
 * fail the second time.
 */
#include "core/store/database/database_schema.h"

namespace pellary {

// Foreign keys, synchronous mode and cache size belong to a connection, not to the file, so each
// connection has to run these; only the WAL mode stays with the database. SQLite ignores a change
// of foreign_keys inside a transaction, so they have to run outside one.
const std::array<std::string_view, 4>& connectionPragmas() {
  static constexpr std::array<std::string_view, 4> pragmas{
      "PRAGMA foreign_keys = ON",  // the cascading deletes depend on it
      "PRAGMA journal_mode = WAL",
      "PRAGMA synchronous = NORMAL",
      usualCacheSize,
  };
  // Returning a reference is sound because the array is static, and the views point at literals
  // that last as long as the program.
  return pragmas;
}

// SQLite keeps the text of each CREATE statement as written, so the spacing
// inside these texts is part of the schema.
const std::array<std::string_view, 18>& version1Statements() {
  // Tables come before the indexes and triggers that name them. UNIQUE(scope, key) can't hold the
  // global rule to one row, because SQLite treats null keys as distinct; the partial unique index
  // on scope does that. A payload has either data or a path, never both or neither. When editing,
  // mind the commas: without one, two neighbouring literals merge into one statement and the
  // array's last element is left empty, with no error from the compiler.
  static constexpr std::array<std::string_view, 18> list{
      "CREATE TABLE clips (\n"
      "  id                INTEGER PRIMARY KEY,\n"
      "  uuid              TEXT NOT NULL UNIQUE,\n"
      "  created_at        REAL NOT NULL,\n"
      "  modified_at       REAL NOT NULL,\n"
      "  last_used_at      REAL,\n"
      "  use_count         INTEGER NOT NULL DEFAULT 0,\n"
      "  source_bundle_id  TEXT,\n"
      "  source_app_name   TEXT,\n"
      "  kind              TEXT NOT NULL CHECK (kind IN "
      "('text','richtext','url','image','file','color','code','snippet')),\n"
      "  category          TEXT,\n"
      "  preview_text      TEXT,\n"
      "  full_text         TEXT,\n"
      "  char_count        INTEGER,\n"
      "  byte_size         INTEGER NOT NULL CHECK (byte_size >= 0),\n"
      "  content_hash      TEXT NOT NULL,\n"
      "  is_pinned         INTEGER NOT NULL DEFAULT 0 CHECK (is_pinned IN (0, 1)),\n"
      "  is_masked         INTEGER NOT NULL DEFAULT 0 CHECK (is_masked IN (0, 1)),\n"
      "  expires_at        REAL,\n"
      "  ttl_source        TEXT CHECK (ttl_source IS NULL OR ttl_source IN "
      "('manual','category','app','kind','global')),\n"
      "  sync_excluded     INTEGER NOT NULL DEFAULT 0 CHECK (sync_excluded IN (0, 1)),\n"
      "  storage_path      TEXT\n"
      ")",
      "CREATE TABLE clip_payloads (\n"
      "  clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,\n"
      "  uti     TEXT NOT NULL,\n"
      "  data    BLOB,\n"
      "  path    TEXT,\n"
      "  PRIMARY KEY (clip_id, uti),\n"
      "  CHECK ((data IS NOT NULL AND path IS NULL) OR (data IS NULL AND path IS NOT NULL))\n"
      ")",
      "CREATE VIRTUAL TABLE clips_fts USING fts5(\n"
      "  preview_text,\n"
      "  source_app_name,\n"
      "  content='clips',\n"
      "  content_rowid='id',\n"
      "  tokenize='unicode61 remove_diacritics 2'\n"
      ")",
      "CREATE TABLE retention_rules (\n"
      "  id         INTEGER PRIMARY KEY,\n"
      "  scope      TEXT NOT NULL CHECK (scope IN ('global','kind','app','category')),\n"
      "  key        TEXT,\n"
      "  action     TEXT NOT NULL CHECK (action IN ('store','store_masked','never')),\n"
      "  ttl        INTEGER CHECK (ttl IS NULL OR ttl >= 0),\n"
      "  max_count  INTEGER CHECK (max_count IS NULL OR max_count >= 0),\n"
      "  sync       INTEGER NOT NULL DEFAULT 1 CHECK (sync IN (0, 1)),\n"
      "  UNIQUE(scope, key)\n"
      ")",
      "CREATE UNIQUE INDEX idx_retention_global ON retention_rules(scope) WHERE scope = 'global'",
      "CREATE TABLE deleted_clips (uuid TEXT PRIMARY KEY, deleted_at REAL NOT NULL)",
      "CREATE TABLE sync_state (key TEXT PRIMARY KEY, value BLOB)",
      "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, color TEXT)",
      "CREATE TABLE clip_tags (\n"
      "  clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,\n"
      "  tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,\n"
      "  PRIMARY KEY (clip_id, tag_id)\n"
      ")",
      "CREATE TABLE snippets (\n"
      "  id INTEGER PRIMARY KEY,\n"
      "  uuid TEXT NOT NULL UNIQUE,\n"
      "  title TEXT NOT NULL,\n"
      "  body TEXT NOT NULL,\n"
      "  folder TEXT,\n"
      "  sort_index INTEGER NOT NULL DEFAULT 0\n"
      ")",
      "CREATE INDEX idx_clips_created ON clips(created_at DESC)",
      "CREATE INDEX idx_clips_hash ON clips(content_hash)",
      "CREATE INDEX idx_clips_pinned ON clips(is_pinned, created_at DESC)",
      "CREATE INDEX idx_clips_expires ON clips(expires_at) WHERE expires_at IS NOT NULL",
      "CREATE INDEX idx_clips_category ON clips(category)",
      "CREATE TRIGGER clips_fts_insert AFTER INSERT ON clips BEGIN\n"
      "  INSERT INTO clips_fts(rowid, preview_text, source_app_name)\n"
      "  VALUES (new.id, new.preview_text, new.source_app_name);\n"
      "END",
      "CREATE TRIGGER clips_fts_delete AFTER DELETE ON clips BEGIN\n"
      "  INSERT INTO clips_fts(clips_fts, rowid, preview_text, source_app_name)\n"
      "  VALUES ('delete', old.id, old.preview_text, old.source_app_name);\n"
      "END",
      "CREATE TRIGGER clips_fts_update AFTER UPDATE OF preview_text, source_app_name ON clips BEGIN\n"
      "  INSERT INTO clips_fts(clips_fts, rowid, preview_text, source_app_name)\n"
      "  VALUES ('delete', old.id, old.preview_text, old.source_app_name);\n"
      "  INSERT INTO clips_fts(rowid, preview_text, source_app_name)\n"
      "  VALUES (new.id, new.preview_text, new.source_app_name);\n"
      "END",
  };
  // The full-text table keeps no copy of the text and reads it from clips by row number. FTS5
  // therefore has to be handed the old values to remove an entry, which is what the 'delete'
  // inserts do. An update removes the old entry before adding the new one; values that differ from
  // what was indexed would leave the index out of step with the table.
  return list;
}

// The pinned clips' own kind and source indexes are partial: a save of a new
// (unpinned) clip writes neither. The kind index carries the sizes, so the
// storage totals per kind never read the clips' rows. The kind and source
// indexes that end in the row number answer "does this match pass the
// filter" for a full-text match from a few pages walked in row order.
const std::array<std::string_view, 9>& searchIndexStatements() {
  // An index whose columns change needs a new name, as idx_clips_kind_size has here: CREATE INDEX
  // IF NOT EXISTS keeps an existing index of the same name, whatever its columns are.
  static constexpr std::array<std::string_view, 9> list{
      "DROP INDEX IF EXISTS idx_clips_created",
      "DROP INDEX IF EXISTS idx_clips_category",
      "DROP INDEX IF EXISTS idx_clips_kind",
      "CREATE INDEX IF NOT EXISTS idx_clips_kind_size ON clips(kind, created_at, byte_size)",
      "CREATE INDEX IF NOT EXISTS idx_clips_source ON clips(source_bundle_id, source_app_name, created_at)",
      "CREATE INDEX IF NOT EXISTS idx_clips_pinned_kind ON clips(kind, created_at) WHERE is_pinned = 1",
      "CREATE INDEX IF NOT EXISTS idx_clips_pinned_source ON clips(source_bundle_id, source_app_name, created_at) "
      "WHERE is_pinned = 1",
      "CREATE INDEX IF NOT EXISTS idx_clips_kind_row ON clips(kind, id)",
      "CREATE INDEX IF NOT EXISTS idx_clips_source_row ON clips(source_bundle_id, source_app_name, id)",
  };
  return list;
}

const std::array<std::string_view, 6>& retentionIndexStatements() {
  // idx_clips_pinned_size begins with the same two columns as the dropped idx_clips_pinned, so it
  // can serve the same searches, and it adds the size so that sums need not visit the rows.
  static constexpr std::array<std::string_view, 6> list{
      "DROP INDEX IF EXISTS idx_clips_pinned",
      "DROP INDEX IF EXISTS idx_clips_expires",
      "CREATE INDEX IF NOT EXISTS idx_clips_pinned_size ON clips(is_pinned, created_at DESC, byte_size)",
      "CREATE INDEX IF NOT EXISTS idx_clips_category_created ON clips(category, created_at) WHERE category IS NOT NULL",
      "CREATE INDEX IF NOT EXISTS idx_clips_manual_expiry ON clips(expires_at) WHERE ttl_source = 'manual'",
      "CREATE INDEX IF NOT EXISTS idx_payloads_path ON clip_payloads(path) WHERE path IS NOT NULL",
  };
  // SQLite uses a partial index only if the query's own conditions imply the index's. An equality
  // on category implies that it is not null, and a query for manual expiry has to spell out
  // ttl_source = 'manual' as a literal.
  return list;
}

// The triggers call the functions every connection defines at opening
// (pellary_search_words and pellary_search_word_trigrams). A save writes
// only the words new to the list, so most saves only look words up; a
// deletion drops the words no other clip's full-text entry holds.
const std::array<std::string_view, 10>& searchWordStatements() {
  // The order matters. Both tables are emptied first, then the trigram triggers are made, and only
  // then are the words filled in from the stored clips, so that the insert trigger writes the
  // trigrams of each word. Filling before that trigger existed would leave words without trigrams.
  // An ignored duplicate word fires no trigger, so its trigrams are not written again.
  static constexpr std::array<std::string_view, 10> list{
      "CREATE TABLE IF NOT EXISTS search_words (word TEXT PRIMARY KEY) WITHOUT ROWID",
      "CREATE TABLE IF NOT EXISTS search_word_trigrams (\n"
      "  trigram TEXT NOT NULL,\n"
      "  word    TEXT NOT NULL,\n"
      "  PRIMARY KEY (trigram, word)\n"
      ") WITHOUT ROWID",
      "DELETE FROM search_word_trigrams",
      "DELETE FROM search_words",
      "CREATE TRIGGER IF NOT EXISTS search_word_trigrams_insert AFTER INSERT ON search_words BEGIN\n"
      "  INSERT OR IGNORE INTO search_word_trigrams (trigram, word)\n"
      "  SELECT value, new.word FROM json_each(pellary_search_word_trigrams(new.word));\n"
      "END",
      "CREATE TRIGGER IF NOT EXISTS search_word_trigrams_delete AFTER DELETE ON search_words BEGIN\n"
      "  DELETE FROM search_word_trigrams WHERE word = old.word\n"
      "    AND trigram IN (SELECT value FROM json_each(pellary_search_word_trigrams(old.word)));\n"
      "END",
      "INSERT OR IGNORE INTO search_words (word)\n"
      "SELECT value FROM clips, json_each(pellary_search_words(clips.preview_text, clips.source_app_name))",
      "CREATE TRIGGER IF NOT EXISTS search_words_clip_insert AFTER INSERT ON clips BEGIN\n"
      "  INSERT OR IGNORE INTO search_words (word)\n"
      "  SELECT value FROM json_each(pellary_search_words(new.preview_text, new.source_app_name));\n"
      "END",
      "CREATE TRIGGER IF NOT EXISTS search_words_clip_delete AFTER DELETE ON clips BEGIN\n"
      "  DELETE FROM search_words\n"
      "  WHERE word IN (SELECT value FROM json_each(pellary_search_words(old.preview_text, old.source_app_name)))\n"
      "    AND NOT EXISTS (SELECT 1 FROM clips_fts WHERE clips_fts MATCH '\"' || search_words.word || '\"'\n"
      "                    AND clips_fts.rowid != old.id);\n"
      "END",
      "CREATE TRIGGER IF NOT EXISTS search_words_clip_update AFTER UPDATE OF preview_text, source_app_name ON clips\n"
      "WHEN old.preview_text IS NOT new.preview_text OR old.source_app_name IS NOT new.source_app_name BEGIN\n"
      "  DELETE FROM search_words\n"
      "  WHERE word IN (SELECT value FROM json_each(pellary_search_words(old.preview_text, old.source_app_name)))\n"
      "    AND NOT EXISTS (SELECT 1 FROM clips_fts WHERE clips_fts MATCH '\"' || search_words.word || '\"'\n"
      "                    AND clips_fts.rowid != old.id);\n"
      "  INSERT OR IGNORE INTO search_words (word)\n"
      "  SELECT value FROM json_each(pellary_search_words(new.preview_text, new.source_app_name));\n"
      "END",
  };
  // SQLite does not define the order of several triggers on one event, so the full-text entry of
  // the changed clip may or may not be gone already; excluding old.id makes the check right either
  // way. The quotes make FTS5 read the word as text even if it is an operator such as OR. IS NOT
  // also notices a change to or from null, which != would miss. On an update, words found in both
  // texts may be deleted and then come back with the insert.
  return list;
}

// There is no foreign key to clips, so a row outlasts its clip and can still record it as deleted.
// The times are seconds since 1970, as recordSyncedClipVersions writes them.
std::string_view syncVersionTable() {
  return "CREATE TABLE IF NOT EXISTS sync_versions (\n"
         "  uuid        TEXT PRIMARY KEY,\n"
         "  modified_at REAL NOT NULL,\n"
         "  use_count   INTEGER NOT NULL,\n"
         "  deleted     INTEGER NOT NULL CHECK (deleted IN (0, 1))\n"
         ") WITHOUT ROWID";
}

// The primary key is also the row number, which SQLite's incremental blob access needs to open a
// text in place; a WITHOUT ROWID table would not allow that. The counts stand before the text so
// that reading them does not walk through a long blob. A clip's text goes with the clip only while
// foreign keys are on.
std::string_view clipTextTable() {
  return "CREATE TABLE IF NOT EXISTS clip_texts (\n"
         "  clip_id    INTEGER PRIMARY KEY REFERENCES clips(id) ON DELETE CASCADE,\n"
         "  byte_count INTEGER NOT NULL,\n"
         "  line_count INTEGER NOT NULL,\n"
         "  full_text  BLOB NOT NULL\n"  // the text's UTF-8 bytes, read and written in place
         ")";
}

// Counts and byte totals per pin state, kept by triggers so that retention
// reads them instead of walking every clip. Sizes are summed in two halves
// (the low 32 bits, the rest), so no sum of fewer than 2^31 clips overflows.
const std::array<std::string_view, 6>& clipTotalStatements() {
  // The fill starts from two constant rows, so both pin states get a row even when there are no
  // clips. The triggers only update, and without the row their changes would be lost.
  // COUNT(clips.id) gives 0 for an unmatched state where COUNT(*) would give 1, and COALESCE turns
  // the null sum of no rows into 0 for the NOT NULL columns.
  static constexpr std::array<std::string_view, 6> list{
      "CREATE TABLE IF NOT EXISTS clip_totals (\n"
      "  is_pinned  INTEGER PRIMARY KEY CHECK (is_pinned IN (0, 1)),\n"
      "  clips      INTEGER NOT NULL,\n"
      "  bytes_low  INTEGER NOT NULL,\n"
      "  bytes_high INTEGER NOT NULL\n"
      ")",
      "DELETE FROM clip_totals",
      "INSERT INTO clip_totals (is_pinned, clips, bytes_low, bytes_high)\n"
      "SELECT pin.state, COUNT(clips.id), COALESCE(SUM(clips.byte_size & 4294967295), 0),\n"
      "       COALESCE(SUM(clips.byte_size >> 32), 0)\n"
      "FROM (SELECT 0 AS state UNION ALL SELECT 1) AS pin LEFT JOIN clips ON clips.is_pinned = pin.state\n"
      "GROUP BY pin.state",
      "CREATE TRIGGER IF NOT EXISTS clip_totals_insert AFTER INSERT ON clips BEGIN\n"
      "  UPDATE clip_totals SET clips = clips + 1, bytes_low = bytes_low + (new.byte_size & 4294967295),\n"
      "    bytes_high = bytes_high + (new.byte_size >> 32) WHERE is_pinned = new.is_pinned;\n"
      "END",
      "CREATE TRIGGER IF NOT EXISTS clip_totals_delete AFTER DELETE ON clips BEGIN\n"
      "  UPDATE clip_totals SET clips = clips - 1, bytes_low = bytes_low - (old.byte_size & 4294967295),\n"
      "    bytes_high = bytes_high - (old.byte_size >> 32) WHERE is_pinned = old.is_pinned;\n"
      "END",
      "CREATE TRIGGER IF NOT EXISTS clip_totals_update AFTER UPDATE OF is_pinned, byte_size ON clips BEGIN\n"
      "  UPDATE clip_totals SET clips = clips - 1, bytes_low = bytes_low - (old.byte_size & 4294967295),\n"
      "    bytes_high = bytes_high - (old.byte_size >> 32) WHERE is_pinned = old.is_pinned;\n"
      "  UPDATE clip_totals SET clips = clips + 1, bytes_low = bytes_low + (new.byte_size & 4294967295),\n"
      "    bytes_high = bytes_high + (new.byte_size >> 32) WHERE is_pinned = new.is_pinned;\n"
      "END",
  };
  // Nothing is carried from the low sum to the high one: two clips of 3,000,000,000 bytes give
  // 6,000,000,000 and 0. Because of that, a deletion can subtract exactly the halves that its
  // insertion added. The update trigger takes the old values from the old state's row and adds the
  // new ones to the new state's, so pinning a clip moves its count and bytes from row 0 to row 1.
  return list;
}

// The primary key together with the CHECK allows a single row, whose only_row is 1.
std::string_view schemaAdditionTable() {
  return "CREATE TABLE IF NOT EXISTS schema_additions (\n"
         "  only_row INTEGER PRIMARY KEY CHECK (only_row = 1),\n"
         "  number   INTEGER NOT NULL CHECK (number >= 0)\n"
         ")";
}

// Gives 1 or 0. It can be asked on a database without the table, where selecting the number would
// fail as the statement is prepared.
std::string_view schemaAdditionTableCheck() {
  return "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_additions'";
}

// Gives no row at all if the table exists but no number was ever stored, which is not the same as
// a stored 0.
std::string_view schemaAdditionNumberQuery() {
  return "SELECT number FROM schema_additions WHERE only_row = 1";
}

// The first call inserts the row and later ones overwrite it, also with a lower number; only a
// negative one is refused, by the table's CHECK.
std::string_view schemaAdditionNumberUpdate() {
  return "INSERT INTO schema_additions (only_row, number) VALUES (1, ?)\n"
         "ON CONFLICT (only_row) DO UPDATE SET number = excluded.number";
}

// Copies the views, not the text, and keeps their order.
std::vector<std::string_view> statements(PellaryMigration migration) {
  switch (migration) {
    case PellaryMigration::version1:
      return {version1Statements().begin(), version1Statements().end()};
  }
  // A value that no case handles gives an empty list, so nothing would be run for it.
  return {};
}

std::vector<std::string_view> statements(SchemaAddition addition) {
  // Generic because the arrays differ in length and so in type.
  auto listed = [](const auto& list) { return std::vector<std::string_view>(list.begin(), list.end()); };
  // Without a default, a compiler that warns about unhandled enum values can point out an addition
  // that has no case here.
  switch (addition) {
    case SchemaAddition::searchIndexes:
      return listed(searchIndexStatements());
    case SchemaAddition::retentionIndexes:
      return listed(retentionIndexStatements());
    case SchemaAddition::clipTotals:
      return listed(clipTotalStatements());
    case SchemaAddition::searchWords:
      return listed(searchWordStatements());
    case SchemaAddition::syncVersions:
      return {syncVersionTable()};
    case SchemaAddition::clipTexts:
      return {clipTextTable()};
    case SchemaAddition::textsAsPreviews:
      // Nothing to run: the number alone keeps earlier builds away from
      // rows in the new form. The rows already stored keep theirs: rewriting
      // them held the first start 1.5 s per 100,000 clips and gave the file
      // back nothing, since it does not shrink.
      return {};
    // Ends in the same empty list as an addition with nothing to run, so the result alone does not
    // tell the two apart.
    case SchemaAddition::afterTheLast:
      break;
  }
  return {};
}

}  // namespace pellary
