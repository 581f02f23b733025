/*
 * Runs sync passes on a worker thread and keeps the table of changes that wait for them.
 * synchronize() and rebuild() set request flags, start the loop or join the one under way, and
 * wait for its result; the loop clears the flags before a pass and goes round again when a new
 * request has come in. stop() cancels the loop and waits for its end. mutex_ guards the flags and
 * tables and is not held here during calls to the repository or the transport. The last functions
 * turn errors into the texts that a status shows.
 */
#include "core/sync/tabrel_sync_coordinator.h"

#include <cmath>
#include <unordered_set>

#include "core/sync/cloud/cloud_error.h"

namespace pellary {

namespace {

namespace code = cloud_error_code;

}  // namespace

TabrelSyncCoordinator::TabrelSyncCoordinator(std::shared_ptr<SyncLocalRepository> repository,
                                             std::shared_ptr<SyncCloudTransport> transport, CloudPayloadCipher cipher,
                                             SyncSelectionPolicy policy, SyncConflictResolver conflictResolver,
                                             Clock now)
    : repository_(std::move(repository)),
      transport_(std::move(transport)),
      cipher_(std::move(cipher)),
      policy_(std::move(policy)),
      conflictResolver_(conflictResolver),
      now_(std::move(now)) {}

TabrelSyncCoordinator::~TabrelSyncCoordinator() {
  bool active = false;
  {
    MutexLock lock(mutex_);
    active = running_ || synchronizationTask_.has_value();
  }
  if (active) stop();
  std::thread worker;
  {
    MutexLock lock(mutex_);
    worker = std::move(worker_);
  }
  // A loop that has ended still leaves its thread joinable, and destroying a joinable std::thread
  // terminates the program.
  if (worker.joinable()) worker.join();
}

void TabrelSyncCoordinator::start() {
  bool loaded = false;
  {
    MutexLock lock(mutex_);
    if (running_) return;
    loaded = versionsLoaded_;
  }
  std::vector<SyncedClipVersion> remembered;
  // Read without the lock, as the store may block, and before the transport starts. If either step
  // throws, running_ is still false and start() can be called again.
  if (!loaded) remembered = repository_->syncedVersions();
  transport_->start();
  {
    MutexLock lock(mutex_);
    running_ = true;
    // Checked again, because queueEverything() may have dropped all versions since the read, which
    // would then be out of date. try_emplace leaves a version already in the table as it is.
    if (!versionsLoaded_) {
      for (const SyncedClipVersion& version : remembered) {
        cloudVersions_.try_emplace(version.uuid, CloudVersion{version.modifiedAt, version.useCount, version.deleted});
      }
      versionsLoaded_ = true;
    }
  }
  publish(TabrelSyncState::idle, 0, std::nullopt);
}

// Clears running_ before it cancels, so that the loop's error path reports no failure for a wanted
// stop, and publishes the stopped status only after the loop has ended, so that no status of that
// loop follows it. As it waits for the loop, it must not be called on the loop's own thread.
void TabrelSyncCoordinator::stop() {
  std::optional<LoopTask> task;
  {
    MutexLock lock(mutex_);
    running_ = false;
    synchronizationRequested_ = false;
    rebuildRequested_ = false;
    // The loop clears the field itself when it ends.
    task = synchronizationTask_;
  }
  if (task) task->cancellation.cancel();
  try {
    transport_->stop();
  } catch (const std::exception&) {
    // Stopping has no failure to report: the transport is left behind either way.
  }
  // Waits without get(), which would rethrow the loop's exception here; that goes to the callers
  // in requestPass().
  if (task) task->done.wait();
  publish(TabrelSyncState::stopped, 0, std::nullopt);
}

void TabrelSyncCoordinator::enqueue(const SyncChange& change) {
  MutexLock lock(mutex_);
  recordPendingChange(change);
}

// The caller holds mutex_. An upsert and a deletion of one clip exclude each other: an upsert at
// revision 4 followed by a deletion leaves one entry, the deletion at revision 5. Recording the
// same change again keeps one entry with the newer revision.
void TabrelSyncCoordinator::recordPendingChange(const SyncChange& change) {
  if (change.kind() == SyncChange::Kind::upsert) {
    pendingChanges_.erase(SyncChange::deleteClip(*change.uuid()));
  } else if (change.kind() == SyncChange::Kind::deleteClip) {
    pendingChanges_.erase(SyncChange::upsert(*change.uuid()));
  }
  ++changeRevision_;
  pendingChanges_.insert_or_assign(change, changeRevision_);
}

void TabrelSyncCoordinator::synchronize() {
  requestPass(false);
}

void TabrelSyncCoordinator::rebuild() {
  requestPass(true);
}

void TabrelSyncCoordinator::requestPass(bool rebuild) {
  std::shared_future<void> done;
  std::thread finished;
  {
    MutexLock lock(mutex_);
    if (!running_) throw TabrelSyncError::notStarted();
    // A plain request leaves the flag as it is, so a synchronize() that joins does not undo a
    // rebuild already asked for.
    if (rebuild) rebuildRequested_ = true;
    synchronizationRequested_ = true;
    if (!synchronizationTask_) {
      std::promise<void> promise;
      LoopTask task{promise.get_future().share(), CancellationToken()};
      // Waits for the lock before it reads anything. When it cannot be
      // made, nothing has changed.
      std::thread loop([this, promise = std::move(promise), cancellation = task.cancellation]() mutable {
        try {
          runSynchronizationLoop(cancellation);
          promise.set_value();
        } catch (...) {
          promise.set_exception(std::current_exception());
        }
      });
      // The last loop cleared the task before it ended: its thread only
      // has to be joined.
      finished = std::exchange(worker_, std::move(loop));
      synchronizationTask_ = task;
      lastLoop_ = task.done;
    }
    // Copied under the lock, since the loop may reset synchronizationTask_ as soon as the lock is
    // free.
    done = synchronizationTask_->done;
  }
  if (finished.joinable()) finished.join();
  // Rethrows what ended the loop; callers that joined share one future and so get the same
  // exception.
  done.get();
}

void TabrelSyncCoordinator::runSynchronizationLoop(const CancellationToken& cancellation) {
  // One pass more, at most once a loop, so that a server that sends old
  // copies again and again cannot keep the loop going.
  bool answeredAtOnce = false;
  try {
    for (;;) {
      bool rebuild = false;
      {
        MutexLock lock(mutex_);
        // Checked and cleared in the same step as the task, so a request
        // that arrives now is either seen here or starts a new loop.
        if (!synchronizationRequested_) {
          synchronizationTask_.reset();
          return;
        }
        cancellation.throwIfCancelled();
        // Cleared before the pass, so a request made while it runs is seen at the next turn and
        // gets a pass that starts after it.
        synchronizationRequested_ = false;
        rebuild = std::exchange(rebuildRequested_, false);
      }
      if (rebuild) rebuildPendingChanges();
      // performPass() has to stand first in the condition: behind the flag, it would not run again
      // once the flag is set. If the first pass returns true, a second follows; if that returns
      // true as well, the loop ends unless a caller has asked for more.
      if (performPass(cancellation) && !answeredAtOnce) {
        answeredAtOnce = true;
        MutexLock lock(mutex_);
        synchronizationRequested_ = true;
      }
    }
  } catch (const std::exception& error) {
    bool running = false;
    {
      // The lock is released again before publish(), which takes it itself.
      MutexLock lock(mutex_);
      running = running_;
    }
    if (running) {
      if (isCancellation(error)) {
        publish(TabrelSyncState::idle, 0, std::string(interruptedMessage));
      } else {
        publish(TabrelSyncState::failed, 0, statusMessage(error));
      }
    }
    // The task is cleared only after the status is out. Until then new requests join this loop, so
    // no newer loop can publish ahead of this failure.
    MutexLock lock(mutex_);
    synchronizationTask_.reset();
    throw;
  } catch (...) {
    MutexLock lock(mutex_);
    synchronizationTask_.reset();
    throw;
  }
}

void TabrelSyncCoordinator::rebuildPendingChanges() {
  // Comes first: if the reset throws, nothing has been queued or forgotten yet.
  transport_->reset();
  queueEverything();
}

void TabrelSyncCoordinator::enqueueEverything() {
  queueEverything();
}

void TabrelSyncCoordinator::queueEverything(bool withDeletions) {
  std::vector<Uuid> uuids = repository_->allClipUUIDs();
  std::vector<Uuid> deleted;
  if (withDeletions) deleted = repository_->deletedClipUUIDs();
  // The store forgets before the tables in memory are cleared; if it throws, those tables and the
  // pending changes are unchanged.
  repository_->forgetSyncedVersions();
  MutexLock lock(mutex_);
  cloudVersions_.clear();
  unsavedVersions_.clear();
  // Keeps a later start() from loading versions over the emptied table.
  versionsLoaded_ = true;
  for (const Uuid& uuid : uuids) {
    pendingChanges_.erase(SyncChange::deleteClip(uuid));
    ++changeRevision_;
    pendingChanges_.insert_or_assign(SyncChange::upsert(uuid), changeRevision_);
  }
  // For a clip in both lists only the upsert may stay: recording its deletion as well would erase
  // the upsert queued just above.
  const std::unordered_set<Uuid> live(uuids.begin(), uuids.end());
  for (const Uuid& uuid : deleted) {
    // A clip that came back keeps its old tombstone; its deletion stays here.
    if (live.count(uuid) == 0) recordPendingChange(SyncChange::deleteClip(uuid));
  }
  if (policy_.synchronizeSettings) recordPendingChange(SyncChange::settings());
}

// Takes no lock itself: the caller must hold mutex_, which guards both tables. The identity is
// marked so that the next saveCloudVersions() writes it.
void TabrelSyncCoordinator::rememberCloudVersion(const Uuid& uuid, CloudVersion version) {
  cloudVersions_.insert_or_assign(uuid, version);
  unsavedVersions_.insert(uuid);
}

void TabrelSyncCoordinator::saveCloudVersions() {
  std::vector<SyncedClipVersion> versions;
  std::vector<Uuid> forgotten;
  std::unordered_set<Uuid> unsaved;
  {
    MutexLock lock(mutex_);
    // Takes the whole set, so versions remembered while the store is writing wait for the next
    // save. A marked clip without an entry in cloudVersions_ is passed on as forgotten.
    unsaved.swap(unsavedVersions_);
    for (const Uuid& uuid : unsaved) {
      auto known = cloudVersions_.find(uuid);
      if (known == cloudVersions_.end()) {
        forgotten.push_back(uuid);
      } else {
        versions.push_back({uuid, known->second.modifiedAt, known->second.useCount, known->second.deleted});
      }
    }
  }
  try {
    repository_->recordSyncedVersions(versions, forgotten);
  } catch (...) {
    // Kept for the next pass; until then a restart would only send them again.
    MutexLock lock(mutex_);
    // Joins the identities back to those marked during the failed write; one in both sets stays
    // there once.
    unsavedVersions_.merge(unsaved);
    throw;
  }
}

SyncStatusStream TabrelSyncCoordinator::status() {
  return statusHub_.subscribe();
}

std::unordered_map<SyncChange, std::uint64_t> TabrelSyncCoordinator::pendingChanges() const {
  MutexLock lock(mutex_);
  return pendingChanges_;
}

std::uint64_t TabrelSyncCoordinator::changeRevision() const {
  MutexLock lock(mutex_);
  return changeRevision_;
}

// To be called without mutex_: it is taken below, and counting the clips may block. The last sync
// time and cloud count come from the members, so a failed or stopped status still shows the last
// known values.
void TabrelSyncCoordinator::publish(TabrelSyncState state, std::int64_t estimatedCloudBytes,
                                    std::optional<std::string> message) {
  TabrelSyncStatus status;
  try {
    status.localCount = repository_->localCount();
  } catch (...) {
    // A status without the count is still worth showing.
    status.localCount = 0;
  }
  {
    MutexLock lock(mutex_);
    status.lastSyncAt = lastSyncAt_;
    status.cloudCount = cloudCount_;
  }
  status.state = state;
  status.estimatedCloudBytes = estimatedCloudBytes;
  status.message = std::move(message);
  statusHub_.publish(status);
}

std::string TabrelSyncCoordinator::unreadableRecordsMessage(std::size_t count) {
  if (count == 1) return "1 entry on the sync server could not be read and was skipped.";
  return std::to_string(count) + " entries on the sync server could not be read and were skipped.";
}

// A positive value means that this computer is ahead. The unit changes at two hours and at two
// days: 5400 seconds give 90 minutes, 7200 give 2 hours and 172800 give 2 days. Halves round away
// from zero, so 90 seconds read as 2 minutes.
std::string TabrelSyncCoordinator::clockMessage(double secondsAhead) {
  const double seconds = std::abs(secondsAhead);
  auto count = [](double n, const char* one, const char* many) {
    const auto whole = static_cast<std::int64_t>(std::llround(n));
    return std::to_string(whole) + " " + (whole == 1 ? one : many);
  };
  std::string apart;
  if (seconds < 2 * 3600) {
    apart = count(seconds / 60, "minute", "minutes");
  } else if (seconds < 2 * 86400) {
    apart = count(seconds / 3600, "hour", "hours");
  } else {
    apart = count(seconds / 86400, "day", "days");
  }
  return "This computer's clock is " + apart + (secondsAhead > 0 ? " ahead of" : " behind") +
         " the sync server's. Set the right time: until then, sync may keep an earlier change over a later one.";
}

std::string TabrelSyncCoordinator::busyServerMessage(std::optional<double> retryAfterSeconds) {
  const std::string busy = "The sync server is busy. Sync will try again ";
  // The next pass of the session comes within a minute of a shorter wait.
  if (!retryAfterSeconds || *retryAfterSeconds <= 60) return busy + "in a minute.";
  // Rounds up in both steps, so the text does not name a time before the wait is over: 150 seconds
  // give 3 minutes, 7200 give 2 hours, and 7260 give 121 minutes and so 3 hours.
  const auto minutes = static_cast<std::int64_t>(std::ceil(*retryAfterSeconds / 60));
  if (minutes < 120) return busy + "in about " + std::to_string(minutes) + " minutes.";
  return busy + "in about " + std::to_string((minutes + 59) / 60) + " hours.";
}

// A cancellation arrives either as the exception of the token or as a cloud error with its own
// code; both make the loop report an interrupted pass instead of a failed one.
bool TabrelSyncCoordinator::isCancellation(const std::exception& error) {
  if (dynamic_cast<const OperationCancelled*>(&error) != nullptr) return true;
  const auto* cloud = dynamic_cast<const CloudError*>(&error);
  return cloud != nullptr && cloud->code() == code::operationCancelled;
}

std::string TabrelSyncCoordinator::statusMessage(const std::exception& error) {
  const auto* cloud = dynamic_cast<const CloudError*>(&error);
  // Errors from elsewhere, such as the local store, are shown in their own words.
  if (cloud == nullptr) return error.what();
  switch (cloud->code()) {
    case code::partialFailure:
      // Shows the text of the first item's error in place of the general one, so a full storage
      // reported for that item reads as the storage message. The other items are not mentioned.
      if (!cloud->itemErrors().empty()) return statusMessage(cloud->itemErrors().begin()->second);
      return "Some entries could not be synchronized. Sync will try again shortly.";
    case code::networkUnavailable:
    case code::networkFailure:
      return "The sync server could not be reached. Sync will retry when the connection returns.";
    case code::notAuthenticated:
      return "Sign in to the sync server to synchronize your tabrel.";
    case code::serviceUnavailable:
      return busyServerMessage(cloud->retryAfterSeconds());
    case code::serverRecordChanged:
      return "Sync server changes are still being reconciled. Sync will try again shortly.";
    case code::quotaExceeded:
      return "Your sync server storage is full. Free up space to resume synchronization.";
    default:
      return "Synchronization with the sync server failed. Sync will try again shortly.";
  }
}

}  // namespace pellary
