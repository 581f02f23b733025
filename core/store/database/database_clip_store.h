// core/store: where the history lives. Three units: keys/ (the tabrel key,
// its derived keys, the recovery phrase and the Secret Service), database/
// (the SQLCipher database, its schema, the clip store and the encrypted blob
// files) and retention/ (the engine that expires and trims the history).
// This header is the database unit's: the ClipStore of core/clip over one
// encrypted database file and a folder of encrypted blob files.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/clip_store.h"
#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/foundation/uuid.h"
#include "core/store/database/clip_candidate_filter.h"
#include "core/store/database/database.h"
#include "core/store/database/encrypted_blob_store.h"
#include "core/store/database/synced_clip_version.h"
#include "core/store/database/tabrel_store_statistics.h"
#include "core/store/retention/retention_roles.h"

namespace pellary {

class PELLARY_CORE_EXPORT DatabaseClipStoreError : public std::runtime_error {
 public:
  enum class Code {
    unsupportedSchemaVersion,
    // The history holds schema additions numbered beyond the latest this
    // version knows.
    unsupportedSchemaAddition,
    invalidRepresentation,
    invalidDatabaseKeyLength,
    corruptClipRecord,
    symbolicLinkAtDatabasePath,
    // A representation's blob file is missing, cut off or does not open.
    damagedContent,
  };

  static DatabaseClipStoreError unsupportedSchemaVersion(std::int64_t version);
  // `number` is the history's, `known` the latest this version knows.
  static DatabaseClipStoreError unsupportedSchemaAddition(std::int64_t number, std::int64_t known);
  static DatabaseClipStoreError invalidRepresentation(const std::string& uti);
  static DatabaseClipStoreError invalidDatabaseKeyLength();
  static DatabaseClipStoreError corruptClipRecord();
  static DatabaseClipStoreError damagedContent();
  // The database file, its -wal or its -shm is a symbolic link; `fileName`
  // is the name of the one found ("tabrel.sqlite-wal").
  static DatabaseClipStoreError symbolicLinkAtDatabasePath(const std::string& fileName);

  Code code() const { return code_; }
  // unsupportedSchemaVersion: the user version; unsupportedSchemaAddition:
  // the history's addition number.
  std::int64_t version() const { return version_; }
  // invalidRepresentation only: the type identifier.
  const std::string& uti() const { return uti_; }
  // symbolicLinkAtDatabasePath only.
  const std::string& fileName() const { return fileName_; }

  friend bool operator==(const DatabaseClipStoreError& a, const DatabaseClipStoreError& b) {
    return a.code_ == b.code_ && a.version_ == b.version_ && a.uti_ == b.uti_ && a.fileName_ == b.fileName_;
  }

 private:
  DatabaseClipStoreError(Code code, const std::string& message, std::int64_t version = 0, std::string uti = {},
                         std::string fileName = {});

  Code code_;
  std::int64_t version_;
  std::string uti_;
  std::string fileName_;
};

// One clip's identity and the time it was last modified.
struct ClipVersion {
  Uuid uuid;
  Date modifiedAt;

  bool operator==(const ClipVersion&) const = default;
};

// The clip history in an SQLCipher database, with representations of the
// inline limit or more kept in encrypted blob files. All database work runs
// on one serial connection; blob files are read and written outside it.
class PELLARY_CORE_EXPORT DatabaseClipStore : public ClipStore,
                                              public TabrelRetentionInventory,
                                              public TabrelRetentionDeletionApplying {
 public:
  static constexpr std::int64_t defaultInlinePayloadLimit = 262'144;

  // Builds an AESGCMBlobStore over the blob folder, then opens as below.
  DatabaseClipStore(const std::filesystem::path& databaseURL, const std::filesystem::path& blobDirectoryURL,
                    const Bytes& databaseKey, const Bytes& blobKey,
                    std::int64_t inlinePayloadLimit = defaultInlinePayloadLimit);
  // Opens (creating and migrating when new) the database keyed with the
  // 32-byte database key. A wrong key fails with the engine's SQLITE_NOTADB;
  // a symbolic link at the database file, its -wal or -shm fails with
  // symbolicLinkAtDatabasePath before the file is opened. Blob files under
  // the blob store's earlier naming are moved to their current names.
  DatabaseClipStore(const std::filesystem::path& databaseURL, const Bytes& databaseKey,
                    std::shared_ptr<ExternalBlobStoring> blobStore,
                    std::int64_t inlinePayloadLimit = defaultInlinePayloadLimit);
  virtual ~DatabaseClipStore() = default;
  DatabaseClipStore(const DatabaseClipStore&) = delete;
  DatabaseClipStore& operator=(const DatabaseClipStore&) = delete;

  // The clips whose full-text row (preview text, source application name)
  // matches the FTS5 expression, best match first, equal ranks newest first.
  // An empty expression or a limit below 1 gives nothing without database work.
  std::vector<Clip> searchFTS(const std::string& expression, std::int64_t limit);

  // ---- search candidates (database_clip_store_candidates.cpp)
  // Candidates hold only what ranking reads: row number, identity, creation
  // date, use count, source, kind, category, preview text, pin and mask
  // flags and expiry; every other field keeps its default.

  // Full-text matches under the filter, the last stored first.
  std::vector<Clip> fullTextCandidates(const std::string& expression, const ClipCandidateFilter& filter,
                                       std::int64_t limit);
  // Full-text matches under the filter among the `window` clips created last
  // in each pin state, created since `createdSince` but stored before
  // `beforeRowID`: clips copied again, whose creation date was renewed long
  // after they were stored.
  std::vector<Clip> renewedFullTextCandidates(const std::string& expression, const ClipCandidateFilter& filter,
                                              std::int64_t beforeRowID, Date createdSince, std::int64_t window);
  // Up to `limit` pinned and up to `limit` unpinned clips under the filter,
  // each group newest first.
  std::vector<Clip> filteredCandidates(const ClipCandidateFilter& filter, std::int64_t limit);
  // Whether a clip with this preview text and source application name may
  // be a candidate.
  using CandidateTextTest =
      std::function<bool(std::optional<std::string_view> previewText, std::optional<std::string_view> sourceAppName)>;
  // The same window, but only the clips whose text passes `test`, in no
  // particular order: the others are never read past their text.
  std::vector<Clip> filteredCandidates(const ClipCandidateFilter& filter, std::int64_t limit,
                                       const CandidateTextTest& test);
  // Whether the full-text index holds a token longer than `word` that
  // begins with it, so that a prefix query of it finds more than the word
  // itself. True whenever that cannot be told from a seek alone: for a word
  // of anything but ASCII letters and digits.
  bool fullTextExtendsWord(std::string_view word);
  // Every distinct (bundle identifier, application name) pair of the clips.
  std::vector<ClipSourceApplication> sourceApplicationPairs();
  // The words the clips hold (as core/search/search_words.h lists them) that
  // have at least `shared` of these trigrams.
  std::vector<std::string> searchWordsSharingTrigrams(const std::vector<std::string>& trigrams, std::int64_t shared);
  // The clips with these row numbers as search results carry them, in no
  // particular order; rows that no longer exist are left out. Every field is
  // read, a text as lists carry it, but a plain text longer than
  // listedTextHeadBytes by its first foundTextHeadBytes only.
  std::vector<Clip> clipsWithRowIDs(const std::vector<std::int64_t>& rowIDs);

  Clip save(const ClipPayload& payload) override;
  // Lets go of the bytes of a representation that went to a blob file and
  // is exactly the clip's text, before the row is written; they are taken
  // back from the text when the save fails.
  Clip saveReleasingBytes(ClipPayload& payload) override;
  std::optional<ClipPayload> clip(const Uuid& uuid) override;
  std::optional<ClipPayload> clip(const std::string& contentHash) override;
  void update(const Clip& clip) override;
  // The row of `rowUuid` takes every field of `survivor`, its identity
  // included, and `retired` gets a tombstone at `retiredAt`, in one
  // transaction: two computers that copied the same content settle on one
  // identity. No row of `rowUuid`: nothing changes.
  void mergeDuplicate(const Uuid& rowUuid, const Clip& survivor, const Uuid& retired, Date retiredAt);

  // ---- deletion (database_clip_store_deletion.cpp)
  // Every deletion removes the blob files it leaves unused once its
  // transaction has committed. A file that cannot be removed then does not
  // fail the deletion: it stays until the next opening sweeps unused files.

  void deleteClip(const Uuid& uuid, bool createTombstone) override;
  // A deletion made on another computer: the clip goes if it is here, and
  // its tombstone keeps the later of `deletedAt` and a time it already
  // holds, so that an older version of the clip arriving later stays out.
  void applyReceivedDeletion(const Uuid& uuid, Date deletedAt);
  std::vector<Uuid> deleteAll(const std::string& sourceBundleID, bool createTombstones) override;
  std::vector<Uuid> deleteAllUnpinned(bool createTombstones);
  // Deletes every stored clip, also rows that no longer decode, and prunes
  // tombstones older than 90 days. Returns the readable identities deleted.
  std::vector<Uuid> deleteEntireTabrel(bool createTombstones);

  // Every clip that decodes, oldest first; a damaged row is left out so
  // that it cannot stop every later reap.
  std::vector<Clip> clipsForRetention() override;
  // Answers from narrow statements over the indexes (database_clip_store_retention.cpp).
  bool queryRetention(const std::function<void(TabrelRetentionQueries&)>& plan) override;
  TabrelRetentionDeletionReceipt applyRetentionDeletions(const std::vector<TabrelRetentionDeletion>& deletions,
                                                         Date removingTombstonesOlderThan) override;

  // ---- lists, observation, statistics, rules and maintenance
  // (database_clip_store_reading.cpp)

  std::vector<Clip> recent(std::int64_t limit) override;
  // Lists are delivered in order on a thread of the observation's own.
  Subscription observeRecent(std::int64_t limit, ClipListHandler onList,
                             StreamCompletionHandler onCompletion = {}) override;
  std::vector<Uuid> allClipUUIDs();
  std::vector<Uuid> deletedClipUUIDs();
  // The identity and modification time of every clip modified at or after
  // `since`, oldest change first: what changed since a sync last looked.
  std::vector<ClipVersion> clipVersionsModifiedSince(Date since);
  // The creation time of the newest clip; nothing in an empty history.
  std::optional<Date> newestCreationTime();
  // When the tombstone of that identity was written; nothing without one.
  std::optional<Date> tombstoneDeletedAt(const Uuid& uuid);
  // Sync's memory of the server (database_clip_store_sync_versions.cpp).
  // Rows that do not read back are left out.
  std::vector<SyncedClipVersion> syncedClipVersions();
  // Writes `versions` and drops `forgotten` in one transaction.
  void recordSyncedClipVersions(const std::vector<SyncedClipVersion>& versions, const std::vector<Uuid>& forgotten);
  void forgetSyncedClipVersions();
  TabrelStoreStatistics statistics();
  std::vector<RetentionRule> retentionRules() override;
  void replaceRetentionRules(const std::vector<RetentionRule>& rules) override;
  WALCheckpointResult checkpointWAL();
  // The connection's cached pages; the cache fills again as it is read, at
  // its usual size again.
  void releaseCachedMemory() override;
  // Twice the usual cache until releaseCachedMemory.
  void widenCacheForSearching() override;
  // Whether the database file was deleted or replaced since it was opened:
  // every write from then on would be lost.
  bool databaseFileWasRemoved() { return writer_->fileWasRemoved(); }
  // Reads every page once (PRAGMA quick_check); throws DatabaseError
  // (SQLITE_CORRUPT) when a page is damaged, before any copy is written
  // over it. Changes nothing.
  void checkIntegrity();
  // The same check on another connection to the file, such as one from
  // openIntegrityChecker, so that the store's own work does not wait for it.
  static void checkIntegrity(Database& database);
  // A second, read-only connection to a database that a store has opened,
  // keyed as the store keyed it.
  static std::shared_ptr<Database> openIntegrityChecker(const std::filesystem::path& databaseURL,
                                                        const Bytes& databaseKey);
  // A second connection to a database that a store has opened, keyed as the
  // store keyed it, for checkpoints that neither wait for the store's work
  // nor hold it up.
  static std::shared_ptr<Database> openCheckpointer(const std::filesystem::path& databaseURL, const Bytes& databaseKey);
  // Copies what the log holds into the database file, on such a connection,
  // as far as the store's readers let it; never waits for them.
  static void checkpoint(Database& checkpointer);
  // The log is checkpointed elsewhere: `grew` is told once a commit leaves
  // it long, and must only hand the work on (see Database).
  void handOverCheckpoints(std::function<void()> grew);
  // Vacuums when more than the given share (0 to 1) of the pages is free.
  bool vacuumIfNeeded(double minimumFreePageRatio);
  // Runs `work`, whose calls into this store from this thread share one
  // transaction (see Database::together): many small writes cost one
  // commit. Blob files its deletions leave unnamed go once it is committed.
  void together(const std::function<void()>& work);

 protected:
  // For a database its creator has opened (and keyed, or deliberately not):
  // runs the opening procedure on it.
  DatabaseClipStore(std::shared_ptr<Database> database, std::shared_ptr<ExternalBlobStoring> blobStore,
                    std::int64_t inlinePayloadLimit);

 private:
  struct StoredRepresentation {
    std::string uti;
    std::optional<Bytes> data;
    std::optional<std::string> path;
  };

  void open();
  // Applies the numbered additions to schema version 1 that the history
  // lacks, in order; refuses one numbered beyond what this version knows.
  void applySchemaAdditions();
  // Moves blob files named under the blob store's earlier naming to their
  // current names: each file is written under its new name, then every row is
  // renamed in one transaction, and the sweep removes the old files. Until the
  // rows are renamed the old files stay, so an interruption at any point
  // leaves every clip readable, and a row whose old file is gone while its
  // new one is there is renamed too.
  void renameBlobFilesToCurrentNames();
  std::vector<StoredRepresentation> prepareRepresentations(const std::vector<ClipRepresentation>& representations);
  // What a save did: the stored clip it bumped (with its whole text, or
  // as lists carry it), or the new row's number and blob path.
  struct SaveResult {
    std::optional<Clip> bumped;
    std::int64_t rowID = 0;
    std::optional<std::string> storagePath;
  };
  SaveResult insertOrBump(const Clip& given, const std::vector<StoredRepresentation>& stored, bool wholeBumped);
  // Only ever given the fixed conditions of the lookups above.
  std::optional<ClipPayload> fetchPayload(std::string_view condition, const DatabaseArguments& arguments,
                                          std::optional<std::string_view> orderBy);

  struct DeletionOutcome {
    std::vector<Uuid> deletedUUIDs;
    std::int64_t reclaimedBytes = 0;
    std::vector<std::string> orphanedPaths;
  };
  // Deletes the clips a selection statement picks (columns id, uuid) with the delete statement.
  DeletionOutcome deleteSelected(std::string_view selection, std::string_view deletion,
                                 const DatabaseArguments& arguments, bool createTombstones);
  // Removes blob files that still no payload row names, on the executor.
  void removeOrphanedBlobFiles(const std::vector<std::string>& paths);
  // Removes the blob files that no payload row names (left by failed removals or saves).
  void sweepUnusedBlobFiles();

  std::shared_ptr<Database> writer_;
  std::shared_ptr<ExternalBlobStoring> blobStore_;
  std::int64_t inlinePayloadLimit_;
  // Saves hold it shared from writing their blob files until their rows are
  // committed; blob removal holds it exclusively, so a file is never removed
  // between a save writing it and the save's row naming it.
  std::shared_mutex blobFilesGate_;
  // Set and cleared on the connection, with the pragma that sizes its cache.
  std::atomic<bool> cacheWidened_{false};
  // The thread inside together(): it holds the gate shared already, and the
  // blob files its deletions leave wait until its transaction is committed
  // (only that thread touches the list).
  std::atomic<std::thread::id> togetherThread_{};
  std::vector<std::string> orphansAfterTogether_;
  bool insideTogether() const { return togetherThread_.load() == std::this_thread::get_id(); }
};

}  // namespace pellary
