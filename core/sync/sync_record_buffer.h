#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/thread_annotations.h"
#include "core/sync/cloud/cloud_record.h"
#include "core/sync/cloud_record.h"

namespace pellary {

// The record type on the sync server for each kind: "Clip", "Settings", "DeletedClip".
PELLARY_CORE_EXPORT std::string_view cloudRecordType(CloudRecordKind kind);
// "clip-<identifier>" for a clip and for its deletion alike, so that a
// deletion takes the place of the clip's sealed content on the server, and
// "settings" whatever the identifier. (Deletions once went up as
// "deleted-<identifier>"; such records are still read by their type.)
PELLARY_CORE_EXPORT std::string cloudRecordName(const EncryptedCloudRecord& record);

// Where the transport's exchanges and its engine's callbacks meet: records
// waiting to be sent, records fetched or merged waiting to be collected, the
// server's system fields of every record seen, and the asset files written
// for uploads. Every operation is one uninterrupted step under its lock;
// temporary files are removed after the lock is released, and failures to
// remove them are ignored.
class PELLARY_CORE_EXPORT SyncRecordBuffer {
 public:
  SyncRecordBuffer() = default;
  SyncRecordBuffer(const SyncRecordBuffer&) = delete;
  SyncRecordBuffer& operator=(const SyncRecordBuffer&) = delete;

  // Queues each record under its ID in the zone, replacing an earlier record
  // with the same ID; returns the IDs in input order.
  std::vector<CloudRecordID> registerOutgoing(const std::vector<EncryptedCloudRecord>& records,
                                              const std::string& zoneName);
  void storeSystemFields(const std::vector<CloudRecord>& records);
  // A record carrying the archived system fields of the ID (so its save is
  // conditional on that server copy), else a new empty record of the type.
  // An archive that is no JSON throws CloudArchiveError; one of the wrong
  // shape throws CouchSyncTransportError::malformedRecord.
  CloudRecord record(const CloudRecordID& recordID, const std::string& recordType) const;
  // Merges the server's copy of a refused save with the record waiting under
  // its ID, through SyncConflictResolver::merged: the later modification
  // wins, equal times go to the server, a server copy that does not open
  // loses, and the use count is the larger. The merge is queued again and
  // appended to the incoming records. False when nothing of ours waits under
  // that ID; the server's system fields are kept either way.
  bool resolveConflict(const CloudRecord& serverRecord, const EncryptedCloudRecord& decoded,
                       bool serverCopyOpens = true);
  // Keeps the file as the ID's asset file, removing the one kept before.
  void rememberTemporaryAsset(const std::filesystem::path& file, const CloudRecordID& recordID);
  // The IDs leave the outgoing queue; their asset files are removed.
  void forget(const std::vector<CloudRecordID>& recordIDs);
  // Removes every asset file and empties everything.
  void reset();
  std::optional<EncryptedCloudRecord> outgoingRecord(const CloudRecordID& recordID) const;
  // Whether that revision of the record is the last one seen (fetched or saved).
  bool holdsRevision(const CloudRecordID& recordID, const std::string& revision) const;
  std::vector<EncryptedCloudRecord> drainIncoming();
  void appendIncoming(const std::vector<EncryptedCloudRecord>& records);
  // A fetched record that could not be read; each name is reported once.
  void noteUnreadable(const CloudRecordID& recordID);
  std::vector<std::string> drainUnreadable();
  std::int64_t conflictRetryCount() const;

  // For tests and diagnostics.
  std::size_t outgoingCount() const;
  std::size_t incomingCount() const;

 private:
  std::vector<std::filesystem::path> forgetLocked(const std::vector<CloudRecordID>& recordIDs) PELLARY_REQUIRES(mutex_);
  static void removeFiles(const std::vector<std::filesystem::path>& files);

  mutable Mutex mutex_;  // state lock
  std::unordered_map<CloudRecordID, Bytes> systemFields_ PELLARY_GUARDED_BY(mutex_);
  std::int64_t conflictRetryCount_ PELLARY_GUARDED_BY(mutex_) = 0;
  std::unordered_map<CloudRecordID, EncryptedCloudRecord> outgoing_ PELLARY_GUARDED_BY(mutex_);
  std::vector<EncryptedCloudRecord> incoming_ PELLARY_GUARDED_BY(mutex_);
  std::vector<std::string> unreadable_ PELLARY_GUARDED_BY(mutex_);
  std::unordered_map<CloudRecordID, std::filesystem::path> temporaryAssetURLs_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
