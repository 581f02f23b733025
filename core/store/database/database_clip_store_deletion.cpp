// Deletion, tombstones, the retention roles and the removal of blob files
// that deleted clips leave unused.
#include <algorithm>
#include <limits>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/foundation/numbers.h"
#include "core/store/database/clip_row_mapping.h"
#include "core/store/database/database_clip_store.h"

namespace pellary {

namespace {

// SQLite takes at most 32,766 bound parameters per statement; lists of any
// length are split into statements of this many, inside one transaction.
constexpr std::size_t identitiesPerStatement = 500;
constexpr double entireTabrelTombstoneLifetime = 7'776'000;  // 90 days

constexpr std::string_view selectPathsOfClip =
    "SELECT path FROM clip_payloads\nJOIN clips ON clips.id = clip_payloads.clip_id\nWHERE clips.uuid = ? AND path IS "
    "NOT NULL";
constexpr std::string_view deleteClipByUuid = "DELETE FROM clips WHERE uuid = ?";
constexpr std::string_view insertTombstone = "INSERT OR REPLACE INTO deleted_clips (uuid, deleted_at) VALUES (?, ?)";
constexpr std::string_view keepLaterTombstone =
    "INSERT INTO deleted_clips (uuid, deleted_at) VALUES (?, ?)\n"
    "ON CONFLICT (uuid) DO UPDATE SET deleted_at = max(deleted_at, excluded.deleted_at)";
constexpr std::string_view countPathUsers = "SELECT COUNT(*) FROM clip_payloads WHERE path = ?";
constexpr std::string_view pruneTombstones = "DELETE FROM deleted_clips WHERE deleted_at < ?";
constexpr std::string_view selectBySource = "SELECT id, uuid FROM clips WHERE source_bundle_id = ?";
constexpr std::string_view deleteBySource = "DELETE FROM clips WHERE source_bundle_id = ?";
constexpr std::string_view selectUnpinned = "SELECT id, uuid FROM clips WHERE is_pinned = 0";
constexpr std::string_view deleteUnpinned = "DELETE FROM clips WHERE is_pinned = 0";
const std::string selectInventory = std::string(selectListedClips) + " ORDER BY clips.created_at ASC, clips.uuid ASC";
constexpr std::string_view selectEveryIdentity = "SELECT uuid FROM clips ORDER BY created_at ASC, uuid ASC";
constexpr std::string_view selectEveryBlobPath = "SELECT DISTINCT path FROM clip_payloads WHERE path IS NOT NULL";
constexpr std::string_view deleteEveryClip = "DELETE FROM clips";
// Tests data first: an inline row then never has its (possibly long) data read.
constexpr std::string_view selectNamedBlobPaths =
    "SELECT DISTINCT path FROM clip_payloads WHERE data IS NULL AND path IS NOT NULL";

// "head ?,?,...,? tail" for `count` placeholders.
std::string withPlaceholders(std::string_view head, std::size_t count, std::string_view tail) {
  return std::string(head) + placeholders(count) + std::string(tail);
}

// Runs `statement(sql, chunk)` over the values in chunks, one IN list each.
template <class Statement>
void forEachChunk(const DatabaseArguments& values, std::string_view head, std::string_view tail, Statement statement) {
  for (std::size_t start = 0; start < values.size(); start += identitiesPerStatement) {
    std::size_t end = std::min(values.size(), start + identitiesPerStatement);
    DatabaseArguments chunk(values.begin() + static_cast<std::ptrdiff_t>(start),
                            values.begin() + static_cast<std::ptrdiff_t>(end));
    statement(withPlaceholders(head, chunk.size(), tail), chunk);
  }
}

// The identity of a row when its text reads as one.
std::optional<Uuid> readableIdentity(const Row& row, std::size_t column) {
  const auto* text = std::get_if<std::string>(&row.value(column).storage());
  if (text == nullptr) return std::nullopt;
  return Uuid::parse(*text);
}

std::vector<std::string> pathsOf(const std::vector<Row>& rows) {
  std::vector<std::string> paths;
  paths.reserve(rows.size());
  for (const auto& row : rows) {
    if (const auto* text = std::get_if<std::string>(&row.value(std::size_t{0}).storage())) paths.push_back(*text);
  }
  return paths;
}

std::vector<std::string> candidatePathsOfRows(DatabaseConnection& connection, const DatabaseArguments& rowIDs) {
  std::vector<std::string> paths;
  forEachChunk(rowIDs, "SELECT path FROM clip_payloads WHERE clip_id IN (", ") AND path IS NOT NULL",
               [&](const std::string& sql, const DatabaseArguments& chunk) {
                 auto found = pathsOf(connection.fetchAll(sql, chunk));
                 paths.insert(paths.end(), found.begin(), found.end());
               });
  return paths;
}

// Run after the delete statement: the candidates no payload row names any more.
std::vector<std::string> orphanedAmong(DatabaseConnection& connection, const std::vector<std::string>& candidates) {
  std::vector<std::string> orphaned;
  std::set<std::string> distinct(candidates.begin(), candidates.end());
  for (const auto& path : distinct) {
    if (connection.fetchInt64(countPathUsers, {path}).value_or(0) == 0) orphaned.push_back(path);
  }
  return orphaned;
}

void writeTombstone(DatabaseConnection& connection, const Uuid& uuid, Date deletedAt) {
  connection.execute(insertTombstone, {uuid.text(), deletedAt.secondsSince1970});
}

// A size that is not a non-negative integer reclaims nothing.
std::int64_t reclaimableBytes(const Row& row, std::size_t column) {
  const auto* number = std::get_if<std::int64_t>(&row.value(column).storage());
  return number != nullptr && *number > 0 ? *number : 0;
}

}  // namespace

void DatabaseClipStore::deleteClip(const Uuid& uuid, bool createTombstone) {
  auto orphaned = writer_->write([&](DatabaseConnection& connection) {
    auto candidates = pathsOf(connection.fetchAll(selectPathsOfClip, {uuid.text()}));
    connection.execute(deleteClipByUuid, {uuid.text()});
    if (createTombstone && connection.changes() > 0) writeTombstone(connection, uuid, Date::now());
    return orphanedAmong(connection, candidates);
  });
  removeOrphanedBlobFiles(orphaned);
}

void DatabaseClipStore::applyReceivedDeletion(const Uuid& uuid, Date deletedAt) {
  auto orphaned = writer_->write([&](DatabaseConnection& connection) {
    auto candidates = pathsOf(connection.fetchAll(selectPathsOfClip, {uuid.text()}));
    connection.execute(deleteClipByUuid, {uuid.text()});
    connection.execute(keepLaterTombstone, {uuid.text(), deletedAt.secondsSince1970});
    return orphanedAmong(connection, candidates);
  });
  removeOrphanedBlobFiles(orphaned);
}

std::vector<Uuid> DatabaseClipStore::deleteAll(const std::string& sourceBundleID, bool createTombstones) {
  return deleteSelected(selectBySource, deleteBySource, {sourceBundleID}, createTombstones).deletedUUIDs;
}

std::vector<Uuid> DatabaseClipStore::deleteAllUnpinned(bool createTombstones) {
  return deleteSelected(selectUnpinned, deleteUnpinned, {}, createTombstones).deletedUUIDs;
}

DatabaseClipStore::DeletionOutcome DatabaseClipStore::deleteSelected(std::string_view selection,
                                                                     std::string_view deletion,
                                                                     const DatabaseArguments& arguments,
                                                                     bool createTombstones) {
  auto outcome = writer_->write([&](DatabaseConnection& connection) {
    DeletionOutcome result;
    auto rows = connection.fetchAll(selection, arguments);
    if (rows.empty()) return result;

    DatabaseArguments rowIDs;
    rowIDs.reserve(rows.size());
    for (const auto& row : rows) {
      rowIDs.push_back(row.value(std::size_t{0}));
      if (auto uuid = readableIdentity(row, 1)) result.deletedUUIDs.push_back(*uuid);
    }
    auto candidates = candidatePathsOfRows(connection, rowIDs);
    connection.execute(deletion, arguments);
    if (createTombstones) {
      for (const auto& uuid : result.deletedUUIDs) writeTombstone(connection, uuid, Date::now());
    }
    result.orphanedPaths = orphanedAmong(connection, candidates);
    return result;
  });
  removeOrphanedBlobFiles(outcome.orphanedPaths);
  return outcome;
}

std::vector<Uuid> DatabaseClipStore::deleteEntireTabrel(bool createTombstones) {
  // By statement rather than by decoded clips, so that a damaged row is
  // deleted too instead of stopping the deletion.
  auto outcome = writer_->write([&](DatabaseConnection& connection) {
    DeletionOutcome result;
    connection.execute(pruneTombstones, {(Date::now() - entireTabrelTombstoneLifetime).secondsSince1970});
    auto rows = connection.fetchAll(selectEveryIdentity);
    if (rows.empty()) return result;

    for (const auto& row : rows) {
      if (auto uuid = readableIdentity(row, 0)) result.deletedUUIDs.push_back(*uuid);
    }
    auto candidates = pathsOf(connection.fetchAll(selectEveryBlobPath));
    // Emptied first, the word list has nothing left for each row's deletion
    // to check against the full-text index.
    connection.execute("DELETE FROM search_words");
    connection.execute(deleteEveryClip);
    if (createTombstones) {
      Date deletedAt = Date::now();
      for (const auto& uuid : result.deletedUUIDs) writeTombstone(connection, uuid, deletedAt);
    }
    result.orphanedPaths = orphanedAmong(connection, candidates);
    return result;
  });
  removeOrphanedBlobFiles(outcome.orphanedPaths);
  return outcome.deletedUUIDs;
}

std::vector<Clip> DatabaseClipStore::clipsForRetention() {
  auto rows = writer_->read([](DatabaseConnection& connection) { return connection.fetchAll(selectInventory); });
  std::vector<Clip> clips;
  clips.reserve(rows.size());
  ClipRowDecoder decoder;
  for (auto& row : rows) {
    try {
      clips.push_back(decoder.decode(row));
    } catch (const DatabaseClipStoreError&) {
      // Unreadable identity or kind: left out, never planned for removal.
    } catch (const DatabaseError&) {
      // A column of the wrong type: likewise.
    }
  }
  return clips;
}

TabrelRetentionDeletionReceipt DatabaseClipStore::applyRetentionDeletions(
    const std::vector<TabrelRetentionDeletion>& deletions, Date removingTombstonesOlderThan) {
  // A later deletion of the same identity replaces the tombstone flag of an earlier one.
  std::unordered_map<Uuid, bool> tombstoneFlags;
  DatabaseArguments identities;
  for (const auto& deletion : deletions) {
    auto [entry, inserted] = tombstoneFlags.insert_or_assign(deletion.uuid, deletion.createTombstone);
    if (inserted) identities.push_back(deletion.uuid.text());
  }

  auto outcome = writer_->write([&](DatabaseConnection& connection) {
    DeletionOutcome result;
    connection.execute(pruneTombstones, {removingTombstonesOlderThan.secondsSince1970});
    if (identities.empty()) return result;

    std::vector<Row> rows;
    forEachChunk(identities, "SELECT id, uuid, byte_size FROM clips WHERE uuid IN (", ")",
                 [&](const std::string& sql, const DatabaseArguments& chunk) {
                   auto found = connection.fetchAll(sql, chunk);
                   rows.insert(rows.end(), std::make_move_iterator(found.begin()),
                               std::make_move_iterator(found.end()));
                 });
    if (rows.empty()) return result;

    DatabaseArguments rowIDs;
    rowIDs.reserve(rows.size());
    for (const auto& row : rows) rowIDs.push_back(row.value(std::size_t{0}));
    auto candidates = candidatePathsOfRows(connection, rowIDs);
    for (const auto& row : rows) {
      if (auto uuid = readableIdentity(row, 1)) result.deletedUUIDs.push_back(*uuid);
      result.reclaimedBytes = saturatingAdd(result.reclaimedBytes, reclaimableBytes(row, 2));
    }
    forEachChunk(identities, "DELETE FROM clips WHERE uuid IN (", ")",
                 [&](const std::string& sql, const DatabaseArguments& chunk) { connection.execute(sql, chunk); });

    Date deletedAt = Date::now();
    for (const auto& uuid : result.deletedUUIDs) {
      auto flag = tombstoneFlags.find(uuid);
      if (flag != tombstoneFlags.end() && flag->second) writeTombstone(connection, uuid, deletedAt);
    }
    result.orphanedPaths = orphanedAmong(connection, candidates);
    return result;
  });
  removeOrphanedBlobFiles(outcome.orphanedPaths);
  return {std::move(outcome.deletedUUIDs), outcome.reclaimedBytes};
}

void DatabaseClipStore::removeOrphanedBlobFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  // Not before the rows' deletion is committed, nor under the gate this
  // thread holds shared.
  if (insideTogether()) {
    orphansAfterTogether_.insert(orphansAfterTogether_.end(), paths.begin(), paths.end());
    return;
  }
  // Exclusive: no save is between writing a blob file and committing the
  // row that names it, so a count of 0 here stays true until the file is gone.
  std::unique_lock gate(blobFilesGate_);
  try {
    writer_->read([&](DatabaseConnection& connection) {
      for (const auto& path : paths) {
        if (connection.fetchInt64(countPathUsers, {path}).value_or(0) != 0) continue;
        try {
          blobStore_->remove(path);
        } catch (const std::exception&) {
          // The clips are gone already; the file waits for the next opening's sweep.
        }
      }
    });
  } catch (const std::exception&) {
    // Likewise: the deletion stands, and the sweep finds the files later.
  }
}

void DatabaseClipStore::sweepUnusedBlobFiles() {
  std::unique_lock gate(blobFilesGate_);
  try {
    auto files = blobStore_->storedRelativePaths();
    if (files.empty()) return;
    auto named = writer_->read([](DatabaseConnection& connection) {
      auto paths = pathsOf(connection.fetchAll(selectNamedBlobPaths));
      return std::unordered_set<std::string>(paths.begin(), paths.end());
    });
    for (const auto& file : files) {
      if (named.contains(file)) continue;
      try {
        blobStore_->remove(file);
      } catch (const std::exception&) {
        // Tried again at the next opening.
      }
    }
  } catch (const std::exception&) {
    // A sweep that cannot run must not keep the history from opening.
  }
}

}  // namespace pellary
