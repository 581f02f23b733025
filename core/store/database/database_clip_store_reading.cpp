// Lists, live observation, statistics, stored retention rules and maintenance.
#include <sqlcipher/sqlite3.h>

#include <cmath>
#include <condition_variable>
#include <thread>

#include "core/foundation/enum_traits.h"
#include "core/foundation/mutex.h"
#include "core/store/database/clip_row_mapping.h"
#include "core/store/database/database_clip_store.h"

namespace pellary {

namespace {

const std::string selectRecentPinned =
    std::string(selectListedClips) + " WHERE clips.is_pinned = 1 ORDER BY clips.created_at DESC LIMIT ?";
const std::string selectRecentUnpinned =
    std::string(selectListedClips) + " WHERE clips.is_pinned = 0 ORDER BY clips.created_at DESC LIMIT ?";
constexpr std::string_view selectClipIdentities = "SELECT uuid FROM clips ORDER BY uuid";
constexpr std::string_view selectTombstoneIdentities = "SELECT uuid FROM deleted_clips ORDER BY uuid";
// The bound is inclusive, so a clip modified exactly at the given time is returned. A caller that
// passes the last time it saw gets that clip again rather than missing another one with the same
// time.
constexpr std::string_view selectClipVersionsSince =
    "SELECT uuid, modified_at FROM clips WHERE modified_at >= ? ORDER BY modified_at, uuid";
constexpr std::string_view selectTombstoneTime = "SELECT deleted_at FROM deleted_clips WHERE uuid = ?";
constexpr std::string_view countClips = "SELECT COUNT(*) FROM clips";
// SUM over no rows is NULL in SQL, and COALESCE turns that into 0 for an empty table.
constexpr std::string_view sumContentBytes = "SELECT COALESCE(SUM(byte_size), 0) FROM clips";
constexpr std::string_view sumContentBytesByKind =
    "SELECT kind, COALESCE(SUM(byte_size), 0) AS bytes FROM clips GROUP BY kind";
// Clips from one source may carry different application names. MAX skips NULL and picks the
// greatest name in text order, so each source yields one row, whose name is NULL only when none of
// its clips has one.
constexpr std::string_view selectSourceApplications =
    "SELECT source_bundle_id, MAX(source_app_name) AS source_app_name\n"
    "FROM clips\n"
    "WHERE source_bundle_id IS NOT NULL AND source_bundle_id != ''\n"
    "GROUP BY source_bundle_id\n"
    "ORDER BY source_app_name COLLATE NOCASE, source_bundle_id";
constexpr std::string_view selectRules = "SELECT * FROM retention_rules ORDER BY id";
constexpr std::string_view deleteRules = "DELETE FROM retention_rules";
// The id is left out, so the ids carried by incoming rules are not stored.
constexpr std::string_view insertRule =
    "INSERT INTO retention_rules (scope, key, action, ttl, max_count, sync)\nVALUES (?, ?, ?, ?, ?, ?)";

// The result of "SELECT * FROM clips ORDER BY is_pinned DESC, created_at DESC
// LIMIT ?", fetched per pin state: the index on (is_pinned, created_at DESC)
// cannot give that mixed order in one walk, so the single statement sorts
// every unpinned clip, while each of these stops after `limit` index entries.
std::vector<Row> fetchRecentRows(Database& database, std::int64_t limit) {
  return database.read([&](DatabaseConnection& connection) {
    auto rows = connection.fetchAll(selectRecentPinned, {limit});
    // Pinned clips take their places first and unpinned ones fill the rest. With a limit of 50 and
    // 12 pinned clips, 38 unpinned ones are requested; with 50 pinned, the second query is
    // skipped.
    auto remaining = limit - static_cast<std::int64_t>(rows.size());
    if (remaining > 0) {
      auto unpinned = connection.fetchAll(selectRecentUnpinned, {remaining});
      rows.insert(rows.end(), std::make_move_iterator(unpinned.begin()), std::make_move_iterator(unpinned.end()));
    }
    return rows;
  });
}

// A value that is not text, or does not parse as an identity, is skipped without an error, so the
// result can be shorter than the rows.
std::vector<Uuid> readableIdentities(const std::vector<Row>& rows) {
  std::vector<Uuid> identities;
  identities.reserve(rows.size());
  for (const auto& row : rows) {
    const auto* text = std::get_if<std::string>(&row.value(std::size_t{0}).storage());
    if (text == nullptr) continue;
    if (auto uuid = Uuid::parse(*text)) identities.push_back(*uuid);
  }
  return identities;
}

// Strict, unlike the identity lists: scope, action and sync must be present and the first two must
// be known values, while key, ttl and max_count may be NULL. One damaged rule makes retentionRules
// throw instead of returning a partial set.
RetentionRule decodeRule(const Row& row) {
  try {
    RetentionRule rule;
    rule.id = row.int64("id");
    auto scope = row.text("scope");
    auto action = row.text("action");
    auto sync = row.int64("sync");
    if (!scope || !action || !sync) throw DatabaseClipStoreError::corruptClipRecord();
    auto knownScope = fromRawValue<RetentionScope>(*scope);
    auto knownAction = fromRawValue<RetentionAction>(*action);
    if (!knownScope || !knownAction) throw DatabaseClipStoreError::corruptClipRecord();
    rule.scope = *knownScope;
    rule.action = *knownAction;
    rule.key = row.text("key");
    if (auto ttl = row.int64("ttl")) rule.ttl = static_cast<double>(*ttl);
    rule.maxCount = row.int64("max_count");
    rule.sync = *sync != 0;
    return rule;
  } catch (const DatabaseError& error) {
    // Only a column of the wrong type counts as a corrupt record. Other database errors pass
    // through unchanged, so that callers can tell them apart.
    if (error.code() != SQLITE_MISMATCH) throw;
    throw DatabaseClipStoreError::corruptClipRecord();
  }
}

// Whole seconds, the fraction dropped toward zero.
DatabaseValue storedTTL(const std::optional<double>& ttl) {
  if (!ttl) return {};
  // Truncation gives 90 for 90.9 and 0 for -0.5. The range check has to come before the cast
  // below, because converting an out-of-range double to an integer is undefined in C++. NaN would
  // pass both comparisons, hence the separate test for finite values.
  double whole = std::trunc(*ttl);
  // -2^63 <= whole < 2^63, checked in doubles where both bounds are exact.
  if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0) {
    throw std::invalid_argument("A retention rule's lifetime must be a finite number of seconds.");
  }
  return static_cast<std::int64_t>(whole);
}

// Feeds one observer: a fetch when it starts and one after every committed
// change of the clips table, each delivered in order from its own thread.
class RecentObservation {
 public:
  RecentObservation(std::shared_ptr<Database> database, std::int64_t limit, ClipStore::ClipListHandler onList,
                    ClipStore::StreamCompletionHandler onCompletion)
      : database_(std::move(database)),
        limit_(limit),
        onList_(std::move(onList)),
        onCompletion_(std::move(onCompletion)) {}

  // Commits are observed before the worker starts its first fetch, so a change made in between
  // still raises the pending count and leads to another fetch. The worker and the returned
  // subscription each share ownership of the observation.
  static Subscription start(const std::shared_ptr<RecentObservation>& observation) {
    // The observation owns the commit subscription, so a strong pointer in its callback could keep
    // the observation alive through itself.
    std::weak_ptr<RecentObservation> weak = observation;
    observation->commits_ = observation->database_->observeCommits([weak](const Database::ChangedTables& tables) {
      if (!tables.contains("clips")) return;
      if (auto self = weak.lock()) self->requestFetch();
    });
    observation->worker_ = std::thread([observation] { observation->run(); });
    return Subscription([observation] { observation->stop(); });
  }

 private:
  void requestFetch() {
    {
      MutexLock lock(mutex_);
      // Requests are counted, not merged: three commits during one slow fetch lead to three more
      // fetches.
      ++pendingFetches_;
    }
    wake_.notify_one();
  }

  void run() {
    while (true) {
      {
        MutexLock lock(mutex_);
        // The predicate covers a notification sent while the worker was busy fetching: the count
        // is already above zero, so it does not sleep.
        wake_.wait(lock, [this]() PELLARY_REQUIRES(mutex_) { return stopped_ || pendingFetches_ > 0; });
        if (stopped_) return;
        --pendingFetches_;
      }
      std::vector<Clip> list;
      try {
        // Runs without the mutex, so a committing thread in requestFetch does not wait for a slow
        // query or handler.
        list = decodeClipRows(fetchRecentRows(*database_, limit_));
      } catch (...) {
        // A failed fetch or decode ends the observation; there is no retry.
        finish(std::current_exception());
        return;
      }
      {
        MutexLock lock(mutex_);
        // A stop may have arrived during the fetch; its list is then dropped.
        if (stopped_) return;
      }
      if (onList_) onList_(list);
    }
  }

  // Reports a failure at most once, and not at all after stop. An ordinary cancellation therefore
  // never calls the completion handler.
  void finish(std::exception_ptr failure) {
    {
      MutexLock lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    if (onCompletion_) onCompletion_(failure);
  }

  // Once this returns, no handler runs any more (unless called from a handler).
  void stop() {
    {
      MutexLock lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    // The mutex is not held here, since a commit callback running at this moment needs it in
    // requestFetch.
    commits_.reset();
    // A handler that cancels its own subscription runs on the worker, and a thread cannot join
    // itself. Detaching is enough: the thread's own shared pointer keeps the observation alive
    // until run sees the stop flag and returns.
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();
    } else if (worker_.joinable()) {
      worker_.join();
    }
  }

  const std::shared_ptr<Database> database_;
  const std::int64_t limit_;
  const ClipStore::ClipListHandler onList_;
  const ClipStore::StreamCompletionHandler onCompletion_;
  Subscription commits_;
  std::thread worker_;

  Mutex mutex_;
  std::condition_variable_any wake_;
  std::size_t pendingFetches_ PELLARY_GUARDED_BY(mutex_) = 1;  // the current list comes first
  bool stopped_ PELLARY_GUARDED_BY(mutex_) = false;
};

}  // namespace

std::vector<Clip> DatabaseClipStore::recent(std::int64_t limit) {
  // SQLite reads a negative LIMIT as no limit, so such values must not reach the query.
  // observeRecent raises them to 0 for the same reason, and its observer then gets empty lists.
  if (limit < 1) return {};
  return decodeClipRows(fetchRecentRows(*writer_, limit));
}

Subscription DatabaseClipStore::observeRecent(std::int64_t limit, ClipListHandler onList,
                                              StreamCompletionHandler onCompletion) {
  auto observation = std::make_shared<RecentObservation>(writer_, std::max<std::int64_t>(limit, 0), std::move(onList),
                                                         std::move(onCompletion));
  return RecentObservation::start(observation);
}

std::vector<Uuid> DatabaseClipStore::allClipUUIDs() {
  return readableIdentities(
      writer_->read([](DatabaseConnection& connection) { return connection.fetchAll(selectClipIdentities); }));
}

std::vector<Uuid> DatabaseClipStore::deletedClipUUIDs() {
  return readableIdentities(
      writer_->read([](DatabaseConnection& connection) { return connection.fetchAll(selectTombstoneIdentities); }));
}

std::vector<ClipVersion> DatabaseClipStore::clipVersionsModifiedSince(Date since) {
  const std::vector<Row> rows = writer_->read([&](DatabaseConnection& connection) {
    return connection.fetchAll(selectClipVersionsSince, {since.secondsSince1970});
  });
  std::vector<ClipVersion> versions;
  versions.reserve(rows.size());
  for (const auto& row : rows) {
    const auto* text = std::get_if<std::string>(&row.value(std::size_t{0}).storage());
    const auto* seconds = std::get_if<double>(&row.value(std::size_t{1}).storage());
    // The time must be stored as a real number; a row with NULL or any other type is left out.
    if (text == nullptr || seconds == nullptr) continue;
    if (auto uuid = Uuid::parse(*text)) versions.push_back({*uuid, Date::fromSecondsSince1970(*seconds)});
  }
  return versions;
}

std::optional<Date> DatabaseClipStore::newestCreationTime() {
  auto row = writer_->read([](DatabaseConnection& connection) { return connection.fetchOne(selectNewestCreation); });
  if (!row) return std::nullopt;
  const auto* seconds = std::get_if<double>(&row->value(std::size_t{0}).storage());
  if (seconds == nullptr) return std::nullopt;
  return Date::fromSecondsSince1970(*seconds);
}

std::optional<Date> DatabaseClipStore::tombstoneDeletedAt(const Uuid& uuid) {
  auto row = writer_->read(
      [&](DatabaseConnection& connection) { return connection.fetchOne(selectTombstoneTime, {uuid.text()}); });
  if (!row) return std::nullopt;
  std::optional<double> seconds;
  // A missing tombstone gives no date, but one whose time is NULL or of the wrong type must not
  // look missing. A type mismatch leaves the value empty, and the check below reports both cases
  // as corrupt.
  try {
    seconds = row->real(std::size_t{0});
  } catch (const DatabaseError& error) {
    if (error.code() != SQLITE_MISMATCH) throw;
  }
  if (!seconds) throw DatabaseClipStoreError::corruptClipRecord();
  return Date::fromSecondsSince1970(*seconds);
}

TabrelStoreStatistics DatabaseClipStore::statistics() {
  return writer_->read([](DatabaseConnection& connection) {
    TabrelStoreStatistics statistics;
    statistics.entryCount = connection.fetchInt64(countClips).value_or(0);
    statistics.totalContentBytes = connection.fetchInt64(sumContentBytes).value_or(0);
    for (const auto& row : connection.fetchAll(sumContentBytesByKind)) {
      auto kindText = row.text("kind");
      auto kind = kindText ? fromRawValue<ClipKind>(*kindText) : std::nullopt;
      // Bytes of an unknown kind are left out here but remain in totalContentBytes, so the sizes
      // by kind can add up to less than the total.
      if (kind) statistics.contentBytesByKind[*kind] = row.int64("bytes").value_or(0);
    }
    for (const auto& row : connection.fetchAll(selectSourceApplications)) {
      auto bundleIdentifier = row.text("source_bundle_id").value_or("");
      auto name = row.text("source_app_name");
      // Without a usable name, the bundle identifier is shown in its place.
      statistics.sourceApplications.push_back({bundleIdentifier, name && !name->empty() ? *name : bundleIdentifier});
    }
    return statistics;
  });
}

std::vector<RetentionRule> DatabaseClipStore::retentionRules() {
  auto rows = writer_->read([](DatabaseConnection& connection) { return connection.fetchAll(selectRules); });
  std::vector<RetentionRule> rules;
  rules.reserve(rows.size());
  for (const auto& row : rows) rules.push_back(decodeRule(row));
  return rules;
}

void DatabaseClipStore::replaceRetentionRules(const std::vector<RetentionRule>& rules) {
  // Checked before the transaction, so a rule that cannot be stored keeps the old ones.
  std::vector<DatabaseArguments> rows;
  rows.reserve(rules.size());
  for (const auto& rule : rules) {
    rows.push_back(
        {rawValue(rule.scope), rule.key, rawValue(rule.action), storedTTL(rule.ttl), rule.maxCount, rule.sync});
  }
  writer_->write([&](DatabaseConnection& connection) {
    // Deletion and insertion share one write, so a failed insert does not leave a partial set. An
    // empty list clears all rules.
    connection.execute(deleteRules);
    for (const auto& arguments : rows) connection.execute(insertRule, arguments);
  });
}

WALCheckpointResult DatabaseClipStore::checkpointWAL() {
  // SQLite refuses a checkpoint while its own connection has a transaction open.
  return writer_->withoutTransaction([](DatabaseConnection& connection) {
    // The pragma reports (busy, frames in the log, frames checkpointed).
    auto row = connection.fetchOne("PRAGMA main.wal_checkpoint(TRUNCATE)");
    if (!row || row->columnCount() < 3) {
      throw DatabaseError(SQLITE_ERROR, SQLITE_ERROR, "Database error while checkpointing: no result");
    }
    // SQLite reports a blocked checkpoint in the first column of an ordinary row, not as a failed
    // statement, so it is turned into an error here.
    if (row->int64(std::size_t{0}).value_or(0) != 0) {
      throw DatabaseError(SQLITE_BUSY, SQLITE_BUSY,
                          "Database error while checkpointing (SQLite 5): another connection holds the database");
    }
    return WALCheckpointResult{row->int64(std::size_t{1}).value_or(0), row->int64(std::size_t{2}).value_or(0)};
  });
}

bool DatabaseClipStore::vacuumIfNeeded(double minimumFreePageRatio) {
  // Written as a negated range so that NaN, for which every comparison is false, is rejected too.
  if (!(minimumFreePageRatio >= 0 && minimumFreePageRatio <= 1)) {
    throw std::invalid_argument("The free page ratio must lie between 0 and 1.");
  }
  return writer_->withoutTransaction([&](DatabaseConnection& connection) {
    auto pageCount = connection.fetchInt64("PRAGMA page_count").value_or(0);
    auto freePages = connection.fetchInt64("PRAGMA freelist_count").value_or(0);
    // Also prevents a division by zero when no page count was returned.
    if (pageCount < 1) return false;
    // The share must exceed the minimum: with 250 of 1000 pages free, 0.25 does nothing and 0.2
    // starts the rebuild. VACUUM cannot run inside a transaction, hence withoutTransaction.
    if (static_cast<double>(freePages) / static_cast<double>(pageCount) <= minimumFreePageRatio) return false;
    connection.execute("VACUUM");
    return true;
  });
}

}  // namespace pellary
