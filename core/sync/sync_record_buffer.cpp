/*
 * Holds sealed records between the code that queues or collects them and the code that exchanges
 * them with the server. registerOutgoing() fills a queue keyed by record ID, record() supplies the
 * server-side record for a save, resolveConflict() rewrites a queued entry after a refused save,
 * and forget() drops entries. Fetched and merged records gather in a second list until
 * drainIncoming() takes them. System fields are kept as encoded archives apart from the queue, so
 * they outlast a record that has left it. Encoding, decoding and file removal run outside the
 * lock.
 */
#include "core/sync/sync_record_buffer.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/sync/couch_sync_transport_error.h"

namespace pellary {

std::string_view cloudRecordType(CloudRecordKind kind) {
  return rawValue(kind);
}

std::string cloudRecordName(const EncryptedCloudRecord& record) {
  switch (record.kind) {
    case CloudRecordKind::clip:
      return "clip-" + record.identifier;
    case CloudRecordKind::settings:
      return "settings";
    case CloudRecordKind::tombstone:
      return "clip-" + record.identifier;
  }
  // Reached only when kind holds a value outside the three enumerators, so that such a record
  // still gets a name.
  return record.identifier;
}

std::vector<CloudRecordID> SyncRecordBuffer::registerOutgoing(const std::vector<EncryptedCloudRecord>& records,
                                                              const std::string& zoneName) {
  std::vector<CloudRecordID> ids;
  ids.reserve(records.size());
  MutexLock lock(mutex_);
  for (const EncryptedCloudRecord& record : records) {
    CloudRecordID id{cloudRecordName(record), zoneName};
    // A clip and its tombstone share one ID, so a deletion queued after an edit of the same clip
    // replaces that edit. If an ID occurs twice in the input, the later record stays queued and
    // the ID is returned twice. The key is copied here because the next step moves the ID away.
    outgoing_.insert_or_assign(id, record);
    ids.push_back(std::move(id));
  }
  return ids;
}

void SyncRecordBuffer::storeSystemFields(const std::vector<CloudRecord>& records) {
  std::vector<std::pair<CloudRecordID, Bytes>> archives;
  archives.reserve(records.size());
  for (const CloudRecord& record : records) archives.emplace_back(record.recordID, record.encodeSystemFields());
  MutexLock lock(mutex_);
  for (auto& [id, archive] : archives) systemFields_.insert_or_assign(id, std::move(archive));
}

CloudRecord SyncRecordBuffer::record(const CloudRecordID& recordID, const std::string& recordType) const {
  std::optional<Bytes> archive;
  {
    MutexLock lock(mutex_);
    if (auto it = systemFields_.find(recordID); it != systemFields_.end()) archive = it->second;
  }
  if (!archive) {
    CloudRecord fresh;
    fresh.recordID = recordID;
    fresh.recordType = recordType;
    return fresh;
  }
  std::optional<CloudRecord> rebuilt = CloudRecord::fromSystemFields(*archive);
  // An archive that decodes to nothing is an error, not a reason for a new record: that would lose
  // the tie to the server's copy.
  if (!rebuilt) throw CouchSyncTransportError::malformedRecord(recordID.recordName);
  return *rebuilt;
}

bool SyncRecordBuffer::resolveConflict(const CloudRecord& serverRecord, const EncryptedCloudRecord& decoded,
                                       bool serverCopyOpens) {
  Bytes archive = serverRecord.encodeSystemFields();
  MutexLock lock(mutex_);
  // Stored before the lookup, so the server's fields are kept even when nothing waits. A repeated
  // save then builds on the copy that caused the refusal; with the old fields it would be refused
  // again.
  systemFields_.insert_or_assign(serverRecord.recordID, std::move(archive));
  auto it = outgoing_.find(serverRecord.recordID);
  if (it == outgoing_.end()) return false;
  EncryptedCloudRecord& local = it->second;
  // Both stand under one record name, so under one identity: equal times go
  // to the server's copy.
  const SyncMergeOutcome merge =
      SyncConflictResolver::merged({local.modifiedAt, local.identifier, local.useCount},
                                   {decoded.modifiedAt, local.identifier, decoded.useCount}, serverCopyOpens);
  // Changes the queued record in place, so the queue and the incoming list get the same merge.
  // Ours modified at 10 with 5 uses against the server's at 12 with 3 gives the server's content
  // with 5 uses. The count is set after this copy, which would otherwise overwrite it.
  if (merge.winner == SyncConflictWinner::remote) local = decoded;
  local.useCount = merge.useCount;
  incoming_.push_back(local);
  ++conflictRetryCount_;
  return true;
}

void SyncRecordBuffer::rememberTemporaryAsset(const std::filesystem::path& file, const CloudRecordID& recordID) {
  std::optional<std::filesystem::path> previous;
  {
    MutexLock lock(mutex_);
    auto [it, inserted] = temporaryAssetURLs_.try_emplace(recordID, file);
    if (!inserted) {
      // Remembering the same path again must not list it for removal, or the file just written
      // would be deleted.
      if (it->second != file) previous = it->second;
      it->second = file;
    }
  }
  if (previous) removeFiles({*previous});
}

// Only lists the files; the caller removes them once the lock is released. The system fields stay,
// so a later save of the same record is still conditional on the last server copy seen.
std::vector<std::filesystem::path> SyncRecordBuffer::forgetLocked(const std::vector<CloudRecordID>& recordIDs) {
  std::vector<std::filesystem::path> files;
  for (const CloudRecordID& id : recordIDs) {
    outgoing_.erase(id);
    if (auto it = temporaryAssetURLs_.find(id); it != temporaryAssetURLs_.end()) {
      files.push_back(it->second);
      temporaryAssetURLs_.erase(it);
    }
  }
  return files;
}

void SyncRecordBuffer::forget(const std::vector<CloudRecordID>& recordIDs) {
  std::vector<std::filesystem::path> files;
  {
    MutexLock lock(mutex_);
    files = forgetLocked(recordIDs);
  }
  removeFiles(files);
}

void SyncRecordBuffer::reset() {
  std::vector<std::filesystem::path> files;
  {
    MutexLock lock(mutex_);
    for (auto& [id, file] : temporaryAssetURLs_) files.push_back(file);
    temporaryAssetURLs_.clear();
    outgoing_.clear();
    incoming_.clear();
    unreadable_.clear();
    // From here on record() answers new records, tied to no earlier server copy.
    systemFields_.clear();
    conflictRetryCount_ = 0;
  }
  removeFiles(files);
}

std::optional<EncryptedCloudRecord> SyncRecordBuffer::outgoingRecord(const CloudRecordID& recordID) const {
  MutexLock lock(mutex_);
  if (auto it = outgoing_.find(recordID); it != outgoing_.end()) return it->second;
  return std::nullopt;
}

bool SyncRecordBuffer::holdsRevision(const CloudRecordID& recordID, const std::string& revision) const {
  std::optional<Bytes> archive;
  {
    MutexLock lock(mutex_);
    if (auto it = systemFields_.find(recordID); it != systemFields_.end()) archive = it->second;
  }
  if (!archive) return false;
  try {
    std::optional<CloudRecord> held = CloudRecord::fromSystemFields(*archive);
    return held && held->changeTag == revision;
  } catch (const CloudArchiveError&) {
    // An archive that cannot be decoded counts as a revision not held, where record() would throw.
    return false;
  }
}

std::vector<EncryptedCloudRecord> SyncRecordBuffer::drainIncoming() {
  MutexLock lock(mutex_);
  // Takes the whole list and leaves an empty one in a single locked step, so a record appended
  // meanwhile waits for the next drain.
  return std::exchange(incoming_, {});
}

void SyncRecordBuffer::appendIncoming(const std::vector<EncryptedCloudRecord>& records) {
  MutexLock lock(mutex_);
  incoming_.insert(incoming_.end(), records.begin(), records.end());
}

void SyncRecordBuffer::noteUnreadable(const CloudRecordID& recordID) {
  MutexLock lock(mutex_);
  // Compares only with names noted since the last drain, so a record that is still unreadable at a
  // later fetch is noted again.
  if (std::find(unreadable_.begin(), unreadable_.end(), recordID.recordName) == unreadable_.end()) {
    unreadable_.push_back(recordID.recordName);
  }
}

std::vector<std::string> SyncRecordBuffer::drainUnreadable() {
  MutexLock lock(mutex_);
  return std::exchange(unreadable_, {});
}

std::int64_t SyncRecordBuffer::conflictRetryCount() const {
  MutexLock lock(mutex_);
  return conflictRetryCount_;
}

std::size_t SyncRecordBuffer::outgoingCount() const {
  MutexLock lock(mutex_);
  return outgoing_.size();
}

std::size_t SyncRecordBuffer::incomingCount() const {
  MutexLock lock(mutex_);
  return incoming_.size();
}

void SyncRecordBuffer::removeFiles(const std::vector<std::filesystem::path>& files) {
  for (const std::filesystem::path& file : files) {
    std::error_code ignored;
    // With an error code, a missing or locked file raises no filesystem error and the remaining
    // files are still tried.
    std::filesystem::remove(file, ignored);
  }
}

}  // namespace pellary
