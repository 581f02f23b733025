/*
 * Passes the sync side's reads and writes to the clip store one operation at a time, and holds the
 * allow-list and settings time in memory beside it. applyTogether() keeps serial_ for a whole
 * batch and marks its thread in togetherThread_; the other operations take their turn through
 * SerialTurn, which skips the lock on that marked thread. The settings time is read from the
 * defaults at construction and written back whenever settings change.
 */
#include "core/sync/database_sync_repository.h"

#include <stdexcept>
#include <utility>

#include "core/foundation/thread_mark.h"

namespace pellary {

namespace {

// serial_ for one operation, unless this thread holds it for applyTogether().
class PELLARY_SCOPED_CAPABILITY SerialTurn {
 public:
  // The check before locking is sound because only the marked thread can find its own id in the
  // holder: a change made by another thread still compares unequal here.
  SerialTurn(Mutex& mutex, const std::atomic<std::thread::id>& holder) PELLARY_ACQUIRE(mutex)
      : mutex_(mutex), held_(holder.load() == std::this_thread::get_id()) {
    if (!held_) mutex_.lock();
  }
  ~SerialTurn() PELLARY_RELEASE() {
    if (!held_) mutex_.unlock();
  }
  SerialTurn(const SerialTurn&) = delete;
  SerialTurn& operator=(const SerialTurn&) = delete;

 private:
  Mutex& mutex_;
  // Decided once, so that the destructor unlocks exactly when the constructor locked, whatever the
  // holder says by then.
  const bool held_;
};

}  // namespace

DatabaseSyncRepository::DatabaseSyncRepository(std::shared_ptr<DatabaseClipStore> store,
                                               std::vector<std::string> safePatternAllowlist,
                                               std::shared_ptr<DefaultsStore> defaults)
    : store_(std::move(store)), defaults_(std::move(defaults)) {
  if (!store_ || !defaults_) throw std::invalid_argument("The sync repository needs a store and a defaults store.");
  MutexLock lock(serial_);
  safePatternAllowlist_ = std::move(safePatternAllowlist);
  // Absent (never changed) or not a number: the earliest time, so the cloud wins.
  settingsModifiedAt_ = Date::fromSecondsSince1970(defaults_->number(settingsModifiedAtKey).value_or(0));
}

std::optional<ClipPayload> DatabaseSyncRepository::clip(const Uuid& uuid) {
  SerialTurn lock(serial_, togetherThread_);
  return store_->clip(uuid);
}

std::vector<Uuid> DatabaseSyncRepository::allClipUUIDs() {
  SerialTurn lock(serial_, togetherThread_);
  return store_->allClipUUIDs();
}

std::vector<Uuid> DatabaseSyncRepository::deletedClipUUIDs() {
  SerialTurn lock(serial_, togetherThread_);
  return store_->deletedClipUUIDs();
}

std::optional<Date> DatabaseSyncRepository::deletedAt(const Uuid& uuid) {
  SerialTurn lock(serial_, togetherThread_);
  return store_->tombstoneDeletedAt(uuid);
}

void DatabaseSyncRepository::applyRemoteClip(const ClipPayload& payload) {
  SerialTurn lock(serial_, togetherThread_);
  // The lookup and the write below share one turn, so no other thread's operation on this
  // repository can add or remove the row between them.
  auto local = store_->clip(payload.clip.uuid);
  if (!local) {
    ClipPayload inserted = payload;
    inserted.clip.storagePath.reset();
    store_->save(inserted);
    return;
  }
  // For a known clip only the clip part of the payload is passed on. If the payload says path A
  // and the local row has path B, the update carries B.
  Clip updated = payload.clip;
  updated.storagePath = local->clip.storagePath;
  store_->update(updated);
}

std::optional<ClipPayload> DatabaseSyncRepository::clipWithContentHash(const std::string& contentHash) {
  SerialTurn lock(serial_, togetherThread_);
  return store_->clip(contentHash);
}

void DatabaseSyncRepository::mergeDuplicate(const Uuid& rowUuid, const ClipPayload& survivor, const Uuid& retired,
                                            Date retiredAt) {
  SerialTurn lock(serial_, togetherThread_);
  auto local = store_->clip(rowUuid);
  // Without the row nothing is written, not even the retirement of the other uuid, and the caller
  // is not told.
  if (!local) return;
  // The merged clip takes the survivor's fields, its uuid included, which may differ from the
  // row's; hence rowUuid is passed separately.
  Clip merged = survivor.clip;
  merged.storagePath = local->clip.storagePath;
  store_->mergeDuplicate(rowUuid, merged, retired, retiredAt);
}

void DatabaseSyncRepository::applyRemoteDeletion(const Uuid& uuid, Date deletedAt) {
  SerialTurn lock(serial_, togetherThread_);
  // The tombstone outlives the clip: an older copy of it that the server
  // sends again later (a replayed revision, a restored server) stays deleted.
  store_->applyReceivedDeletion(uuid, deletedAt);
}

SyncSettingsPayload DatabaseSyncRepository::settings() {
  SerialTurn lock(serial_, togetherThread_);
  return SyncSettingsPayload{store_->retentionRules(), safePatternAllowlist_, settingsModifiedAt_};
}

void DatabaseSyncRepository::applyRemoteSettings(const SyncSettingsPayload& payload) {
  SerialTurn lock(serial_, togetherThread_);
  // Goes first because it can throw: the allow-list, the time and the defaults are then still the
  // old ones.
  store_->replaceRetentionRules(payload.retentionRules);
  safePatternAllowlist_ = payload.safePatternAllowlist;
  settingsModifiedAt_ = payload.modifiedAt;
  // The rules are in place; should this write fail, a new repository reads
  // the older time and takes the same settings from the cloud again.
  persistSettingsModifiedAt(payload.modifiedAt);
}

std::int64_t DatabaseSyncRepository::localCount() {
  SerialTurn lock(serial_, togetherThread_);
  return store_->statistics().entryCount;
}

std::vector<SyncedClipVersion> DatabaseSyncRepository::syncedVersions() {
  SerialTurn lock(serial_, togetherThread_);
  return store_->syncedClipVersions();
}

void DatabaseSyncRepository::recordSyncedVersions(const std::vector<SyncedClipVersion>& versions,
                                                  const std::vector<Uuid>& forgotten) {
  SerialTurn lock(serial_, togetherThread_);
  store_->recordSyncedClipVersions(versions, forgotten);
}

void DatabaseSyncRepository::forgetSyncedVersions() {
  SerialTurn lock(serial_, togetherThread_);
  store_->forgetSyncedClipVersions();
}

void DatabaseSyncRepository::applyTogether(const std::function<void()>& work) {
  // A nested call joins the batch already running on this thread instead of taking the lock and
  // opening the store's transaction again.
  if (togetherThread_.load() == std::this_thread::get_id()) {
    work();
    return;
  }
  // The turn first, then the store: the order every operation takes them in.
  MutexLock lock(serial_);
  store_->together([&] {
    // Set only once serial_ is held, since a marked thread skips locking. The work must make its
    // repository calls on this thread: one from another thread waits for serial_, and waiting for
    // that thread inside the work would deadlock.
    ThreadMark inside(togetherThread_);
    work();
  });
}

void DatabaseSyncRepository::markSettingsChanged(std::vector<std::string> safePatternAllowlist, Date modifiedAt) {
  SerialTurn lock(serial_, togetherThread_);
  // The reverse of applyRemoteSettings(), which writes the time last.
  persistSettingsModifiedAt(modifiedAt);
  safePatternAllowlist_ = std::move(safePatternAllowlist);
  settingsModifiedAt_ = modifiedAt;
}

void DatabaseSyncRepository::persistSettingsModifiedAt(Date modifiedAt) {
  defaults_->set(std::string(settingsModifiedAtKey), DefaultsValue::fromNumber(modifiedAt.secondsSince1970));
}

}  // namespace pellary
