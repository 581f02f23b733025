/*
 * Runs fetches and sends against the cloud database on the caller's thread and tells a delegate
 * what happened. Both operations register a cancellation token, check the account, then loop: a
 * fetch reads pages zone by zone and moves each zone's token, a send saves pending zones and then
 * uploads batches the delegate supplies. Pending saves, tokens and the account live in one state
 * object behind a mutex, which is released before database and delegate calls. Changes to that
 * state during an operation are followed by a state event, so that the owner can store it.
 */
#include "core/sync/cloud/cloud_sync_engine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <set>
#include <thread>

namespace pellary {

namespace {

namespace code = cloud_error_code;

void throwIfCancelled(const CancellationToken& cancellation) {
  if (cancellation.isCancelled()) throw CloudError(code::operationCancelled, "the operation was cancelled");
}

// Saves each record through the database, up to `concurrency` at once. A
// slot stays empty for a record never tried: after a failure of a whole
// call (returned as `failure`) or a cancellation no new save starts, while
// those under way finish and keep their results.
std::vector<std::optional<CloudSaveResult>> saveEachRecord(CloudDatabase& database,
                                                           const std::vector<CloudRecord>& records, int concurrency,
                                                           const CancellationToken& cancellation,
                                                           std::exception_ptr& failure) {
  std::vector<std::optional<CloudSaveResult>> results(records.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  Mutex failureLock;
  // An error returned as a record's result does not stop the others; only an exception does. It
  // has to be caught here, since one leaving a thread's function would end the process.
  auto work = [&] {
    for (;;) {
      if (stopped.load() || cancellation.isCancelled()) return;
      // Each index is handed out once, so no two threads write the same slot and the results need
      // no lock.
      const std::size_t index = next.fetch_add(1);
      if (index >= records.size()) return;
      try {
        results[index] = database.saveRecord(records[index], cancellation);
      } catch (...) {
        stopped.store(true);
        MutexLock lock(failureLock);
        if (!failure) failure = std::current_exception();
        return;
      }
    }
  };
  // The calling thread works too, so it is taken off the count: 5 records at concurrency 3 start 2
  // helpers, and no records start none.
  const std::size_t helpers =
      std::min(records.size(), static_cast<std::size_t>(std::max(concurrency, 1))) - (records.empty() ? 0 : 1);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  return results;
}

}  // namespace

bool CloudZoneScope::contains(const std::string& zoneName) const {
  return !zoneNames || std::find(zoneNames->begin(), zoneNames->end(), zoneName) != zoneNames->end();
}

// Only records count towards the limit, not the saves tried. With a limit of 2 and a, b, c, d
// pending, where a has no record, the batch attempts a, b and c, uploads b and c, and leaves d for
// later.
std::optional<CloudRecordZoneChangeBatch> CloudRecordZoneChangeBatch::make(
    const std::vector<CloudRecordID>& pendingSaves, const CloudRecordProvider& recordProvider,
    std::size_t maximumRecords) {
  if (pendingSaves.empty()) return std::nullopt;
  CloudRecordZoneChangeBatch batch;
  for (const CloudRecordID& id : pendingSaves) {
    // A limit of 0 is read as 1, since a batch that took nothing would make no progress.
    if (batch.recordsToSave.size() >= std::max<std::size_t>(maximumRecords, 1)) break;
    batch.attemptedRecordIDs.push_back(id);
    if (std::optional<CloudRecord> record = recordProvider(id)) batch.recordsToSave.push_back(std::move(*record));
  }
  return batch;
}

// One running fetch or send: its token can be cancelled by cancelOperations().
class CloudSyncEngine::Operation {
 public:
  // Registers the token for as long as this object lives, so the engine must outlive it.
  explicit Operation(CloudSyncEngine& engine) : engine_(engine) {
    MutexLock lock(engine_.mutex_);
    engine_.running_.push_back(token_);
  }
  // Runs on a throw as well, so that cancelOperations() is not left waiting for an operation that
  // failed.
  ~Operation() {
    MutexLock lock(engine_.mutex_);
    std::erase(engine_.running_, token_);
    engine_.operationsEnded_.notify_all();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  const CancellationToken& token() const { return token_; }

 private:
  CloudSyncEngine& engine_;
  CancellationToken token_;
};

CloudSyncEngine::CloudSyncEngine(CloudSyncEngineConfiguration configuration)
    : configuration_(std::move(configuration)) {
  MutexLock lock(mutex_);
  if (configuration_.stateSerialization) state_ = *configuration_.stateSerialization;
}

CloudSyncEngineState CloudSyncEngine::state() const {
  MutexLock lock(mutex_);
  return state_;
}

void CloudSyncEngine::addPendingZoneSaves(const std::vector<std::string>& zoneNames) {
  MutexLock lock(mutex_);
  for (const std::string& zone : zoneNames) state_.addZoneSave(zone);
}

void CloudSyncEngine::addPendingRecordSaves(const std::vector<CloudRecordID>& recordIDs) {
  MutexLock lock(mutex_);
  for (const CloudRecordID& id : recordIDs) state_.addRecordSave(id);
}

void CloudSyncEngine::removePendingRecordSaves(const std::vector<CloudRecordID>& recordIDs) {
  MutexLock lock(mutex_);
  for (const CloudRecordID& id : recordIDs) state_.removeRecordSave(id);
}

void CloudSyncEngine::setChangeTokens(std::map<std::string, CloudChangeToken> changeTokens) {
  MutexLock lock(mutex_);
  state_.changeTokens = std::move(changeTokens);
}

std::shared_ptr<CloudSyncEngineDelegate> CloudSyncEngine::delegate() const {
  return configuration_.delegate.lock();
}

void CloudSyncEngine::emit(const CloudSyncEvent& event) {
  // The event is dropped when the delegate is gone. Callers must not hold the mutex here, because
  // the delegate may call back into the engine.
  if (std::shared_ptr<CloudSyncEngineDelegate> d = delegate()) d->handleEvent(event, *this);
}

void CloudSyncEngine::emitStateUpdate() {
  emit(CloudStateUpdateEvent{state()});
}

// Compares the server's answer with the remembered account and reports a difference once. A
// sign-out is an event only while an account is remembered, but every check without an available
// account throws and so ends the operation.
void CloudSyncEngine::checkAccount(const CancellationToken& cancellation) {
  CloudAccount account = configuration_.database->account(cancellation);
  // Checked before the state is touched, so that a cancelled request is not taken for a sign-out.
  throwIfCancelled(cancellation);
  std::optional<CloudAccountIdentity> previous;
  std::optional<CloudAccountChangeType> change;
  {
    MutexLock lock(mutex_);
    previous = state_.account;
    if (account.status != CloudAccountStatus::available) {
      if (previous) change = CloudAccountChangeType::signOut;
      state_.account.reset();
    } else if (!previous) {
      change = CloudAccountChangeType::signIn;
      state_.account = account.identity;
    } else if (*previous != *account.identity) {
      change = CloudAccountChangeType::switchAccounts;
      state_.account = account.identity;
      // Tokens of another account's zones mean nothing here.
      state_.changeTokens.clear();
    }
  }
  // Sent after the lock is released and before the throw below, so the owner learns of a sign-out
  // even though the operation fails.
  if (change) {
    emit(CloudAccountChangeEvent{*change, previous, account.identity});
    emitStateUpdate();
  }
  if (account.status != CloudAccountStatus::available) {
    throw CloudError(code::notAuthenticated, "the sync server does not accept the stored login");
  }
}

void CloudSyncEngine::fetchChanges(const CloudFetchChangesOptions& options) {
  Operation operation(*this);
  const CancellationToken& cancellation = operation.token();
  checkAccount(cancellation);
  // Only the scope of the delegate's answer is used below; the page callback and the revision
  // filter are taken from the caller's options.
  CloudFetchChangesOptions narrowed = options;
  if (std::shared_ptr<CloudSyncEngineDelegate> d = delegate()) {
    narrowed = d->nextFetchChangesOptions(CloudFetchChangesContext{options}, *this);
  }
  std::vector<std::string> zones =
      narrowed.scope.zoneNames ? *narrowed.scope.zoneNames : configuration_.database->allRecordZones(cancellation);
  const auto startedAt = std::chrono::steady_clock::now();
  int pages = 0;
  // Pages and time are counted over all zones together and looked at before each page, so a page
  // under way is not cut short. Once a bound is reached the remaining zones are skipped and the
  // fetch returns normally. A page limit below 1 is read as 1.
  auto withinBounds = [&] {
    return pages < std::max(configuration_.maximumFetchPages, 1) &&
           std::chrono::steady_clock::now() - startedAt < configuration_.fetchTimeBudget;
  };
  for (const std::string& zone : zones) {
    while (withinBounds()) {
      throwIfCancelled(cancellation);
      ++pages;
      // Stays empty for a zone without a stored position. It is read afresh for each page, so a
      // token set through setChangeTokens() in between is honoured.
      std::optional<CloudChangeToken> token;
      {
        MutexLock lock(mutex_);
        if (auto it = state_.changeTokens.find(zone); it != state_.changeTokens.end()) token = it->second;
      }
      CloudZoneChanges page =
          options.isKnownRevision
              ? configuration_.database->fetchZoneChanges(zone, token, configuration_.fetchPageLimit,
                                                          options.isKnownRevision, cancellation)
              : configuration_.database->fetchZoneChanges(zone, token, configuration_.fetchPageLimit, cancellation);
      // A page that arrives after cancellation is dropped before the token moves, so the next
      // fetch reads it again.
      throwIfCancelled(cancellation);
      if (!page.modifications.empty() || !page.deletions.empty()) {
        emit(CloudFetchedRecordZoneChangesEvent{std::move(page.modifications), std::move(page.deletions)});
      }
      {
        // The token moves only after the delegate has returned: if it throws, the page is not
        // skipped next time. A page without changes moves the token too.
        MutexLock lock(mutex_);
        state_.changeTokens[zone] = page.nextToken;
      }
      emitStateUpdate();
      if (options.afterPage) options.afterPage();
      if (!page.moreComing) break;
    }
  }
}

void CloudSyncEngine::sendChanges(const CloudSendChangesOptions& options) {
  Operation operation(*this);
  const CancellationToken& cancellation = operation.token();
  checkAccount(cancellation);

  // Copied out under the lock, because the database calls below run without it and the pending set
  // may change meanwhile.
  std::vector<std::string> zones;
  {
    MutexLock lock(mutex_);
    for (const std::string& zone : state_.pendingZoneSaves) {
      if (options.scope.contains(zone)) zones.push_back(zone);
    }
  }
  if (!zones.empty()) {
    for (const std::string& zone : zones) {
      configuration_.database->saveZone(zone, cancellation);
      throwIfCancelled(cancellation);
      MutexLock lock(mutex_);
      // Taken off one by one, so a failure at a later zone leaves only the unsaved zones pending.
      std::erase(state_.pendingZoneSaves, zone);
    }
    emit(CloudSentDatabaseChangesEvent{zones});
    emitStateUpdate();
  }

  // The latest error of each record in this call. A record that fails in one batch and is saved in
  // a later one drops out again, so it does not count towards the partial failure.
  std::map<std::string, CloudError> failures;
  std::set<CloudRecordID> attempted;
  for (;;) {
    std::shared_ptr<CloudSyncEngineDelegate> d = delegate();
    if (!d) break;
    std::optional<CloudRecordZoneChangeBatch> batch =
        d->nextRecordZoneChangeBatch(CloudSendChangesContext{options}, *this);
    // Lets go of the delegate before the upload, so the send does not keep it alive during network
    // calls.
    d.reset();
    if (!batch) break;
    // A save the delegate queued again during this call waits for the next
    // one, so that a record that keeps failing cannot hold the call forever.
    bool anyNew = std::any_of(batch->attemptedRecordIDs.begin(), batch->attemptedRecordIDs.end(),
                              [&attempted](const CloudRecordID& id) { return !attempted.contains(id); });
    // One new record is enough to send the whole batch, repeats included. A batch that attempts
    // nothing also ends the loop.
    if (!anyNew) break;
    attempted.insert(batch->attemptedRecordIDs.begin(), batch->attemptedRecordIDs.end());

    CloudSentRecordZoneChangesEvent sent;
    try {
      std::exception_ptr failure;
      auto results = configuration_.batchedSaves
                         ? configuration_.database->saveRecords(batch->recordsToSave, cancellation, failure)
                         : saveEachRecord(*configuration_.database, batch->recordsToSave,
                                          configuration_.concurrentSaves, cancellation, failure);
      // Results stand in the order of recordsToSave, which is how an error finds its record. An
      // empty slot is a record without an outcome.
      for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i]) continue;
        if (auto* saved = std::get_if<CloudRecord>(&*results[i])) {
          sent.savedRecords.push_back(std::move(*saved));
        } else {
          sent.failedRecordSaves.emplace_back(batch->recordsToSave[i], std::get<CloudError>(std::move(*results[i])));
        }
      }
      // Thrown only after the results are sorted into `sent`, since the handler below reports from
      // there.
      if (failure) std::rethrow_exception(failure);
      // Empty slots without a failure can come from a cancellation, which is raised inside the try
      // so that finished saves are still reported.
      if (std::any_of(results.begin(), results.end(), [](const auto& result) { return !result; })) {
        throwIfCancelled(cancellation);
      }
    } catch (const CloudError&) {
      // What was saved stays saved: report it, so its new revision is kept.
      std::vector<CloudRecordID> done;
      for (const CloudRecord& r : sent.savedRecords) done.push_back(r.recordID);
      for (const auto& [r, error] : sent.failedRecordSaves) done.push_back(r.recordID);
      // Only records with an outcome leave the pending set; those never tried stay for the next
      // send.
      removePendingRecordSaves(done);
      if (!sent.savedRecords.empty() || !sent.failedRecordSaves.empty()) emit(sent);
      emitStateUpdate();
      throw;
    }
    // Takes out the attempted saves that had no record as well. This comes before the event, so a
    // save the delegate queues again while handling it stays pending.
    removePendingRecordSaves(batch->attemptedRecordIDs);
    for (const CloudRecord& record : sent.savedRecords) failures.erase(record.recordID.recordName);
    for (const auto& [record, error] : sent.failedRecordSaves) {
      failures.insert_or_assign(record.recordID.recordName, error);
    }
    emit(sent);
    emitStateUpdate();
  }
  // Thrown after the last batch, so one refused record does not keep the others from being sent.
  if (!failures.empty()) throw CloudError::partialFailure(std::move(failures));
}

void CloudSyncEngine::cancelOperations() {
  std::vector<CancellationToken> tokens;
  {
    MutexLock lock(mutex_);
    // A snapshot: operations that start after this point are neither cancelled nor waited for.
    tokens = running_;
  }
  for (const CancellationToken& token : tokens) token.cancel();
  MutexLock lock(mutex_);
  // Waiting releases the mutex, which the ending operations need to take their tokens out of the
  // list. Called from a delegate, this would wait for the very operation that is calling it.
  operationsEnded_.wait(lock, [this, &tokens]() PELLARY_REQUIRES(mutex_) {
    return std::none_of(tokens.begin(), tokens.end(), [this](const CancellationToken& t) PELLARY_REQUIRES(mutex_) {
      return std::find(running_.begin(), running_.end(), t) != running_.end();
    });
  });
}

}  // namespace pellary
