// Search candidates: narrow rows under bound filters, newest first, each
// fetch bounded by its limit.
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cmath>

#include "core/foundation/ascii.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/text.h"
#include "core/store/database/clip_row_mapping.h"
#include "core/store/database/database_clip_store.h"

namespace pellary {

namespace {

// The most list space reserved ahead of a candidate walk.
constexpr std::int64_t reservedCandidates = 4096;

// A found clip's columns: a listed clip's, but the text of a long plain
// text is left to be read by its start only. Rich text and file lists keep
// their listed start, of which their rows and preview read more.
constexpr std::string_view selectFoundClips =
    "SELECT clips.id, clips.uuid, clips.created_at, clips.modified_at, clips.last_used_at, clips.use_count, "
    "clips.source_bundle_id, clips.source_app_name, clips.kind, clips.category, clips.preview_text, "
    "CASE WHEN clip_texts.clip_id IS NULL OR clips.kind IN (?, ?) THEN clips.full_text END AS full_text, "
    "clips.char_count, clips.byte_size, clips.content_hash, clips.is_pinned, clips.is_masked, clips.expires_at, "
    "clips.ttl_source, clips.sync_excluded, clips.storage_path, clip_texts.byte_count AS whole_text_bytes, "
    "clip_texts.line_count AS whole_text_lines FROM clips LEFT JOIN clip_texts ON clip_texts.clip_id = clips.id";

// The columns ranking reads, in the order decodeCandidate reads them.
constexpr std::string_view candidateColumns =
    "clips.id, clips.uuid, clips.created_at, clips.use_count, clips.source_bundle_id, clips.source_app_name, "
    "clips.kind, clips.category, clips.preview_text, clips.is_pinned, clips.is_masked, clips.expires_at";

template <class T>
T requiredValue(const std::optional<T>& value) {
  if (!value) throw DatabaseClipStoreError::corruptClipRecord();
  return *value;
}

Clip decodeCandidate(Row& row) {
  try {
    Clip clip;
    clip.id = requiredValue(row.int64(std::size_t{0}));
    auto uuid = Uuid::parse(requiredValue(row.takeText(1)));
    if (!uuid) throw DatabaseClipStoreError::corruptClipRecord();
    clip.uuid = *uuid;
    clip.createdAt = Date::fromSecondsSince1970(requiredValue(row.real(2)));
    clip.useCount = requiredValue(row.int64(3));
    clip.sourceBundleID = row.takeText(4);
    clip.sourceAppName = row.takeText(5);
    auto kind = fromRawValue<ClipKind>(requiredValue(row.takeText(6)));
    if (!kind) throw DatabaseClipStoreError::corruptClipRecord();
    clip.kind = *kind;
    if (auto category = row.takeText(7)) clip.category = fromRawValue<PrivacyCategory>(*category);
    clip.previewText = row.takeText(8);
    clip.isPinned = requiredValue(row.int64(9)) != 0;
    clip.isMasked = requiredValue(row.int64(10)) != 0;
    if (auto expires = row.real(11)) clip.expiresAt = Date::fromSecondsSince1970(*expires);
    return clip;
  } catch (const DatabaseError& error) {
    if (error.code() != SQLITE_MISMATCH) throw;
    throw DatabaseClipStoreError::corruptClipRecord();
  }
}

// Decodes as the statement steps, so no list of rows is ever held.
void appendCandidates(DatabaseConnection& connection, std::string_view sql, const DatabaseArguments& arguments,
                      std::vector<Clip>& clips) {
  connection.forEachRow(sql, arguments, [&](Row& row) { clips.push_back(decodeCandidate(row)); });
}

// " AND "-joined conditions with their bound values.
struct Conditions {
  std::string sql;
  DatabaseArguments arguments;
  std::string_view index;  // the index a walk must seek by, when SQLite would pick another

  void add(std::string_view condition) {
    if (!sql.empty()) sql += " AND ";
    sql += condition;
  }
  std::string where() const { return sql.empty() ? std::string() : " WHERE " + sql; }
};

// The column a walk seeks by is named as it is; every other column is
// written as "+column", which keeps SQLite from choosing its index.
enum class Seek { none, pinState, kind, source };

std::string column(std::string_view name, bool seeking) {
  std::string text = seeking ? "" : "+";
  text += "clips.";
  text += name;
  return text;
}

void addFilter(Conditions& conditions, const ClipCandidateFilter& filter, Seek seek) {
  if (!filter.kinds.empty() && seek != Seek::kind) {
    conditions.add(column("kind", false) + " IN (" + placeholders(filter.kinds.size()) + ")");
    for (auto kind : filter.kinds) conditions.arguments.emplace_back(rawValue(kind));
  }
  if (filter.sources && seek != Seek::source) {
    std::string any = "(";
    for (std::size_t i = 0; i < filter.sources->size(); ++i) {
      if (i > 0) any += " OR ";
      any += "(" + column("source_bundle_id", false) + " IS ? AND " + column("source_app_name", false) + " IS ?)";
      conditions.arguments.emplace_back((*filter.sources)[i].bundleID);
      conditions.arguments.emplace_back((*filter.sources)[i].name);
    }
    conditions.add(any + ")");
  }
  if (filter.pinned && seek != Seek::pinState) {
    conditions.add(column("is_pinned", false) + " = ?");
    conditions.arguments.emplace_back(*filter.pinned);
  }
  if (filter.masked) {
    conditions.add(column("is_masked", false) + " = ?");
    conditions.arguments.emplace_back(*filter.masked);
  }
  if (filter.expiring) conditions.add(column("expires_at", false) + (*filter.expiring ? " IS NOT NULL" : " IS NULL"));
  if (!filter.categories.empty()) {
    conditions.add(column("category", false) + " IN (" + placeholders(filter.categories.size()) + ")");
    for (auto category : filter.categories) conditions.arguments.emplace_back(rawValue(category));
  }
  // A range on the creation date serves every index that ends in it.
  if (filter.createdFrom) {
    conditions.add("clips.created_at >= ?");
    conditions.arguments.emplace_back(filter.createdFrom->secondsSince1970);
  }
  if (filter.createdBefore) {
    conditions.add("clips.created_at < ?");
    conditions.arguments.emplace_back(filter.createdBefore->secondsSince1970);
  }
}

template <class Item>
bool newerFirst(const Item& a, const Item& b) {
  if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
  return a.id > b.id;
}

// The newest `limit` items of several walks, each already newest first.
template <class Item>
void keepNewest(std::vector<Item>& items, std::int64_t limit) {
  std::sort(items.begin(), items.end(), newerFirst<Item>);
  if (static_cast<std::int64_t>(items.size()) > limit) items.resize(static_cast<std::size_t>(limit));
}

// Reads a row of `candidateColumns`.
struct CandidateRows {
  using Item = Clip;
  static constexpr std::string_view columns = candidateColumns;
  Clip operator()(Row& row) const { return decodeCandidate(row); }
};

// A row's place in the window and whether its text passed the test; the
// rest of the row is read only for those that did.
struct TestedRow {
  std::optional<std::int64_t> id;
  Date createdAt;
  bool passed = false;
};

struct TestedRows {
  using Item = TestedRow;
  static constexpr std::string_view columns = "clips.id, clips.created_at, clips.preview_text, clips.source_app_name";
  const DatabaseClipStore::CandidateTextTest& test;

  TestedRow operator()(Row& row) const {
    try {
      auto text = [&](std::size_t index) -> std::optional<std::string_view> {
        const auto& storage = row.value(index).storage();
        if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
        if (const auto* value = std::get_if<std::string>(&storage)) return std::string_view(*value);
        throw DatabaseClipStoreError::corruptClipRecord();
      };
      return TestedRow{requiredValue(row.int64(std::size_t{0})), Date::fromSecondsSince1970(requiredValue(row.real(1))),
                       test(text(2), text(3))};
    } catch (const DatabaseError& error) {
      if (error.code() != SQLITE_MISMATCH) throw;
      throw DatabaseClipStoreError::corruptClipRecord();
    }
  }
};

template <class Rows>
std::vector<typename Rows::Item> walk(DatabaseConnection& connection, Conditions conditions, std::int64_t limit,
                                      const Rows& rows) {
  std::string sql = "SELECT ";
  sql += Rows::columns;
  sql += " FROM clips";
  if (!conditions.index.empty()) {
    sql += " INDEXED BY ";
    sql += conditions.index;
  }
  sql += conditions.where();
  sql += " ORDER BY clips.created_at DESC LIMIT ?";
  conditions.arguments.emplace_back(limit);
  std::vector<typename Rows::Item> items;
  // Clips are large to move: growing the list by doubling would move each one again.
  items.reserve(static_cast<std::size_t>(std::min(limit, reservedCandidates)));
  connection.forEachRow(sql, conditions.arguments, [&](Row& row) { items.push_back(rows(row)); });
  return items;
}

// Up to `limit` rows of one pin state under the filter, newest first,
// seeking by the most selective index the filter offers.
template <class Rows>
std::vector<typename Rows::Item> walkPinState(DatabaseConnection& connection, const ClipCandidateFilter& filter,
                                              bool pinned, std::int64_t limit, const Rows& rows) {
  ClipCandidateFilter narrowed = filter;
  narrowed.pinned = pinned;
  std::vector<typename Rows::Item> items;
  if (!filter.sources && filter.kinds.empty()) {
    Conditions conditions;
    conditions.add("clips.is_pinned = ?");
    conditions.arguments.emplace_back(pinned);
    addFilter(conditions, narrowed, Seek::pinState);
    return walk(connection, std::move(conditions), limit, rows);
  }
  // Pinned clips walk the pinned clips' own partial indexes. Without
  // statistics SQLite would walk every pinned clip by pin state instead and
  // read a page each to test its kind or source.
  auto seekPinState = [&](Conditions& conditions, std::string_view index) {
    if (!pinned) return;
    conditions.add("clips.is_pinned = 1");
    conditions.index = index;
    narrowed.pinned.reset();
  };
  if (filter.sources) {
    for (const auto& source : *filter.sources) {
      Conditions conditions;
      conditions.add("clips.source_bundle_id IS ? AND clips.source_app_name IS ?");
      conditions.arguments = {source.bundleID, source.name};
      seekPinState(conditions, "idx_clips_pinned_source");
      addFilter(conditions, narrowed, Seek::source);
      auto found = walk(connection, std::move(conditions), limit, rows);
      items.insert(items.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  } else {
    for (auto kind : filter.kinds) {
      Conditions conditions;
      conditions.add("clips.kind = ?");
      conditions.arguments = {rawValue(kind)};
      seekPinState(conditions, "idx_clips_pinned_kind");
      addFilter(conditions, narrowed, Seek::kind);
      auto found = walk(connection, std::move(conditions), limit, rows);
      items.insert(items.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
  }
  keepNewest(items, limit);
  return items;
}

// The row numbers a small filter keeps, read from its index alone, for a
// full-text walk to test each match against before reading the clip's row.
// None when no index narrows the filter.
std::optional<Conditions> indexedSubset(const ClipCandidateFilter& filter) {
  Conditions subset;
  if (filter.sources) {
    std::string any = "(";
    for (std::size_t i = 0; i < filter.sources->size(); ++i) {
      if (i > 0) any += " OR ";
      any += "(source_bundle_id IS ? AND source_app_name IS ?)";
      subset.arguments.emplace_back((*filter.sources)[i].bundleID);
      subset.arguments.emplace_back((*filter.sources)[i].name);
    }
    subset.add(any + ")");
  } else if (!filter.kinds.empty()) {
    subset.add("kind IN (" + placeholders(filter.kinds.size()) + ")");
    for (auto kind : filter.kinds) subset.arguments.emplace_back(rawValue(kind));
  } else if (filter.pinned == true) {
    subset.add("is_pinned = 1");
  } else if (!filter.categories.empty()) {
    subset.add("category IN (" + placeholders(filter.categories.size()) + ")");
    for (auto category : filter.categories) subset.arguments.emplace_back(rawValue(category));
  } else {
    return std::nullopt;
  }
  // Every index the subset seeks by ends in the creation date.
  if (filter.createdFrom) {
    subset.add("created_at >= ?");
    subset.arguments.emplace_back(filter.createdFrom->secondsSince1970);
  }
  if (filter.createdBefore) {
    subset.add("created_at < ?");
    subset.arguments.emplace_back(filter.createdBefore->secondsSince1970);
  }
  return subset;
}

// Kind and source filters test each match in their indexes that end in the
// row number. Those seeks follow the matches' row order, so they stay on a
// few cached pages, where rejecting a match by its row costs a page read.
void addRowIndexTests(Conditions& conditions, const ClipCandidateFilter& filter) {
  if (filter.sources) {
    std::string any = "(";
    for (std::size_t i = 0; i < filter.sources->size(); ++i) {
      if (i > 0) any += " OR ";
      any +=
          "EXISTS (SELECT 1 FROM clips AS kept INDEXED BY idx_clips_source_row WHERE kept.source_bundle_id IS ? "
          "AND kept.source_app_name IS ? AND kept.id = clips_fts.rowid)";
      conditions.arguments.emplace_back((*filter.sources)[i].bundleID);
      conditions.arguments.emplace_back((*filter.sources)[i].name);
    }
    conditions.add(any + ")");
  }
  if (!filter.kinds.empty()) {
    conditions.add("EXISTS (SELECT 1 FROM clips AS kept INDEXED BY idx_clips_kind_row WHERE kept.kind IN (" +
                   placeholders(filter.kinds.size()) + ") AND kept.id = clips_fts.rowid)");
    for (auto kind : filter.kinds) conditions.arguments.emplace_back(rawValue(kind));
  }
}

// A filter's list, built before the walk, costs a little per listed row;
// testing matches one by one costs more per match but stops at the limit.
// With matches spread evenly, the list is the cheaper while it holds fewer
// rows than sqrt(ratio × limit × clips), where the ratio is what testing
// one match costs against listing one row: a page read for a match's row,
// an index seek for a row-number index.
constexpr double rowReadsPerListedRow = 75;
constexpr double indexSeeksPerListedRow = 1;
// The newest row numbers whose share that a kind or source filter keeps
// stands for its share of the whole history.
constexpr std::int64_t sampledRows = 4096;

bool hasRowIndex(const ClipCandidateFilter& filter) {
  return filter.sources || !filter.kinds.empty();
}

// The rows above a row number that a kind or source filter keeps, counted
// in its row-number index; by source alone when it has both.
std::int64_t rowIndexedCount(DatabaseConnection& connection, const ClipCandidateFilter& filter, std::int64_t above) {
  std::int64_t count = 0;
  if (filter.sources) {
    for (const auto& source : *filter.sources) {
      count += connection
                   .fetchInt64(
                       "SELECT COUNT(*) FROM clips INDEXED BY idx_clips_source_row WHERE source_bundle_id IS ? "
                       "AND source_app_name IS ? AND id > ?",
                       {source.bundleID, source.name, above})
                   .value_or(0);
    }
    return count;
  }
  DatabaseArguments arguments;
  for (auto kind : filter.kinds) arguments.emplace_back(rawValue(kind));
  arguments.emplace_back(above);
  return connection
      .fetchInt64("SELECT COUNT(*) FROM clips INDEXED BY idx_clips_kind_row WHERE kind IN (" +
                      placeholders(filter.kinds.size()) + ") AND id > ?",
                  arguments)
      .value_or(0);
}

std::optional<Conditions> worthListing(DatabaseConnection& connection, const ClipCandidateFilter& filter,
                                       std::int64_t limit) {
  auto subset = indexedSubset(filter);
  if (!subset) return std::nullopt;
  // Row numbers only grow: the largest is an upper bound of the clips, read from the table's last page.
  const std::int64_t newest = connection.fetchInt64("SELECT MAX(id) FROM clips").value_or(0);
  const auto clips = static_cast<double>(newest);
  const double ratio = hasRowIndex(filter) ? indexSeeksPerListedRow : rowReadsPerListedRow;
  const auto largest = static_cast<std::int64_t>(std::sqrt(ratio * static_cast<double>(limit) * clips)) + 1;
  if (hasRowIndex(filter)) {
    // Counting a large filter's rows would read as many pages as the walk:
    // the newest rows stand for the rest.
    const std::int64_t sampled = std::min(newest, sampledRows);
    const auto kept = static_cast<double>(rowIndexedCount(connection, filter, newest - sampled));
    if (sampled > 0 && kept / static_cast<double>(sampled) * clips >= static_cast<double>(largest)) return std::nullopt;
    return subset;
  }
  // Counting stops at the bound, in the index alone.
  DatabaseArguments arguments = subset->arguments;
  arguments.emplace_back(largest);
  const auto listed =
      connection.fetchInt64("SELECT COUNT(*) FROM (SELECT 1 FROM clips" + subset->where() + " LIMIT ?)", arguments);
  if (listed.value_or(0) >= largest) return std::nullopt;
  return subset;
}

std::string fullTextStatement(const Conditions& conditions) {
  // CROSS JOIN keeps the index's own rowid order as the outer loop, so the
  // walk stops after `limit` matches instead of sorting every one.
  std::string sql = "SELECT ";
  sql += candidateColumns;
  sql += " FROM clips_fts CROSS JOIN clips ON clips.id = clips_fts.rowid WHERE clips_fts MATCH ?";
  if (!conditions.sql.empty()) sql += " AND " + conditions.sql;
  return sql;
}

}  // namespace

std::vector<Clip> DatabaseClipStore::fullTextCandidates(const std::string& expression,
                                                        const ClipCandidateFilter& filter, std::int64_t limit) {
  if (expression.empty() || limit < 1 || (filter.sources && filter.sources->empty())) return {};
  return writer_->read([&](DatabaseConnection& connection) {
    Conditions conditions;
    addFilter(conditions, filter, Seek::none);
    if (auto subset = worthListing(connection, filter, limit)) {
      // "+" keeps the test out of the full-text index's own constraints, so the
      // walk stays in row-number order and tests membership in the subset.
      conditions.add("+clips_fts.rowid IN (SELECT id FROM clips" + subset->where() + ")");
      conditions.arguments.insert(conditions.arguments.end(), subset->arguments.begin(), subset->arguments.end());
    } else if (hasRowIndex(filter)) {
      addRowIndexTests(conditions, filter);
    }
    const std::string sql = fullTextStatement(conditions) + " ORDER BY clips_fts.rowid DESC LIMIT ?";
    DatabaseArguments arguments{expression};
    arguments.insert(arguments.end(), conditions.arguments.begin(), conditions.arguments.end());
    arguments.emplace_back(limit);
    std::vector<Clip> clips;
    clips.reserve(static_cast<std::size_t>(std::min(limit, reservedCandidates)));
    appendCandidates(connection, sql, arguments, clips);
    return clips;
  });
}

std::vector<Clip> DatabaseClipStore::renewedFullTextCandidates(const std::string& expression,
                                                               const ClipCandidateFilter& filter,
                                                               std::int64_t beforeRowID, Date createdSince,
                                                               std::int64_t window) {
  if (expression.empty() || window < 1 || (filter.sources && filter.sources->empty())) return {};
  static constexpr std::string_view newestRowIDs =
      "SELECT id FROM clips WHERE is_pinned = ? AND created_at >= ? ORDER BY created_at DESC LIMIT ?";
  Conditions conditions;
  addFilter(conditions, filter, Seek::none);
  return writer_->read([&](DatabaseConnection& connection) {
    DatabaseArguments older;
    for (bool pinned : {true, false}) {
      for (const auto& row : connection.fetchAll(newestRowIDs, {pinned, createdSince.secondsSince1970, window})) {
        const auto id = row.int64(std::size_t{0});
        if (id && *id < beforeRowID) older.emplace_back(*id);
      }
    }
    std::vector<Clip> found;
    for (std::size_t start = 0; start < older.size(); start += rowIDsPerStatement) {
      const std::size_t end = std::min(older.size(), start + rowIDsPerStatement);
      std::string sql = fullTextStatement(conditions) + " AND clips_fts.rowid IN (" + placeholders(end - start) + ")";
      DatabaseArguments arguments{expression};
      arguments.insert(arguments.end(), conditions.arguments.begin(), conditions.arguments.end());
      arguments.insert(arguments.end(), older.begin() + static_cast<std::ptrdiff_t>(start),
                       older.begin() + static_cast<std::ptrdiff_t>(end));
      appendCandidates(connection, sql, arguments, found);
    }
    return found;
  });
}

std::vector<Clip> DatabaseClipStore::filteredCandidates(const ClipCandidateFilter& filter, std::int64_t limit) {
  if (limit < 1 || (filter.sources && filter.sources->empty())) return {};
  return writer_->read([&](DatabaseConnection& connection) {
    std::vector<Clip> clips;
    for (bool pinned : {true, false}) {
      if (filter.pinned && *filter.pinned != pinned) continue;
      auto found = walkPinState(connection, filter, pinned, limit, CandidateRows{});
      if (clips.empty()) {
        clips = std::move(found);
      } else {
        clips.reserve(clips.size() + found.size());
        clips.insert(clips.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
      }
    }
    return clips;
  });
}

std::vector<Clip> DatabaseClipStore::filteredCandidates(const ClipCandidateFilter& filter, std::int64_t limit,
                                                        const CandidateTextTest& test) {
  if (limit < 1 || (filter.sources && filter.sources->empty())) return {};
  return writer_->read([&](DatabaseConnection& connection) {
    DatabaseArguments passed;
    for (bool pinned : {true, false}) {
      if (filter.pinned && *filter.pinned != pinned) continue;
      for (const auto& row : walkPinState(connection, filter, pinned, limit, TestedRows{test})) {
        if (row.passed) passed.emplace_back(*row.id);
      }
    }
    std::vector<Clip> clips;
    std::string sql;
    for (std::size_t start = 0; start < passed.size(); start += rowIDsPerStatement) {
      const std::size_t end = std::min(passed.size(), start + rowIDsPerStatement);
      sql = "SELECT ";
      sql += candidateColumns;
      sql += " FROM clips WHERE clips.id IN (" + placeholders(end - start) + ")";
      const DatabaseArguments arguments(passed.begin() + static_cast<std::ptrdiff_t>(start),
                                        passed.begin() + static_cast<std::ptrdiff_t>(end));
      appendCandidates(connection, sql, arguments, clips);
    }
    return clips;
  });
}

bool DatabaseClipStore::fullTextExtendsWord(std::string_view word) {
  // The tokenizer keeps ASCII letters and digits as they are, but for case.
  if (word.empty()) return true;
  for (char c : word) {
    if (!isAsciiLetter(static_cast<unsigned char>(c)) && !isAsciiDigit(static_cast<unsigned char>(c))) return true;
  }
  const std::string token = asciiLowercased(word);
  // From just past the token itself (whose row would count every clip
  // holding it) to the first text that no longer begins with it.
  std::string after = token + '\x01';
  std::string beyond = token;
  ++beyond.back();
  return writer_->withoutTransaction([&](DatabaseConnection& connection) {
    // The index's own token list, kept with the connection and never stored.
    connection.execute(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.clips_fts_tokens USING fts5vocab(main, clips_fts, row)");
    return connection
        .fetchOne("SELECT 1 FROM temp.clips_fts_tokens WHERE term >= ? AND term < ? LIMIT 1", {after, beyond})
        .has_value();
  });
}

std::vector<ClipSourceApplication> DatabaseClipStore::sourceApplicationPairs() {
  // One index seek per distinct value instead of a walk over every clip.
  static constexpr std::string_view anyNullBundle = "SELECT 1 FROM clips WHERE source_bundle_id IS NULL LIMIT 1";
  static constexpr std::string_view firstBundle =
      "SELECT source_bundle_id FROM clips WHERE source_bundle_id IS NOT NULL ORDER BY source_bundle_id LIMIT 1";
  static constexpr std::string_view nextBundle =
      "SELECT source_bundle_id FROM clips WHERE source_bundle_id > ? ORDER BY source_bundle_id LIMIT 1";
  static constexpr std::string_view anyNullName =
      "SELECT 1 FROM clips WHERE source_bundle_id IS ? AND source_app_name IS NULL LIMIT 1";
  static constexpr std::string_view firstName =
      "SELECT source_app_name FROM clips WHERE source_bundle_id IS ? AND source_app_name IS NOT NULL "
      "ORDER BY source_app_name LIMIT 1";
  static constexpr std::string_view nextName =
      "SELECT source_app_name FROM clips WHERE source_bundle_id IS ? AND source_app_name > ? "
      "ORDER BY source_app_name LIMIT 1";
  return writer_->read([&](DatabaseConnection& connection) {
    std::vector<DatabaseValue> bundles;
    if (connection.fetchOne(anyNullBundle)) bundles.emplace_back();
    for (auto row = connection.fetchOne(firstBundle); row; row = connection.fetchOne(nextBundle, {bundles.back()})) {
      bundles.push_back(row->value(std::size_t{0}));
    }
    std::vector<ClipSourceApplication> pairs;
    for (const auto& bundle : bundles) {
      const auto* bundleText = std::get_if<std::string>(&bundle.storage());
      std::optional<std::string> bundleID = bundleText ? std::optional(*bundleText) : std::nullopt;
      if (connection.fetchOne(anyNullName, {bundle})) pairs.push_back({bundleID, std::nullopt});
      DatabaseValue name;
      for (auto row = connection.fetchOne(firstName, {bundle}); row;
           row = connection.fetchOne(nextName, {bundle, name})) {
        name = row->value(std::size_t{0});
        const auto* nameText = std::get_if<std::string>(&name.storage());
        pairs.push_back({bundleID, nameText ? std::optional(*nameText) : std::nullopt});
      }
    }
    return pairs;
  });
}

std::vector<std::string> DatabaseClipStore::searchWordsSharingTrigrams(const std::vector<std::string>& trigrams,
                                                                       std::int64_t shared) {
  if (trigrams.empty() || static_cast<std::int64_t>(trigrams.size()) < shared) return {};
  DatabaseArguments arguments(trigrams.begin(), trigrams.end());
  arguments.emplace_back(std::max<std::int64_t>(shared, 1));
  const std::string sql = "SELECT word FROM search_word_trigrams WHERE trigram IN (" + placeholders(trigrams.size()) +
                          ") GROUP BY word HAVING COUNT(*) >= ?";
  return writer_->read([&](DatabaseConnection& connection) {
    std::vector<std::string> words;
    connection.forEachRow(sql, arguments, [&](Row& row) {
      if (auto word = row.takeText(0)) words.push_back(std::move(*word));
    });
    return words;
  });
}

std::vector<Clip> DatabaseClipStore::clipsWithRowIDs(const std::vector<std::int64_t>& rowIDs) {
  if (rowIDs.empty()) return {};
  return writer_->read([&](DatabaseConnection& connection) {
    std::vector<Row> rows;
    for (std::size_t start = 0; start < rowIDs.size(); start += rowIDsPerStatement) {
      const std::size_t end = std::min(rowIDs.size(), start + rowIDsPerStatement);
      DatabaseArguments arguments{rawValue(ClipKind::richText), rawValue(ClipKind::file)};
      arguments.insert(arguments.end(), rowIDs.begin() + static_cast<std::ptrdiff_t>(start),
                       rowIDs.begin() + static_cast<std::ptrdiff_t>(end));
      auto chunk = connection.fetchAll(
          std::string(selectFoundClips) + " WHERE clips.id IN (" + placeholders(end - start) + ")", arguments);
      rows.insert(rows.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
    }
    std::vector<Clip> clips = decodeClipRows(std::move(rows));
    for (Clip& clip : clips) {
      if (!clip.wholeText || clip.fullText) continue;
      if (!clip.id) throw DatabaseClipStoreError::corruptClipRecord();
      try {
        // One byte more tells whether the last character is whole.
        const std::string start = connection.readTextStart("clips", "full_text", *clip.id, foundTextHeadBytes + 1);
        clip.fullText = std::string(text::prefixBytes(start, foundTextHeadBytes));
      } catch (const DatabaseError& error) {
        if (error.code() != SQLITE_ERROR) throw;
        throw DatabaseClipStoreError::corruptClipRecord();  // the row's text is not a value of bytes
      }
    }
    return clips;
  });
}

}  // namespace pellary
