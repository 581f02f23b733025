// The narrow retention questions: counts, sizes, dates and identities from
// statements the indexes answer, never whole rows of the history.
#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/foundation/enum_traits.h"
#include "core/foundation/numbers.h"
#include "core/store/database/clip_row_mapping.h"
#include "core/store/database/database_clip_store.h"

namespace pellary {

namespace {

// The columns decodeEntry reads, in its order.
constexpr std::string_view entryColumns =
    "id, uuid, created_at, expires_at, ttl_source, byte_size, is_pinned, sync_excluded, kind, source_bundle_id, "
    "category";

// " AND "-joined conditions with their bound values.
struct Conditions {
  // Its question marks bind by position, so text and values have to be appended in the same order:
  // whoever adds a condition with a placeholder appends its value before adding the next one.
  std::string sql;
  DatabaseArguments arguments;

  // Joins text only and binds nothing. A condition that contains OR has to bring its own
  // parentheses, since AND binds tighter than OR.
  void add(std::string_view condition) {
    if (!sql.empty()) sql += " AND ";
    sql += condition;
  }
  void addIn(std::string_view column, bool negated, const std::vector<std::string>& values) {
    add(std::string(column) + (negated ? " NOT IN (" : " IN (") + placeholders(values.size()) + ")");
    for (const auto& value : values) arguments.emplace_back(value);
  }
  // An empty set of conditions gives no WHERE at all, so the statement then covers the whole
  // table.
  std::string where() const { return sql.empty() ? std::string() : " WHERE " + sql; }
};

// Keeps rows whose column is null or holds none of the keys. The null test is needed because NULL
// NOT IN ('a') is null in SQL, not true, and would drop the clips that have no category or source.
// The inner values follow directly after the inner text, which keeps the placeholders in step.
void addNotClaimed(Conditions& conditions, std::string_view column, const std::vector<std::string>& keys) {
  if (keys.empty()) return;
  Conditions inner;
  inner.addIn(column, true, keys);
  conditions.add("(" + std::string(column) + " IS NULL OR " + inner.sql + ")");
  conditions.arguments.insert(conditions.arguments.end(), inner.arguments.begin(), inner.arguments.end());
}

struct Governed {
  // Turns false only for the global scope when every kind has a rule of its own; callers then
  // answer empty without running a statement.
  bool matchesAnything = true;
  // Whether a leading index column is constrained, so that the pin state
  // should not be what SQLite seeks by.
  bool seeks = false;
};

// Turns a rule's scope into conditions so that one clip falls under one scope: category goes
// before app, app before kind, and kind before global. Each scope leaves out the keys claimed by
// those before it. A clip from an app with a rule, in a category with a rule, is therefore counted
// under the category alone.
Governed addGovernance(Conditions& conditions, const TabrelRetentionGovernance& governance) {
  Governed result;
  switch (governance.scope) {
    case RetentionScope::category:
      conditions.add("category = ?");
      conditions.arguments.emplace_back(governance.key);
      result.seeks = true;
      break;
    case RetentionScope::app:
      conditions.add("source_bundle_id = ?");
      conditions.arguments.emplace_back(governance.key);
      addNotClaimed(conditions, "category", governance.categoryKeys);
      result.seeks = true;
      break;
    case RetentionScope::kind:
      conditions.add("kind = ?");
      conditions.arguments.emplace_back(governance.key);
      addNotClaimed(conditions, "source_bundle_id", governance.appKeys);
      addNotClaimed(conditions, "category", governance.categoryKeys);
      result.seeks = true;
      break;
    case RetentionScope::global: {
      // The kinds without a rule of their own, named: a list the kind index seeks by.
      std::vector<std::string> kinds;
      for (ClipKind kind : allCases<ClipKind>()) {
        const std::string raw(rawValue(kind));
        if (std::find(governance.kindKeys.begin(), governance.kindKeys.end(), raw) == governance.kindKeys.end()) {
          kinds.push_back(raw);
        }
      }
      // Returning here also keeps an empty IN list from being built.
      if (kinds.empty()) {
        result.matchesAnything = false;
        return result;
      }
      // With no kind claimed, naming them all would narrow nothing, so the condition is left out
      // and seeks stays false, which lets the pin state lead the index search. With a rule for
      // images alone, the list holds every kind but that one.
      if (kinds.size() < allCases<ClipKind>().size()) {
        conditions.addIn("kind", false, kinds);
        result.seeks = true;
      }
      addNotClaimed(conditions, "source_bundle_id", governance.appKeys);
      addNotClaimed(conditions, "category", governance.categoryKeys);
      break;
    }
  }
  return result;
}

// An entry, or nothing for a row whose identity or kind cannot be read: such
// a row is never planned for removal.
std::optional<TabrelRetentionEntry> decodeEntry(const Row& row) {
  // Columns are read by position, so these numbers have to change together with entryColumns.
  try {
    TabrelRetentionEntry entry;
    auto id = row.int64(std::size_t{0});
    auto uuid = row.text(1);
    auto createdAt = row.real(2);
    auto byteSize = row.int64(5);
    auto pinned = row.int64(6);
    auto excluded = row.int64(7);
    auto kind = row.text(8);
    // A null in one of these drops the row. Expiry, lifetime source, bundle and category may be
    // null and are filled in below only when present.
    if (!id || !uuid || !createdAt || !byteSize || !pinned || !excluded || !kind) return std::nullopt;
    auto identity = Uuid::parse(*uuid);
    auto clipKind = fromRawValue<ClipKind>(*kind);
    if (!identity || !clipKind) return std::nullopt;
    entry.rowID = *id;
    entry.uuid = *identity;
    entry.createdAt = Date::fromSecondsSince1970(*createdAt);
    if (auto expires = row.real(3)) entry.expiresAt = Date::fromSecondsSince1970(*expires);
    // Text that names no known source leaves the field empty and keeps the entry, unlike an
    // unknown kind, which drops it.
    if (auto source = row.text(4)) entry.ttlSource = fromRawValue<TTLSource>(*source);
    entry.byteSize = *byteSize;
    entry.isPinned = *pinned != 0;
    entry.syncExcluded = *excluded != 0;
    entry.kind = *clipKind;
    entry.sourceBundleID = row.text(9);
    if (auto category = row.text(10)) entry.category = fromRawValue<PrivacyCategory>(*category);
    return entry;
  } catch (const DatabaseError& error) {
    // Only a value of the wrong type counts as an unreadable row. Other database errors go on to
    // the caller, so a failed read is not taken for a short history.
    if (error.code() != SQLITE_MISMATCH) throw;
    return std::nullopt;
  }
}

// Answers each question by collecting text and values in Conditions and running them on a borrowed
// connection. Keys and counts read few columns; whole entries and clips are fetched by row number,
// in chunks.
class DatabaseRetentionQueries final : public TabrelRetentionQueries {
 public:
  explicit DatabaseRetentionQueries(DatabaseConnection& connection) : connection_(connection) {}

  std::int64_t entryCount(const TabrelRetentionGovernance* governance, std::optional<bool> pinned) override {
    // The one bound value serves both uses of ?1: null makes the first test true for both rows and
    // sums them, a pin state selects its single row.
    if (governance == nullptr) {
      // Every clip, or every clip of a pin state: the kept totals.
      return connection_
          .fetchInt64("SELECT SUM(clips) FROM clip_totals WHERE ?1 IS NULL OR is_pinned = ?1",
                      {pinned ? DatabaseValue(*pinned) : DatabaseValue()})
          .value_or(0);
    }
    Conditions conditions;
    if (!narrow(conditions, governance, pinned)) return 0;
    return connection_.fetchInt64("SELECT COUNT(*) FROM clips" + conditions.where(), conditions.arguments).value_or(0);
  }

  std::int64_t byteTotal() override {
    // The kept halves, joined without overflow and saturated.
    std::int64_t low = 0;
    // Counts units of 2^32 bytes. A clip of 5,000,000,000 bytes is kept as 1 here and 705,032,704
    // in the low half. The low sum can itself pass 2^32, so the halves are added at the end, not
    // merged bit by bit.
    std::int64_t high = 0;
    connection_.forEachRow("SELECT bytes_low, bytes_high FROM clip_totals", {}, [&](Row& row) {
      // Null or negative halves count as zero, so the sums can only grow and saturate upwards.
      low = saturatingAdd(low, std::max<std::int64_t>(row.int64(std::size_t{0}).value_or(0), 0));
      high = saturatingAdd(high, std::max<std::int64_t>(row.int64(1).value_or(0), 0));
    });
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // The limit is 2^31 - 1, the largest high half that can be shifted left by 32 without leaving
    // the signed range.
    if (high > (largest >> 32)) return largest;
    return saturatingAdd(high << 32, low);
  }

  // Reads neither identity nor kind, so it can return a row that decodeEntry would refuse. No
  // order is asked for, so callers can't count on one.
  std::vector<TabrelRetentionKey> entryKeys(const TabrelRetentionGovernance* governance,
                                            std::optional<bool> pinned) override {
    Conditions conditions;
    if (!narrow(conditions, governance, pinned)) return {};
    std::vector<TabrelRetentionKey> keys;
    connection_.forEachRow("SELECT id, created_at, byte_size FROM clips" + conditions.where(), conditions.arguments,
                           [&](Row& row) {
                             auto id = row.int64(std::size_t{0});
                             auto createdAt = row.real(1);
                             auto byteSize = row.int64(2);
                             if (!id || !createdAt || !byteSize) return;
                             keys.push_back({*id, Date::fromSecondsSince1970(*createdAt), *byteSize});
                           });
    return keys;
  }

  std::vector<TabrelRetentionEntry> entriesPastLifetime(const TabrelRetentionGovernance& governance, double ttl,
                                                        Date now) override {
    Conditions conditions;
    const Governed governed = addGovernance(conditions, governance);
    if (!governed.matchesAnything) return {};
    // The bound lets the index range do the work; it is wider than the exact
    // test by more than any rounding, and the exact test decides.
    const double slack = 1.0 + 1e-12 * (std::fabs(now.secondsSince1970) + std::fabs(ttl));
    // The column stands alone on the left, which an index range needs. With now at 1,700,000,000
    // and a ttl of 86,400 the bound is about 1,699,913,601.0017, a second more than the exact
    // 1,699,913,600.
    conditions.add("created_at <= ?");
    conditions.arguments.emplace_back(now.secondsSince1970 - ttl + slack);
    // Inclusive: an entry whose lifetime ends exactly at now is returned. The ttl is bound first,
    // then now.
    conditions.add("created_at + ? <= ?");
    conditions.arguments.emplace_back(ttl);
    conditions.arguments.emplace_back(now.secondsSince1970);
    // The unary plus leaves the value unchanged but keeps SQLite from using the term to pick an
    // index.
    conditions.add(governed.seeks ? "+is_pinned = 0" : "is_pinned = 0");
    // The null test is needed because NULL != 'manual' is null and would drop entries without a
    // lifetime source.
    conditions.add("(ttl_source IS NULL OR ttl_source != 'manual')");
    return fetchEntries("SELECT " + std::string(entryColumns) + " FROM clips" + conditions.where(),
                        conditions.arguments);
  }

  std::vector<TabrelRetentionEntry> entriesPastManualExpiry(Date now) override {
    // The literal 'manual' matches the partial index's own condition.
    return fetchEntries("SELECT " + std::string(entryColumns) +
                            " FROM clips WHERE ttl_source = 'manual' AND expires_at <= ? AND +is_pinned = 0",
                        {now.secondsSince1970});
  }

  // Numbers without a row, or with an unreadable one, are simply missing, so results have to be
  // matched by rowID and not by position. A number repeated within one chunk gives one entry, but
  // repeated across two chunks it gives two.
  std::vector<TabrelRetentionEntry> entries(const std::vector<std::int64_t>& rowIDs) override {
    std::vector<TabrelRetentionEntry> found;
    forEachChunk(rowIDs, "SELECT " + std::string(entryColumns) + " FROM clips WHERE id IN (",
                 [&](const std::string& sql, const DatabaseArguments& arguments) {
                   auto chunk = fetchEntries(sql, arguments);
                   found.insert(found.end(), std::make_move_iterator(chunk.begin()),
                                std::make_move_iterator(chunk.end()));
                 });
    return found;
  }

  std::vector<Clip> clips(const std::vector<std::int64_t>& rowIDs) override {
    std::vector<Clip> found;
    ClipRowDecoder decoder;
    forEachChunk(rowIDs, std::string(selectListedClips) + " WHERE clips.id IN (",
                 [&](const std::string& sql, const DatabaseArguments& arguments) {
                   connection_.forEachRow(sql, arguments, [&](Row& row) {
                     try {
                       found.push_back(decoder.decode(row));
                     } catch (const DatabaseClipStoreError&) {
                       // Left out, as the full inventory leaves it out.
                     } catch (const DatabaseError& error) {
                       if (error.code() != SQLITE_MISMATCH) throw;
                     }
                   });
                 });
    return found;
  }

 private:
  // False when the governance covers no entry.
  static bool narrow(Conditions& conditions, const TabrelRetentionGovernance* governance, std::optional<bool> pinned) {
    // Without a governance nothing else constrains an index column, so the pin state is left free
    // to be the seek.
    bool seeks = false;
    if (governance != nullptr) {
      const Governed governed = addGovernance(conditions, *governance);
      if (!governed.matchesAnything) return false;
      seeks = governed.seeks;
    }
    if (pinned) {
      conditions.add(seeks ? "+is_pinned = ?" : "is_pinned = ?");
      conditions.arguments.emplace_back(*pinned);
    }
    return true;
  }

  template <class Visit>
  static void forEachChunk(const std::vector<std::int64_t>& rowIDs, const std::string& head, Visit visit) {
    // The head has to end with an open parenthesis, which is closed here. Splitting keeps the
    // bound values within SQLite's limit per statement; if rowIDsPerStatement were 500, 1,200
    // numbers would run as 500, 500 and 200. An empty list runs nothing.
    for (std::size_t start = 0; start < rowIDs.size(); start += rowIDsPerStatement) {
      const std::size_t end = std::min(rowIDs.size(), start + rowIDsPerStatement);
      DatabaseArguments arguments(rowIDs.begin() + static_cast<std::ptrdiff_t>(start),
                                  rowIDs.begin() + static_cast<std::ptrdiff_t>(end));
      visit(head + placeholders(end - start) + ")", arguments);
    }
  }

  // The statement has to select entryColumns, in that order, for decodeEntry to read it.
  std::vector<TabrelRetentionEntry> fetchEntries(const std::string& sql, const DatabaseArguments& arguments) {
    std::vector<TabrelRetentionEntry> found;
    connection_.forEachRow(sql, arguments, [&](Row& row) {
      if (auto entry = decodeEntry(row)) found.push_back(std::move(*entry));
    });
    return found;
  }

  DatabaseConnection& connection_;
};

}  // namespace

// The queries object lives only inside the read callback and borrows its connection, so the plan
// must not keep a reference to it.
bool DatabaseClipStore::queryRetention(const std::function<void(TabrelRetentionQueries&)>& plan) {
  writer_->read([&](DatabaseConnection& connection) {
    DatabaseRetentionQueries queries(connection);
    plan(queries);
  });
  return true;
}

}  // namespace pellary
