#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/foundation/export.h"

namespace pellary {

// The schema versions of the clip database, recorded in SQLite's user_version.
enum class PellaryMigration : int { version1 = 1 };

// Run on every opening, outside any transaction, in this order.
PELLARY_CORE_EXPORT const std::array<std::string_view, 4>& connectionPragmas();
// The page cache: the hot pages of a large history, not the history (16 MiB).
inline constexpr std::string_view usualCacheSize = "PRAGMA cache_size = -16384";
// While searches follow one another, what several different ones read (32 MiB).
inline constexpr std::string_view searchingCacheSize = "PRAGMA cache_size = -32768";
// While a long text is written: its pages are not read again soon (2 MiB).
inline constexpr std::string_view longTextCacheSize = "PRAGMA cache_size = -2048";
// Run once in the life of a database file, in one transaction, in this order.
PELLARY_CORE_EXPORT const std::array<std::string_view, 18>& version1Statements();

// This project's additions to schema version 1, numbered from 1 in the order
// they are applied; user_version stays 1. The history keeps the number of the
// last one applied in a one-row table, and opening applies each later one in
// a transaction of its own that also records its number. An addition that
// has reached users never changes: what it lacks becomes the next one.
//
// To add one: name it above afterTheLast and give its statements in
// statements(SchemaAddition) in database_schema.cpp (the compiler names a
// missing case); only one that also rewrites rows needs a step in the
// store's applySchemaAddition, as clipTexts has. Nothing else changes: the
// latest addition follows from this list, opening applies it, and the
// schema tests upgrade every earlier state to it. Once it has shipped, and
// at the latest when the next one is written, its statements are frozen in
// tests/core/store/database/frozen_schema.h (a test says so).
enum class SchemaAddition : std::int64_t {
  searchIndexes = 1,
  retentionIndexes,
  clipTotals,
  searchWords,
  syncVersions,
  clipTexts,
  textsAsPreviews,
  // A new addition goes above this line.
  afterTheLast,
};
inline constexpr SchemaAddition latestSchemaAddition =
    static_cast<SchemaAddition>(static_cast<std::int64_t>(SchemaAddition::afterTheLast) - 1);

// The one-row table holding the number of the last addition applied; a
// history without it was made before additions were numbered, and every
// addition is written so that applying it again keeps what it holds.
PELLARY_CORE_EXPORT std::string_view schemaAdditionTable();
PELLARY_CORE_EXPORT std::string_view schemaAdditionTableCheck();
PELLARY_CORE_EXPORT std::string_view schemaAdditionNumberQuery();
// Bound to the number of the addition just applied.
PELLARY_CORE_EXPORT std::string_view schemaAdditionNumberUpdate();

// Addition 1: filtered searches seek by kind or by source, newest first, and test
// full-text matches against them in row order; walks by creation date go
// per pin state, so the plain date and category indexes only cost pages on
// every save.
PELLARY_CORE_EXPORT const std::array<std::string_view, 9>& searchIndexStatements();

// Addition 2: retention reads the storage total and the oldest unpinned clips' sizes
// from the pin-state index, and expiry per category and per manual lifetime
// from partial indexes that cost pages only on saves of such clips; the
// users of a blob file are counted at every deletion and its paths listed at
// every opening from a partial index over blob rows. Nothing seeks by the
// stored expiry of other clips, so that index goes.
PELLARY_CORE_EXPORT const std::array<std::string_view, 6>& retentionIndexStatements();

// Addition 3: the clips' count and byte total per pin state, counted from the clips, then
// kept by triggers.
PELLARY_CORE_EXPORT const std::array<std::string_view, 6>& clipTotalStatements();

// Addition 4: the list of the words the clips hold and the trigrams of each, filled from the
// clips already stored, then kept in step by triggers. A misspelt term finds
// the words near it there, and the clips holding them through the full-text
// index.
PELLARY_CORE_EXPORT const std::array<std::string_view, 10>& searchWordStatements();

// Addition 5: what the sync server holds of each clip as this computer last sent or
// received it, so that a restart does not send it all again.
PELLARY_CORE_EXPORT std::string_view syncVersionTable();

// Addition 6: texts longer than listedTextHeadBytes: the clips row keeps their start,
// this table the whole, so no list, search or column read walks the
// overflow pages of a text of megabytes. The sizes come before the text for
// the same reason. The store moves the long texts clips rows already hold.
PELLARY_CORE_EXPORT std::string_view clipTextTable();

// Addition 7 has no statements: from it on, a text equal to its preview is
// stored once, in preview_text, the row's full_text holding an empty blob in
// its place (no text is a blob); rows stored before it keep their text.

// The statements of one version, in order.
PELLARY_CORE_EXPORT std::vector<std::string_view> statements(PellaryMigration migration);
// The statements of one addition, in order. The store runs them, and for
// clipTexts then moves the long texts the clips rows already hold.
PELLARY_CORE_EXPORT std::vector<std::string_view> statements(SchemaAddition addition);

}  // namespace pellary
