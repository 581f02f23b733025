/*
 * Feeds local changes to the sync coordinator and decides when a pass may run. Public calls queue
 * work on one worker, where clip versions and tombstones are compared with what was already handed
 * over, enqueued, and followed by a pass. A successful pass stores the bootstrap flag and moves
 * the watermark in the defaults, which the next session's start reads; a failed one may hold back
 * later passes. The mutex guards just the started and stopping flags, since the remaining changing
 * state belongs to the worker.
 */
#include "app/shell/sync/tabrel_sync_session.h"

#include <algorithm>
#include <utility>

#include "app/shell/sync/cloud_tabrel_link_error.h"
#include "core/store/keys/crypto_box.h"
#include "core/sync/cloud/cloud_error.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/cloud_tabrel_discovery.h"
#include "core/sync/couch_sync_transport_error.h"
#include "core/sync/sync_model.h"

namespace pellary::app {

// ---- repository

DatabaseSyncSessionRepository::DatabaseSyncSessionRepository(std::shared_ptr<DatabaseSyncRepository> repository,
                                                             std::shared_ptr<DatabaseClipStore> store)
    : repository_(std::move(repository)), store_(std::move(store)) {}

std::vector<Uuid> DatabaseSyncSessionRepository::deletedClipUUIDs() {
  return repository_->deletedClipUUIDs();
}

std::vector<ClipVersion> DatabaseSyncSessionRepository::clipVersionsModifiedSince(Date since) {
  return store_->clipVersionsModifiedSince(since);
}

bool DatabaseSyncSessionRepository::containsClip(const Uuid& uuid) {
  return store_->clip(uuid).has_value();
}

void DatabaseSyncSessionRepository::markSettingsChanged(std::vector<std::string> safePatternAllowlist,
                                                        Date modifiedAt) {
  repository_->markSettingsChanged(std::move(safePatternAllowlist), modifiedAt);
}

// ---- session

TabrelSyncSession::TabrelSyncSession(std::shared_ptr<SyncEngine> coordinator,
                                     std::shared_ptr<SyncSessionRepository> repository,
                                     std::shared_ptr<DefaultsStore> defaults, Options options)
    : coordinator_(std::move(coordinator)),
      repository_(std::move(repository)),
      defaults_(std::move(defaults)),
      options_(std::move(options)),
      worker_(std::make_unique<ThreadDispatchQueue>("com.norvik.pellary.sync-session")) {}

// Queued operations capture a bare `this`, so the worker is ended here while the other members
// still exist.
TabrelSyncSession::~TabrelSyncSession() {
  stop();
  worker_.reset();
}

bool TabrelSyncSession::isStarted() const {
  MutexLock lock(mutex_);
  return started_;
}

bool TabrelSyncSession::stopping() const {
  MutexLock lock(mutex_);
  return stopping_;
}

// The flags are read when the operation's turn comes, not when it is queued, so a change queued
// behind a start finds the session started. A skipped operation still calls its completion, with a
// null failure: no error does not prove that anything ran.
void TabrelSyncSession::submit(std::function<void()> operation, Completion done, bool requiresStart) {
  worker_->async([this, operation = std::move(operation), done = std::move(done), requiresStart] {
    std::exception_ptr failure;
    bool run = false;
    {
      MutexLock lock(mutex_);
      run = !stopping_ && (started_ || !requiresStart);
    }
    if (run) {
      try {
        operation();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    if (done) done(failure);
  });
}

void TabrelSyncSession::start(bool forceBootstrap, Completion done) {
  submit([this, forceBootstrap] { performStart(forceBootstrap); }, std::move(done), false);
}

void TabrelSyncSession::enqueueLocalChanges(Completion done) {
  submit(
      [this] {
        bool changed = enqueueChangedVersions();
        // The call stands left of `||` on purpose: the other way round, a changed clip would
        // short-circuit it and new tombstones would wait.
        changed = enqueueNewTombstones(false) || changed;
        if (changed) synchronize();
      },
      std::move(done), true);
}

void TabrelSyncSession::markSettingsChanged(std::vector<std::string> safePatternAllowlist, Completion done) {
  submit(
      [this, allowlist = std::move(safePatternAllowlist)]() mutable {
        repository_->markSettingsChanged(std::move(allowlist), options_.now());
        coordinator_->enqueue(SyncChange::settings());
        synchronize();
      },
      std::move(done), true);
}

// Bypasses submit(), which would pass over an unstarted session silently; here the caller is told
// through notStarted.
void TabrelSyncSession::rebuild(Completion done) {
  worker_->async([this, done = std::move(done)] {
    std::exception_ptr failure;
    try {
      if (stopping() || !isStarted()) throw TabrelSyncError::notStarted();
      rebuildNow();
    } catch (...) {
      failure = std::current_exception();
    }
    if (done) done(failure);
  });
}

void TabrelSyncSession::stop() {
  {
    MutexLock lock(mutex_);
    // This flag and started_ change under the same mutex, so either performStart() sees the
    // session stopping or this call sees it started and goes on to stop the coordinator.
    if (stopping_) return;
    stopping_ = true;
    if (!started_) {
      // Nothing ran yet; a start still queued finds the session stopping.
      return;
    }
  }
  // Ends a pass under way, so the worker is free at once.
  coordinator_->stop();
  // The timer is worker-only state, so it is dropped there; waiting for that also lets the
  // operation under way finish. Whatever is queued later finds stopping_ set.
  worker_->sync([this] { periodicTimer_.reset(); });
  // A start that was past its check when stop() came has started the
  // coordinator again by now.
  coordinator_->stop();
  MutexLock lock(mutex_);
  started_ = false;
}

void TabrelSyncSession::performStart(bool forceBootstrap) {
  {
    MutexLock lock(mutex_);
    if (started_ || stopping_) return;
    started_ = true;
  }
  try {
    coordinator_->start();
  } catch (...) {
    MutexLock lock(mutex_);
    // Undone so that a later start() can try again instead of returning early.
    started_ = false;
    throw;
  }
  // The flag is written only after a successful pass or rebuild, so a first start whose pass fails
  // bootstraps again next time.
  const bool bootstrap = forceBootstrap || !defaults_->boolean(bootstrapKey).value_or(false);
  // Everything, also what this computer remembers the server holding: the
  // server or its tabrel may be another one now.
  if (bootstrap) coordinator_->enqueueEverything();
  // Versions since the watermark: recorded when everything was sent above,
  // handed over otherwise.
  enqueueChangedVersions();
  // Every tombstone goes, because the set of known ones is kept in memory and starts empty with
  // each session.
  enqueueNewTombstones(true);
  coordinator_->enqueue(SyncChange::settings());
  // stop() may have come during the enqueuing; no timer or pass should follow it.
  if (stopping()) return;
  // Set before the first pass, so that if that pass throws, the periodic ones still try again.
  periodicTimer_ =
      worker_->scheduleRepeating(options_.period, std::chrono::milliseconds(0), [this] { periodicPass(); });
  synchronize();
}

bool TabrelSyncSession::enqueueChangedVersions() {
  const std::optional<Date> mark = watermark();
  // Taken before the store is read, so a change written during the read cannot be dated as covered
  // too early. With a watermark of 1000 the read starts at 940; with none it starts at 0 and takes
  // every clip.
  const Date readAt = options_.now();
  const Date since = mark ? *mark - watermarkOverlap : Date::fromSecondsSince1970(0);
  bool changed = false;
  for (const ClipVersion& version : repository_->clipVersionsModifiedSince(since)) {
    auto known = knownVersions_.find(version.uuid);
    // The overlap returns clips already sent. One known at 950 and still dated 950 is skipped;
    // edited at 1010, it is handed over again.
    if (known != knownVersions_.end() && known->second == version.modifiedAt) continue;
    // Recorded before it is handed over: an overlapping diff skips it.
    knownVersions_.insert_or_assign(version.uuid, version.modifiedAt);
    // A clip dated ahead of this computer's clock (one from another
    // computer) must not move the watermark past changes made here.
    const Date until = std::min(version.modifiedAt, readAt);
    // Only moves forward. If the read began at 1020, a clip dated 5000 counts as 1020.
    if (!handedOverUntil_ || until > *handedOverUntil_) handedOverUntil_ = until;
    coordinator_->enqueue(SyncChange::upsert(version.uuid));
    changed = true;
  }
  return changed;
}

bool TabrelSyncSession::enqueueNewTombstones(bool sendEveryTombstone) {
  const std::vector<Uuid> deleted = repository_->deletedClipUUIDs();
  std::set<Uuid> current(deleted.begin(), deleted.end());
  bool changed = false;
  for (const Uuid& uuid : current) {
    if (!sendEveryTombstone && knownDeletedUUIDs_.count(uuid) != 0) continue;
    // A clip that came back from another computer keeps its old tombstone
    // here; sending that deletion again would delete it everywhere.
    if (repository_->containsClip(uuid)) continue;
    coordinator_->enqueue(SyncChange::deleteClip(uuid));
    changed = true;
  }
  // Replaced rather than merged, so a tombstone that vanishes and later returns counts as new. If
  // the store throws earlier, the old set stays and the next call looks again.
  knownDeletedUUIDs_ = std::move(current);
  return changed;
}

void TabrelSyncSession::synchronize() {
  // What waits is sent with the first pass that runs.
  if (erased_ || (quietUntil_ && options_.now() < *quietUntil_)) return;
  // Copied before the pass, so the watermark can reach only what was handed over before it began.
  const std::optional<Date> coveredUntil = handedOverUntil_;
  try {
    coordinator_->synchronize();
  } catch (...) {
    noteFailure(std::current_exception());
    throw;
  }
  quietUntil_.reset();
  succeeded(coveredUntil);
}

void TabrelSyncSession::rebuildNow() {
  // The user asks: the tabrel is looked at again.
  erased_ = false;
  // A rebuild also ignores a server's requested wait. If it fails for the same reason,
  // noteFailure() sets the block again.
  quietUntil_.reset();
  const std::optional<Date> coveredUntil = handedOverUntil_;
  try {
    coordinator_->rebuild();
  } catch (...) {
    noteFailure(std::current_exception());
    throw;
  }
  succeeded(coveredUntil);
}

void TabrelSyncSession::noteFailure(std::exception_ptr failure) {
  // Rethrown only to sort it by type; nothing leaves this method. Failures other than the two
  // below change neither block, so the next pass runs as usual.
  try {
    std::rethrow_exception(failure);
  } catch (const CouchSyncTransportError& error) {
    if (error.code() == CouchSyncTransportError::Code::tabrelErased) erased_ = true;
  } catch (const CloudError& error) {
    const std::optional<double> wait = error.retryAfterSeconds();
    // Both the code and a stated wait are needed. At 1000 with a wait of 120, passes are skipped
    // until 1120, and one at exactly 1120 runs.
    if (error.code() == cloud_error_code::serviceUnavailable && wait) quietUntil_ = options_.now() + *wait;
  } catch (...) {
  }
}

void TabrelSyncSession::periodicPass() {
  // A tick may already be queued when stop() sets its flag.
  if (stopping() || !isStarted()) return;
  try {
    synchronize();
  } catch (...) {
    // The coordinator has published it; the next pass comes a period later.
  }
}

void TabrelSyncSession::succeeded(std::optional<Date> coveredUntil) {
  defaults_->set(bootstrapKey, DefaultsValue::fromBoolean(true));
  const std::optional<Date> mark = watermark();
  // The stored mark never moves back: 990 leaves a mark of 1000 alone. When no version was handed
  // over in this session, coveredUntil is empty and the mark stays.
  if (coveredUntil && (!mark || *coveredUntil > *mark)) {
    defaults_->set(watermarkKey, DefaultsValue::fromNumber(coveredUntil->secondsSince1970));
  }
}

std::optional<Date> TabrelSyncSession::watermark() const {
  const std::optional<double> seconds = defaults_->number(watermarkKey);
  if (!seconds) return std::nullopt;
  return Date::fromSecondsSince1970(*seconds);
}

void TabrelSyncSession::validateIncomingRecord(
    const EncryptedCloudRecord& record, std::shared_ptr<KeyManaging> keyManager,
    const std::function<void(const EncryptedCloudRecord&)>& onRecoveryRequired) {
  validateIncomingRecords({record}, std::move(keyManager), onRecoveryRequired);
}

void TabrelSyncSession::validateIncomingRecords(
    const std::vector<EncryptedCloudRecord>& records, std::shared_ptr<KeyManaging> keyManager,
    const std::function<void(const EncryptedCloudRecord&)>& onRecoveryRequired) {
  // No records means nothing to refuse, so an empty list is accepted without building a cipher.
  if (records.empty()) return;
  const CloudPayloadCipher cipher(std::move(keyManager), std::make_shared<OpenSslCryptoBox>(),
                                  CloudPayloadCipher::standardAssetThreshold);
  // The callback comes before the throw, so the recovery is reported even if the caller swallows
  // the error. The pointer is dereferenced while `records` is still alive.
  if (const EncryptedCloudRecord* foreign = recordSealedUnderAnotherKey(cipher, records)) {
    if (onRecoveryRequired) onRecoveryRequired(*foreign);
    throw CloudTabrelLinkError::recoveryRequired();
  }
}

}  // namespace pellary::app
