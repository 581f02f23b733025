/*
 * Holds the SQL text that the schema tests run to build a history, or compare with the program's
 * own statements. version1 runs first, then the lists of additions() in order, then additionTable
 * where a history records its number, each list from top to bottom. The order counts: a trigger or
 * index needs its table, and an addition can drop what an earlier list made, as retentionIndexes
 * drops idx_clips_pinned of version1. Comparisons go character by character, so even a changed
 * space inside a statement is a difference. The views point into string literals, which live as
 * long as the program.
 */
#pragma once

// The schema statements as the builds that reached users ran them, frozen as
// text: the earlier histories of the tests are made from these, never from
// today's statements, so an edit of an addition that has reached users (which
// its rule forbids) shows as a difference instead of changing the earlier
// histories with it. An addition's statements are frozen here once it ships,
// at the latest when the next addition is written (a test asks for it), and
// listed in additions().
#include <string_view>
#include <vector>

namespace pellary::testing::frozen_schema {

// Schema version 1.
inline const std::vector<std::string_view> version1{
    R"sql(CREATE TABLE clips (
  id                INTEGER PRIMARY KEY,
  uuid              TEXT NOT NULL UNIQUE,
  created_at        REAL NOT NULL,
  modified_at       REAL NOT NULL,
  last_used_at      REAL,
  use_count         INTEGER NOT NULL DEFAULT 0,
  source_bundle_id  TEXT,
  source_app_name   TEXT,
  kind              TEXT NOT NULL CHECK (kind IN ('text','richtext','url','image','file','color','code','snippet')),
  category          TEXT,
  preview_text      TEXT,
  full_text         TEXT,
  char_count        INTEGER,
  byte_size         INTEGER NOT NULL CHECK (byte_size >= 0),
  content_hash      TEXT NOT NULL,
  is_pinned         INTEGER NOT NULL DEFAULT 0 CHECK (is_pinned IN (0, 1)),
  is_masked         INTEGER NOT NULL DEFAULT 0 CHECK (is_masked IN (0, 1)),
  expires_at        REAL,
  ttl_source        TEXT CHECK (ttl_source IS NULL OR ttl_source IN ('manual','category','app','kind','global')),
  sync_excluded     INTEGER NOT NULL DEFAULT 0 CHECK (sync_excluded IN (0, 1)),
  storage_path      TEXT
))sql",
    R"sql(CREATE TABLE clip_payloads (
  clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  uti     TEXT NOT NULL,
  data    BLOB,
  path    TEXT,
  PRIMARY KEY (clip_id, uti),
  CHECK ((data IS NOT NULL AND path IS NULL) OR (data IS NULL AND path IS NOT NULL))
))sql",
    R"sql(CREATE VIRTUAL TABLE clips_fts USING fts5(
  preview_text,
  source_app_name,
  content='clips',
  content_rowid='id',
  tokenize='unicode61 remove_diacritics 2'
))sql",
    R"sql(CREATE TABLE retention_rules (
  id         INTEGER PRIMARY KEY,
  scope      TEXT NOT NULL CHECK (scope IN ('global','kind','app','category')),
  key        TEXT,
  action     TEXT NOT NULL CHECK (action IN ('store','store_masked','never')),
  ttl        INTEGER CHECK (ttl IS NULL OR ttl >= 0),
  max_count  INTEGER CHECK (max_count IS NULL OR max_count >= 0),
  sync       INTEGER NOT NULL DEFAULT 1 CHECK (sync IN (0, 1)),
  UNIQUE(scope, key)
))sql",
    R"sql(CREATE UNIQUE INDEX idx_retention_global ON retention_rules(scope) WHERE scope = 'global')sql",
    R"sql(CREATE TABLE deleted_clips (uuid TEXT PRIMARY KEY, deleted_at REAL NOT NULL))sql",
    R"sql(CREATE TABLE sync_state (key TEXT PRIMARY KEY, value BLOB))sql",
    R"sql(CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, color TEXT))sql",
    R"sql(CREATE TABLE clip_tags (
  clip_id INTEGER NOT NULL REFERENCES clips(id) ON DELETE CASCADE,
  tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
  PRIMARY KEY (clip_id, tag_id)
))sql",
    R"sql(CREATE TABLE snippets (
  id INTEGER PRIMARY KEY,
  uuid TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  folder TEXT,
  sort_index INTEGER NOT NULL DEFAULT 0
))sql",
    R"sql(CREATE INDEX idx_clips_created ON clips(created_at DESC))sql",
    R"sql(CREATE INDEX idx_clips_hash ON clips(content_hash))sql",
    R"sql(CREATE INDEX idx_clips_pinned ON clips(is_pinned, created_at DESC))sql",
    R"sql(CREATE INDEX idx_clips_expires ON clips(expires_at) WHERE expires_at IS NOT NULL)sql",
    R"sql(CREATE INDEX idx_clips_category ON clips(category))sql",
    R"sql(CREATE TRIGGER clips_fts_insert AFTER INSERT ON clips BEGIN
  INSERT INTO clips_fts(rowid, preview_text, source_app_name)
  VALUES (new.id, new.preview_text, new.source_app_name);
END)sql",
    R"sql(CREATE TRIGGER clips_fts_delete AFTER DELETE ON clips BEGIN
  INSERT INTO clips_fts(clips_fts, rowid, preview_text, source_app_name)
  VALUES ('delete', old.id, old.preview_text, old.source_app_name);
END)sql",
    R"sql(CREATE TRIGGER clips_fts_update AFTER UPDATE OF preview_text, source_app_name ON clips BEGIN
  INSERT INTO clips_fts(clips_fts, rowid, preview_text, source_app_name)
  VALUES ('delete', old.id, old.preview_text, old.source_app_name);
  INSERT INTO clips_fts(rowid, preview_text, source_app_name)
  VALUES (new.id, new.preview_text, new.source_app_name);
END)sql",
};

// Addition 1, the search indexes.
inline const std::vector<std::string_view> searchIndexes{
    R"sql(DROP INDEX IF EXISTS idx_clips_created)sql",
    R"sql(DROP INDEX IF EXISTS idx_clips_category)sql",
    R"sql(DROP INDEX IF EXISTS idx_clips_kind)sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_clips_kind_size ON clips(kind, created_at, byte_size))sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_clips_source ON clips(source_bundle_id, source_app_name, created_at))sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_clips_pinned_kind ON clips(kind, created_at) WHERE is_pinned = 1)sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_clips_pinned_source ON clips(source_bundle_id, source_app_name, created_at) WHERE is_pinned = 1)sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_clips_kind_row ON clips(kind, id))sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_clips_source_row ON clips(source_bundle_id, source_app_name, id))sql",
};

// Addition 2, the retention indexes.
inline const std::vector<std::string_view> retentionIndexes{
    R"sql(DROP INDEX IF EXISTS idx_clips_pinned)sql",
    R"sql(DROP INDEX IF EXISTS idx_clips_expires)sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_clips_pinned_size ON clips(is_pinned, created_at DESC, byte_size))sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_clips_category_created ON clips(category, created_at) WHERE category IS NOT NULL)sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_clips_manual_expiry ON clips(expires_at) WHERE ttl_source = 'manual')sql",
    R"sql(CREATE INDEX IF NOT EXISTS idx_payloads_path ON clip_payloads(path) WHERE path IS NOT NULL)sql",
};

// Addition 3, the clip totals.
inline const std::vector<std::string_view> clipTotals{
    R"sql(CREATE TABLE IF NOT EXISTS clip_totals (
  is_pinned  INTEGER PRIMARY KEY CHECK (is_pinned IN (0, 1)),
  clips      INTEGER NOT NULL,
  bytes_low  INTEGER NOT NULL,
  bytes_high INTEGER NOT NULL
))sql",
    R"sql(DELETE FROM clip_totals)sql",
    R"sql(INSERT INTO clip_totals (is_pinned, clips, bytes_low, bytes_high)
SELECT pin.state, COUNT(clips.id), COALESCE(SUM(clips.byte_size & 4294967295), 0),
       COALESCE(SUM(clips.byte_size >> 32), 0)
FROM (SELECT 0 AS state UNION ALL SELECT 1) AS pin LEFT JOIN clips ON clips.is_pinned = pin.state
GROUP BY pin.state)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS clip_totals_insert AFTER INSERT ON clips BEGIN
  UPDATE clip_totals SET clips = clips + 1, bytes_low = bytes_low + (new.byte_size & 4294967295),
    bytes_high = bytes_high + (new.byte_size >> 32) WHERE is_pinned = new.is_pinned;
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS clip_totals_delete AFTER DELETE ON clips BEGIN
  UPDATE clip_totals SET clips = clips - 1, bytes_low = bytes_low - (old.byte_size & 4294967295),
    bytes_high = bytes_high - (old.byte_size >> 32) WHERE is_pinned = old.is_pinned;
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS clip_totals_update AFTER UPDATE OF is_pinned, byte_size ON clips BEGIN
  UPDATE clip_totals SET clips = clips - 1, bytes_low = bytes_low - (old.byte_size & 4294967295),
    bytes_high = bytes_high - (old.byte_size >> 32) WHERE is_pinned = old.is_pinned;
  UPDATE clip_totals SET clips = clips + 1, bytes_low = bytes_low + (new.byte_size & 4294967295),
    bytes_high = bytes_high + (new.byte_size >> 32) WHERE is_pinned = new.is_pinned;
END)sql",
};

// Addition 4, the search words.
inline const std::vector<std::string_view> searchWords{
    R"sql(CREATE TABLE IF NOT EXISTS search_words (word TEXT PRIMARY KEY) WITHOUT ROWID)sql",
    R"sql(CREATE TABLE IF NOT EXISTS search_word_trigrams (
  trigram TEXT NOT NULL,
  word    TEXT NOT NULL,
  PRIMARY KEY (trigram, word)
) WITHOUT ROWID)sql",
    R"sql(DELETE FROM search_word_trigrams)sql",
    R"sql(DELETE FROM search_words)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS search_word_trigrams_insert AFTER INSERT ON search_words BEGIN
  INSERT OR IGNORE INTO search_word_trigrams (trigram, word)
  SELECT value, new.word FROM json_each(pellary_search_word_trigrams(new.word));
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS search_word_trigrams_delete AFTER DELETE ON search_words BEGIN
  DELETE FROM search_word_trigrams WHERE word = old.word
    AND trigram IN (SELECT value FROM json_each(pellary_search_word_trigrams(old.word)));
END)sql",
    R"sql(INSERT OR IGNORE INTO search_words (word)
SELECT value FROM clips, json_each(pellary_search_words(clips.preview_text, clips.source_app_name)))sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS search_words_clip_insert AFTER INSERT ON clips BEGIN
  INSERT OR IGNORE INTO search_words (word)
  SELECT value FROM json_each(pellary_search_words(new.preview_text, new.source_app_name));
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS search_words_clip_delete AFTER DELETE ON clips BEGIN
  DELETE FROM search_words
  WHERE word IN (SELECT value FROM json_each(pellary_search_words(old.preview_text, old.source_app_name)))
    AND NOT EXISTS (SELECT 1 FROM clips_fts WHERE clips_fts MATCH '"' || search_words.word || '"'
                    AND clips_fts.rowid != old.id);
END)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS search_words_clip_update AFTER UPDATE OF preview_text, source_app_name ON clips
WHEN old.preview_text IS NOT new.preview_text OR old.source_app_name IS NOT new.source_app_name BEGIN
  DELETE FROM search_words
  WHERE word IN (SELECT value FROM json_each(pellary_search_words(old.preview_text, old.source_app_name)))
    AND NOT EXISTS (SELECT 1 FROM clips_fts WHERE clips_fts MATCH '"' || search_words.word || '"'
                    AND clips_fts.rowid != old.id);
  INSERT OR IGNORE INTO search_words (word)
  SELECT value FROM json_each(pellary_search_words(new.preview_text, new.source_app_name));
END)sql",
};

// Addition 5, the sync versions.
inline const std::vector<std::string_view> syncVersions{
    R"sql(CREATE TABLE IF NOT EXISTS sync_versions (
  uuid        TEXT PRIMARY KEY,
  modified_at REAL NOT NULL,
  use_count   INTEGER NOT NULL,
  deleted     INTEGER NOT NULL CHECK (deleted IN (0, 1))
) WITHOUT ROWID)sql",
};

// Addition 6, the long texts' table (the store then moves the long texts into it).
inline const std::vector<std::string_view> clipTexts{
    R"sql(CREATE TABLE IF NOT EXISTS clip_texts (
  clip_id    INTEGER PRIMARY KEY REFERENCES clips(id) ON DELETE CASCADE,
  byte_count INTEGER NOT NULL,
  line_count INTEGER NOT NULL,
  full_text  BLOB NOT NULL
))sql",
};

// The additions frozen so far, in their order: the n-th is addition n.
inline const std::vector<std::vector<std::string_view>>& additions() {
  // Filled at the first call with copies of the lists above. The order inside a list matters too:
  // searchWords makes its trigram triggers before it fills search_words, so the fill writes the
  // trigrams as well. clipTotals relies on its LEFT JOIN to give both pin states a row even when
  // there are no clips, because its triggers only UPDATE. It sums sizes in two halves: a clip of
  // 5368709120 bytes adds 1073741824 to bytes_low and 1 to bytes_high, which keeps both sums far
  // from the integer limit.
  static const std::vector<std::vector<std::string_view>> list{
      searchIndexes, retentionIndexes, clipTotals, searchWords, syncVersions, clipTexts,
  };
  // The list is static, so the reference stays valid after the call. Addition n sits at index n -
  // 1: addition 4, searchWords, is at index 3. A newly frozen list therefore goes at the end; put
  // in the middle, it would shift the later numbers and histories would be built from the wrong
  // statements. The tests also read the size as the number of additions frozen and want it to be
  // at least the latest number minus one, so six lists are enough up to a latest addition of 7.
  return list;
}

// The table of the number of the last addition applied.
inline const std::vector<std::string_view> additionTable{
    R"sql(CREATE TABLE IF NOT EXISTS schema_additions (
  only_row INTEGER PRIMARY KEY CHECK (only_row = 1),
  number   INTEGER NOT NULL CHECK (number >= 0)
))sql",
};

}  // namespace pellary::testing::frozen_schema
