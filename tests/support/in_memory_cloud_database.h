#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/file_io.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "core/sync/cloud/cloud_database.h"
#include "core/sync/sync_state_store.h"

namespace pellary::testing {

// The cloud database in memory, with the server's rules that the sync layers
// rely on: conditional saves by change tag (a refused save carries the
// server's copy), a change feed by sequence with paging, zone incarnations,
// assets copied in on save and out to a cache folder on fetch. Tests can
// write as another computer, plant documents that are no record, and make
// the next call of a kind fail.
class InMemoryCloudDatabase final : public CloudDatabase {
 public:
  InMemoryCloudDatabase(std::string zoneName, std::filesystem::path assetCache)
      : zoneName_(std::move(zoneName)), assetCache_(std::move(assetCache)) {}

  CloudAccount account(const CancellationToken&) override {
    MutexLock lock(mutex_);
    ++calls_["account"];
    throwIfFailing("account");
    return account_;
  }
  // Knows at most one zone, the one named in the constructor, and lists it only while it has an
  // incarnation.
  std::vector<std::string> allRecordZones(const CancellationToken&) override {
    MutexLock lock(mutex_);
    ++calls_["allRecordZones"];
    throwIfFailing("allRecordZones");
    if (incarnation_) return {zoneName_};
    return {};
  }
  void saveZone(const std::string& zoneName, const CancellationToken&) override {
    MutexLock lock(mutex_);
    ++calls_["saveZone"];
    throwIfFailing("saveZone");
    if (zoneName != zoneName_) throw CloudError(cloud_error_code::zoneNotFound, "another zone");
    // An existing zone keeps its incarnation, so saving it again leaves the tokens already handed
    // out valid.
    if (!incarnation_) incarnation_ = Uuid::random().lowercased();
  }
  void deleteZone(const std::string&, const CancellationToken&) override {
    MutexLock lock(mutex_);
    throwIfFailing("deleteZone");
    // A zone made later gets a new random incarnation, by which `fetchZoneChanges` recognises
    // tokens from before the deletion.
    incarnation_.reset();
    documents_.clear();
  }
  // Returns one page, oldest change first. A document carries only its latest sequence, so a
  // record saved three times since the token appears once, in its newest state. Calls are counted
  // and made to fail under the kind "fetch".
  CloudZoneChanges fetchZoneChanges(const std::string& zoneName, const std::optional<CloudChangeToken>& since,
                                    int limit, const CancellationToken&) override {
    MutexLock lock(mutex_);
    ++calls_["fetch"];
    throwIfFailing("fetch");
    if (!incarnation_ || zoneName != zoneName_) throw CloudError(cloud_error_code::zoneNotFound, "no zone");
    // Checked before the sequence is read, since `sequence_` runs on across a deletion and an old
    // number alone would look valid in the new zone.
    if (since && since->incarnation != *incarnation_) throw CloudError(cloud_error_code::userDeletedZone, "old");
    std::int64_t after = since ? std::stoll(since->lastSequence) : 0;
    // The pointers stay valid because the lock is held until the page is built.
    std::vector<const Document*> changed;
    for (const auto& [name, document] : documents_) {
      if (document.sequence > after) changed.push_back(&document);
    }
    // The map is ordered by name, but the token can stand for "all seen up to here" only if the
    // page follows the sequence.
    std::sort(changed.begin(), changed.end(), [](auto* a, auto* b) { return a->sequence < b->sequence; });
    CloudZoneChanges page;
    // Starts at the caller's position, so an empty page hands back the same sequence instead of
    // rewinding to 0.
    std::int64_t last = after;
    for (const Document* document : changed) {
      // Broken documents take up room on the page too. With sequences 5 and 8 changed after 3 and
      // a limit of 1, this page holds 5, sets `moreComing` and ends its token at 5; the next fetch
      // returns 8 with `moreComing` unset.
      if (static_cast<int>(page.modifications.size() + page.failures.size()) >= limit) {
        page.moreComing = true;
        break;
      }
      // Moved on for broken documents as well, or the feed would report the same failure again on
      // the next fetch.
      last = document->sequence;
      if (document->broken) {
        page.failures.emplace_back(document->record.recordID,
                                   CloudError(cloud_error_code::internalError, "a document that is no record"));
      } else {
        page.modifications.push_back(readable(*document));
      }
    }
    page.nextToken.incarnation = *incarnation_;
    page.nextToken.lastSequence = std::to_string(last);
    return page;
  }
  // Errors armed with `failNext` are thrown, while refusals and tag conflicts are returned as the
  // result.
  CloudSaveResult saveRecord(const CloudRecord& record, const CancellationToken&) override {
    std::function<void(const CloudRecord&)> hook;
    {
      // The hook is copied out and run unlocked, so it can call back into this database. If it
      // writes the same record with `putAsAnotherComputer`, the tag check below sees that write
      // and reports a conflict.
      MutexLock lock(mutex_);
      hook = beforeSave_;
    }
    if (hook) hook(record);
    MutexLock lock(mutex_);
    ++calls_["saveRecord"];
    throwIfFailing("saveRecord");
    // Comes before the tag check, so an armed refusal wins over a real conflict.
    if (auto it = failingSaves_.find(record.recordID.recordName); it != failingSaves_.end()) {
      CloudError error = it->second;
      failingSaves_.erase(it);
      return error;
    }
    auto existing = documents_.find(record.recordID.recordName);
    // A new record must come without a tag and an existing one with exactly the server's. If the
    // server holds rev-4, a save with rev-3 or with no tag is refused.
    if (existing == documents_.end() ? record.changeTag.has_value()
                                     : record.changeTag != existing->second.record.changeTag) {
      // A tag was sent for a record the server does not hold, so there is no copy to hand back.
      if (existing == documents_.end()) return CloudError::serverRecordChanged(nullptr);
      return CloudError::serverRecordChanged(std::make_shared<const CloudRecord>(readable(existing->second)));
    }
    return store(record);
  }

  // What another computer does: writes whatever the server holds now.
  CloudRecord putAsAnotherComputer(CloudRecord record) {
    MutexLock lock(mutex_);
    // Creates the zone when there is none, so a test can plant records without calling `saveZone`
    // first.
    if (!incarnation_) incarnation_ = Uuid::random().lowercased();
    auto existing = documents_.find(record.recordID.recordName);
    record.changeTag = existing == documents_.end() ? std::nullopt : existing->second.record.changeTag;
    // `store` compares no tags, so this write cannot conflict. It does return an error when the
    // asset file cannot be read, and `std::get` then throws `std::bad_variant_access`.
    return std::get<CloudRecord>(store(record));
  }
  // A document on the feed that does not read as a record.
  void putBrokenDocument(const std::string& name) {
    MutexLock lock(mutex_);
    if (!incarnation_) incarnation_ = Uuid::random().lowercased();
    Document& document = documents_[name];
    document.record.recordID = {name, zoneName_};
    document.broken = true;
    // Takes a sequence but no revision, so the feed shows the document while the tag numbering
    // stays put.
    document.sequence = ++sequence_;
  }
  std::optional<CloudRecord> serverRecord(const std::string& name) {
    MutexLock lock(mutex_);
    auto it = documents_.find(name);
    if (it == documents_.end() || it->second.broken) return std::nullopt;
    return readable(it->second);
  }
  std::size_t recordCount() {
    MutexLock lock(mutex_);
    // Includes broken documents, which `serverRecord` reports as absent.
    return documents_.size();
  }
  bool zoneExists() {
    MutexLock lock(mutex_);
    return incarnation_.has_value();
  }
  int calls(const std::string& kind) {
    MutexLock lock(mutex_);
    return calls_[kind];
  }

  void setAccount(CloudAccount account) {
    MutexLock lock(mutex_);
    account_ = std::move(account);
  }
  // The next call of the kind ("account", "fetch", "saveZone", "saveRecord",
  // ...) throws the error.
  void failNext(const std::string& kind, CloudError error) {
    MutexLock lock(mutex_);
    // Holds one error per kind: arming the same kind again replaces the earlier error.
    failing_.insert_or_assign(kind, std::move(error));
  }
  // The next save of the record is refused with the error.
  void refuseNextSave(const std::string& recordName, CloudError error) {
    MutexLock lock(mutex_);
    failingSaves_.insert_or_assign(recordName, std::move(error));
  }
  // Runs before every save, without the database's lock.
  void beforeSave(std::function<void(const CloudRecord&)> hook) {
    MutexLock lock(mutex_);
    beforeSave_ = std::move(hook);
  }

 private:
  struct Document {
    CloudRecord record;  // without its asset path
    // The bytes themselves, so the caller may change or delete its file after the save.
    std::optional<Bytes> asset;
    std::int64_t sequence = 0;
    bool broken = false;
  };

  void throwIfFailing(const std::string& kind) PELLARY_REQUIRES(mutex_) {
    // Callers count the call first, so a failed call still shows in `calls`.
    if (auto it = failing_.find(kind); it != failing_.end()) {
      // Copied before the erase, which destroys the stored error.
      CloudError error = it->second;
      failing_.erase(it);
      throw error;
    }
  }

  CloudSaveResult store(const CloudRecord& record) PELLARY_REQUIRES(mutex_) {
    Document& document = documents_[record.recordID.recordName];
    document.record = record;
    document.record.asset.reset();
    document.asset.reset();
    if (record.asset) {
      document.asset = readFileIfExists(*record.asset);
      if (!document.asset) return CloudError(cloud_error_code::internalError, "the asset file cannot be read");
    }
    document.record.changeTag = "rev-" + std::to_string(++revisions_);
    document.sequence = ++sequence_;
    document.broken = false;
    // The result keeps the caller's own asset path; only the stored document drops it.
    CloudRecord saved = record;
    saved.changeTag = document.record.changeTag;
    return saved;
  }

  // Writes the asset to a file named after the record, so a later read of the same record replaces
  // the file an earlier result points to.
  CloudRecord readable(const Document& document) PELLARY_REQUIRES(mutex_) {
    CloudRecord record = document.record;
    if (document.asset) {
      createPrivateDirectories(assetCache_);
      std::filesystem::path file = assetCache_ / (record.recordID.recordName + ".asset");
      writeFileAtomically(file, *document.asset);
      record.asset = file;
    }
    return record;
  }

  const std::string zoneName_;
  const std::filesystem::path assetCache_;
  Mutex mutex_;
  CloudAccount account_ PELLARY_GUARDED_BY(mutex_){CloudAccountStatus::available,
                                                   CloudAccountIdentity{"server-1", "user"}};
  // Empty means that the zone does not exist.
  std::optional<std::string> incarnation_ PELLARY_GUARDED_BY(mutex_);
  std::map<std::string, Document> documents_ PELLARY_GUARDED_BY(mutex_);
  // Not reset by `deleteZone`, so sequences keep rising from one incarnation to the next.
  std::int64_t sequence_ PELLARY_GUARDED_BY(mutex_) = 0;
  std::int64_t revisions_ PELLARY_GUARDED_BY(mutex_) = 0;
  std::map<std::string, CloudError> failing_ PELLARY_GUARDED_BY(mutex_);
  std::map<std::string, CloudError> failingSaves_ PELLARY_GUARDED_BY(mutex_);
  std::map<std::string, int> calls_ PELLARY_GUARDED_BY(mutex_);
  std::function<void(const CloudRecord&)> beforeSave_ PELLARY_GUARDED_BY(mutex_);
};

// The engine state in memory; reads and writes can be made to fail.
class InMemorySyncStateStore final : public SyncStateStoring {
 public:
  std::optional<Bytes> readState() override {
    MutexLock lock(mutex_);
    if (failReads_) throw std::runtime_error("the state cannot be read");
    return state_;
  }
  void writeState(const std::optional<Bytes>& state) override {
    MutexLock lock(mutex_);
    if (failWrites_) throw std::runtime_error("the state cannot be written");
    state_ = state;
    // Counts only writes that succeeded; writing an empty state counts too.
    ++writes_;
  }
  // `state` and `setState` let a test look at or plant the state even while reads and writes fail,
  // without changing the write count.
  std::optional<Bytes> state() {
    MutexLock lock(mutex_);
    return state_;
  }
  void setState(std::optional<Bytes> state) {
    MutexLock lock(mutex_);
    state_ = std::move(state);
  }
  int writes() {
    MutexLock lock(mutex_);
    return writes_;
  }
  void failReads(bool fail) {
    MutexLock lock(mutex_);
    failReads_ = fail;
  }
  void failWrites(bool fail) {
    MutexLock lock(mutex_);
    failWrites_ = fail;
  }

 private:
  Mutex mutex_;
  std::optional<Bytes> state_ PELLARY_GUARDED_BY(mutex_);
  int writes_ PELLARY_GUARDED_BY(mutex_) = 0;
  bool failReads_ PELLARY_GUARDED_BY(mutex_) = false;
  bool failWrites_ PELLARY_GUARDED_BY(mutex_) = false;
};

}  // namespace pellary::testing
