/*
 * Plays both ends of a sync run in memory: a repository holding clips, deletions, settings and
 * synced versions, and a transport that answers exchanges from a queue. Tests prepare the state
 * and the replies first, let the code under test call the overridden methods, then read back the
 * log, the sent records and the counters. Each class guards its state with its own mutex, so a
 * test thread can inspect or steer it while sync runs on another. To hold an exchange, call
 * holdNextExchange(), start the sync, wait in waitUntilHeld(), then call release() or stop().
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/mutex.h"
#include "core/sync/cloud/cloud_error.h"
#include "core/sync/sync_cloud_transport.h"
#include "core/sync/sync_local_repository.h"

namespace pellary::testing {

// The local side of sync in memory. Every write is logged in order
// ("clip <UUID>", "delete <UUID>", "settings"), and any call can be made to
// fail.
class FakeSyncRepository final : public SyncLocalRepository {
 public:
  std::optional<ClipPayload> clip(const Uuid& uuid) override {
    MutexLock lock(mutex_);
    // The failure check comes before the data is touched, here and in the writes below, so a call
    // made to fail leaves the state and the log unchanged.
    throwIfFailing("clip");
    auto it = clips_.find(uuid);
    if (it == clips_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<Uuid> allClipUUIDs() override {
    MutexLock lock(mutex_);
    throwIfFailing("allClipUUIDs");
    std::vector<Uuid> uuids;
    for (const auto& [uuid, payload] : clips_) uuids.push_back(uuid);
    return uuids;
  }
  std::vector<Uuid> deletedClipUUIDs() override {
    MutexLock lock(mutex_);
    throwIfFailing("deletedClipUUIDs");
    std::vector<Uuid> uuids;
    for (const auto& [uuid, deletedAt] : tombstones_) uuids.push_back(uuid);
    return uuids;
  }
  std::optional<Date> deletedAt(const Uuid& uuid) override {
    MutexLock lock(mutex_);
    auto it = tombstones_.find(uuid);
    if (it == tombstones_.end()) return std::nullopt;
    return it->second;
  }
  void applyRemoteClip(const ClipPayload& payload) override {
    MutexLock lock(mutex_);
    throwIfFailing("applyRemoteClip");
    // A tombstone for the same UUID is left in place, so a clip can be present and still be listed
    // by deletedClipUUIDs().
    clips_.insert_or_assign(payload.clip.uuid, payload);
    log_.push_back("clip " + payload.clip.uuid.text());
  }
  std::optional<ClipPayload> clipWithContentHash(const std::string& contentHash) override {
    MutexLock lock(mutex_);
    throwIfFailing("clipWithContentHash");
    // The map is ordered by UUID, so when several clips share the hash, the one with the lowest
    // UUID is returned.
    for (const auto& [uuid, payload] : clips_) {
      if (payload.clip.contentHash == contentHash) return payload;
    }
    return std::nullopt;
  }
  void mergeDuplicate(const Uuid& rowUuid, const ClipPayload& survivor, const Uuid& retired, Date retiredAt) override {
    MutexLock lock(mutex_);
    throwIfFailing("mergeDuplicate");
    // A missing row ends the merge with no tombstone and no log entry. The erase must come before
    // the insert: when the survivor keeps the row's UUID, erasing afterwards would remove the
    // survivor itself.
    if (clips_.erase(rowUuid) == 0) return;
    clips_.insert_or_assign(survivor.clip.uuid, survivor);
    tombstones_.insert_or_assign(retired, retiredAt);
    log_.push_back("merge " + rowUuid.text() + " into " + survivor.clip.uuid.text());
  }
  void applyRemoteDeletion(const Uuid& uuid, Date deletedAt) override {
    MutexLock lock(mutex_);
    throwIfFailing("applyRemoteDeletion");
    clips_.erase(uuid);
    // Kept apart from tombstones_, so a deletion that came from the cloud is seen through
    // remoteDeletion() and not through deletedClipUUIDs() or deletedAt().
    deletions_.insert_or_assign(uuid, deletedAt);
    log_.push_back("delete " + uuid.text());
  }
  SyncSettingsPayload settings() override {
    MutexLock lock(mutex_);
    throwIfFailing("settings");
    return settings_;
  }
  void applyRemoteSettings(const SyncSettingsPayload& payload) override {
    MutexLock lock(mutex_);
    throwIfFailing("applyRemoteSettings");
    settings_ = payload;
    log_.push_back("settings");
  }
  std::int64_t localCount() override {
    MutexLock lock(mutex_);
    throwIfFailing("localCount");
    return static_cast<std::int64_t>(clips_.size());
  }
  std::vector<SyncedClipVersion> syncedVersions() override {
    MutexLock lock(mutex_);
    throwIfFailing("syncedVersions");
    std::vector<SyncedClipVersion> versions;
    for (const auto& [uuid, version] : synced_) versions.push_back(version);
    return versions;
  }
  void recordSyncedVersions(const std::vector<SyncedClipVersion>& versions,
                            const std::vector<Uuid>& forgotten) override {
    MutexLock lock(mutex_);
    throwIfFailing("recordSyncedVersions");
    // Forgetting runs last, so a UUID found in both lists ends up with no synced version.
    for (const SyncedClipVersion& version : versions) synced_.insert_or_assign(version.uuid, version);
    for (const Uuid& uuid : forgotten) synced_.erase(uuid);
  }
  void forgetSyncedVersions() override {
    MutexLock lock(mutex_);
    throwIfFailing("forgetSyncedVersions");
    synced_.clear();
  }

  // Setting up, without logging.
  void put(const ClipPayload& payload) {
    MutexLock lock(mutex_);
    clips_.insert_or_assign(payload.clip.uuid, payload);
  }
  void putTombstone(const Uuid& uuid, Date deletedAt) {
    MutexLock lock(mutex_);
    // Removes the clip as a local deletion would, so the UUID is not both stored and deleted;
    // put() does not do the reverse and leaves an existing tombstone alone.
    clips_.erase(uuid);
    tombstones_.insert_or_assign(uuid, deletedAt);
  }
  void setSettings(SyncSettingsPayload settings) {
    MutexLock lock(mutex_);
    settings_ = std::move(settings);
  }
  // Every later call of that operation throws until cleared.
  void fail(const std::string& operation, bool failing = true) {
    MutexLock lock(mutex_);
    if (failing) {
      // The key must be the exact name a method passes to throwIfFailing, such as
      // "applyRemoteClip"; a name that no method checks has no effect.
      failing_[operation] = true;
    } else {
      failing_.erase(operation);
    }
  }

  // Reads without the failure check, so a test can still look at a clip while "clip" is made to
  // fail.
  std::optional<Clip> stored(const Uuid& uuid) {
    MutexLock lock(mutex_);
    auto it = clips_.find(uuid);
    if (it == clips_.end()) return std::nullopt;
    return it->second.clip;
  }
  std::optional<Date> remoteDeletion(const Uuid& uuid) {
    MutexLock lock(mutex_);
    auto it = deletions_.find(uuid);
    if (it == deletions_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> log() {
    MutexLock lock(mutex_);
    return log_;
  }

 private:
  void throwIfFailing(const std::string& operation) PELLARY_REQUIRES(mutex_) {
    if (failing_.count(operation) != 0) throw std::runtime_error("the repository failed in " + operation);
  }

  Mutex mutex_;
  std::map<Uuid, ClipPayload> clips_ PELLARY_GUARDED_BY(mutex_);
  std::map<Uuid, Date> tombstones_ PELLARY_GUARDED_BY(mutex_);
  std::map<Uuid, Date> deletions_ PELLARY_GUARDED_BY(mutex_);
  std::map<Uuid, SyncedClipVersion> synced_ PELLARY_GUARDED_BY(mutex_);
  SyncSettingsPayload settings_ PELLARY_GUARDED_BY(mutex_);
  std::map<std::string, bool> failing_ PELLARY_GUARDED_BY(mutex_);
  std::vector<std::string> log_ PELLARY_GUARDED_BY(mutex_);
};

// The cloud side of sync, scripted: each exchange records what it was sent
// and answers with the next queued reply (none queued: no records, no
// count). An exchange can be held until the test releases it; stop() ends a
// held exchange with the cloud's "operation cancelled", as the real
// transport's stop does.
class FakeSyncTransport final : public SyncCloudTransport {
 public:
  void start() override {
    MutexLock lock(mutex_);
    ++starts_;
    // The attempt is already counted, and a failed start leaves stopped_ as it was. The stored
    // failure is not used up, so each later start throws it too.
    if (startFailure_) std::rethrow_exception(startFailure_);
    stopped_ = false;
  }
  void stop() override {
    {
      MutexLock lock(mutex_);
      ++stops_;
      // Stays set until a start succeeds. Set under the lock so that a held exchange cannot miss
      // the change between checking its condition and going to sleep.
      stopped_ = true;
    }
    changed_.notify_all();
  }
  CloudSyncExchange exchange(const std::vector<EncryptedCloudRecord>& outgoing) override {
    MutexLock lock(mutex_);
    // Recorded before any waiting or failing, so exchanges() also counts calls that are held,
    // cancelled or answered with an error.
    sent_.push_back(outgoing);
    if (holdNext_) {
      // The request is used up here, so only one exchange is held for it. The notify that follows
      // wakes waitUntilHeld().
      holdNext_ = false;
      held_ = true;
      changed_.notify_all();
      // The wait gives up the mutex, so the other methods stay usable meanwhile. If stop() came
      // earlier with no successful start since, the condition is already met and the exchange is
      // cancelled at once.
      changed_.wait(lock, [this]() PELLARY_REQUIRES(mutex_) { return !held_ || stopped_; });
      // release() clears held_ while stop() leaves it set, so a value still true means the
      // exchange was stopped. If both came before this thread woke, the release wins.
      bool cancelled = held_;
      held_ = false;
      changed_.notify_all();
      // Thrown before the queue is read, so a cancelled exchange leaves its reply for the next
      // one.
      if (cancelled) throw CloudError(cloud_error_code::operationCancelled, "exchange: cancelled");
    }
    if (!replies_.empty()) {
      Reply reply = std::move(replies_.front());
      // Removed before the failure is thrown, so a queued error hits one exchange. After reply(A)
      // and failNext(E), the first exchange returns A, the second throws E and the third returns
      // an empty result.
      replies_.pop_front();
      if (reply.failure) std::rethrow_exception(reply.failure);
      return reply.exchange;
    }
    return {};
  }
  void reset() override {
    MutexLock lock(mutex_);
    ++resets_;
    if (resetFailure_) std::rethrow_exception(resetFailure_);
  }
  void acknowledgeIncoming() override {
    MutexLock lock(mutex_);
    ++acknowledgements_;
  }

  void reply(CloudSyncExchange exchange) {
    MutexLock lock(mutex_);
    replies_.push_back({std::move(exchange), nullptr});
  }
  template <class Error>
  void failNext(Error error) {
    MutexLock lock(mutex_);
    // Shares the queue with reply(), so the error comes after replies queued earlier. It is stored
    // under its static type, which is the type a catch clause will see.
    replies_.push_back({{}, std::make_exception_ptr(std::move(error))});
  }
  template <class Error>
  void failStart(Error error) {
    MutexLock lock(mutex_);
    startFailure_ = std::make_exception_ptr(std::move(error));
  }
  template <class Error>
  void failReset(Error error) {
    MutexLock lock(mutex_);
    // Unlike failNext, this lasts: each later reset throws the error, and is still counted.
    resetFailure_ = std::make_exception_ptr(std::move(error));
  }

  // The next exchange waits inside until release() or stop().
  void holdNextExchange() {
    MutexLock lock(mutex_);
    holdNext_ = true;
  }
  // True once an exchange waits inside.
  bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    MutexLock lock(mutex_);
    // Gives false when the limit passes with nothing held, including when the held exchange has
    // already ended.
    return changed_.wait_for(lock, limit, [this]() PELLARY_REQUIRES(mutex_) { return held_; });
  }
  void release() {
    {
      MutexLock lock(mutex_);
      // Acts only on an exchange already waiting. Called too early it leaves holdNext_ set, and
      // the next exchange is held all the same, so wait for waitUntilHeld() first.
      held_ = false;
    }
    changed_.notify_all();
  }

  std::vector<std::vector<EncryptedCloudRecord>> sent() {
    MutexLock lock(mutex_);
    return sent_;
  }
  int exchanges() {
    MutexLock lock(mutex_);
    return static_cast<int>(sent_.size());
  }
  int starts() {
    MutexLock lock(mutex_);
    return starts_;
  }
  int stops() {
    MutexLock lock(mutex_);
    return stops_;
  }
  int resets() {
    MutexLock lock(mutex_);
    return resets_;
  }
  int acknowledgements() {
    MutexLock lock(mutex_);
    return acknowledgements_;
  }

 private:
  struct Reply {
    CloudSyncExchange exchange;
    // When set, it is thrown and the exchange beside it is ignored; null means a normal answer.
    std::exception_ptr failure;
  };

  Mutex mutex_;
  // The _any variant because the waits pass a MutexLock, while std::condition_variable accepts
  // only std::unique_lock<std::mutex>. Both sides wait on it, the held exchange and
  // waitUntilHeld(), hence notify_all.
  std::condition_variable_any changed_;
  std::deque<Reply> replies_ PELLARY_GUARDED_BY(mutex_);
  std::vector<std::vector<EncryptedCloudRecord>> sent_ PELLARY_GUARDED_BY(mutex_);
  std::exception_ptr startFailure_ PELLARY_GUARDED_BY(mutex_);
  std::exception_ptr resetFailure_ PELLARY_GUARDED_BY(mutex_);
  bool holdNext_ PELLARY_GUARDED_BY(mutex_) = false;
  bool held_ PELLARY_GUARDED_BY(mutex_) = false;
  bool stopped_ PELLARY_GUARDED_BY(mutex_) = false;
  int starts_ PELLARY_GUARDED_BY(mutex_) = 0;
  int stops_ PELLARY_GUARDED_BY(mutex_) = 0;
  int resets_ PELLARY_GUARDED_BY(mutex_) = 0;
  int acknowledgements_ PELLARY_GUARDED_BY(mutex_) = 0;
};

}  // namespace pellary::testing
