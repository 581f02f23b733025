#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace pellary {

// The schema versions of the clip database, recorded in SQLite's user_version.
enum class PellaryMigration : int { version1 = 1 };

// Run on every opening, outside any transaction, in this order.
const std::array<std::string_view, 4>& connectionPragmas();
// The page cache: the hot pages of a large history, not the history (16 MiB).
inline constexpr std::string_view usualCacheSize = "PRAGMA cache_size = -16384";
// While searches follow one another, what several different ones read (32 MiB).
inline constexpr std::string_view searchingCacheSize = "PRAGMA cache_size = -32768";
// While a long text is written: its pages are not read again soon (2 MiB).
inline constexpr std::string_view longTextCacheSize = "PRAGMA cache_size = -2048";
// Run once in the life of a database file, in one transaction, in this order.
const std::array<std::string_view, 18>& version1Statements();

// Run at opening, in one transaction, until the database has these indexes:
// filtered searches seek by kind or by source, newest first, and test
// full-text matches against them in row order; walks by creation date go
// per pin state, so the plain date and category indexes only cost pages on
// every save.
const std::array<std::string_view, 9>& searchIndexStatements();
// Nothing to do when this counts 6 (every current index, no old one).
std::string_view searchIndexCheck();

// Run at opening, in one transaction, until the database has these indexes:
// retention reads the storage total and the oldest unpinned clips' sizes
// from the pin-state index, and expiry per category and per manual lifetime
// from partial indexes that cost pages only on saves of such clips; the
// users of a blob file are counted at every deletion and its paths listed at
// every opening from a partial index over blob rows. Nothing seeks by the
// stored expiry of other clips, so that index goes.
const std::array<std::string_view, 6>& retentionIndexStatements();
// Nothing to do when this counts 4 (the four new indexes, neither old one).
std::string_view retentionIndexCheck();

// Run at opening, in one transaction, until the database has them: the
// list of the words the clips hold and the trigrams of each, filled from the
// clips already stored, then kept in step by triggers. A misspelt term finds
// the words near it there, and the clips holding them through the full-text
// index.
const std::array<std::string_view, 10>& searchWordStatements();
// Nothing to do when this counts 7 (both tables, the five triggers).
std::string_view searchWordCheck();

// Run at opening, in one transaction, until the database has them: the
// clips' count and byte total per pin state, counted from the clips, then
// kept by triggers.
const std::array<std::string_view, 6>& clipTotalStatements();
// Nothing to do when this counts 4 (the table, its three triggers).
std::string_view clipTotalCheck();

// What the sync server holds of each clip as this computer last sent or
// received it, so that a restart does not send it all again.
std::string_view syncVersionTable();
std::string_view syncVersionCheck();

// Texts longer than listedTextHeadBytes: the clips row keeps their start,
// this table the whole, so no list, search or column read walks the
// overflow pages of a text of megabytes. The sizes come before the text for
// the same reason.
std::string_view clipTextTable();
std::string_view clipTextCheck();

// The statements of one version, in order.
std::vector<std::string_view> statements(PellaryMigration migration);

}  // namespace pellary
