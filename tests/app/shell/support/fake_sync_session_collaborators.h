/*
 * Plays both sides of a sync session, the engine it drives and the store it reads, so that a test
 * can script failures and check what the session asked for. The engine keeps one ordered log of
 * its calls, and a pass may succeed, fail or block inside the engine. The repository holds clips
 * and tombstones in memory and remembers the cutoff of each read for modified clips. Each class
 * guards its own state with its own mutex, since the session may call from another thread than the
 * test.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/sync/tabrel_sync_session.h"
#include "core/foundation/mutex.h"
#include "core/sync/sync_engine.h"
#include "core/sync/sync_status_hub.h"

namespace pellary::testing {

// A sync engine that writes every call into a log ("start", "upsert <UUID>",
// "delete <UUID>", "settings", "synchronize", "rebuild", "stop"), can fail
// a start or a pass, and can hold the next pass until released or stopped.
class FakeSyncEngine final : public SyncEngine {
 public:
  void start() override {
    MutexLock lock(mutex_);
    log_.push_back("start");
    // A failed start is logged but does not set running_, so passes on a fresh engine then throw
    // notStarted.
    if (failStart_) throw std::runtime_error("the transport could not start");
    running_ = true;
  }
  void stop() override {
    {
      MutexLock lock(mutex_);
      log_.push_back("stop");
      // Clearing running_ is also what ends a held pass, so the notify below must follow it.
      running_ = false;
    }
    changed_.notify_all();
  }
  // Logs the change whether or not the engine runs. The settings case leaves the UUID alone, as
  // only the clip cases use one.
  void enqueue(const SyncChange& change) override {
    MutexLock lock(mutex_);
    switch (change.kind()) {
      case SyncChange::Kind::upsert:
        log_.push_back("upsert " + change.uuid()->text());
        break;
      case SyncChange::Kind::deleteClip:
        log_.push_back("delete " + change.uuid()->text());
        break;
      case SyncChange::Kind::settings:
        log_.push_back("settings");
        break;
    }
  }
  void enqueueEverything() override {
    MutexLock lock(mutex_);
    log_.push_back("everything");
  }
  void synchronize() override { pass("synchronize"); }
  void rebuild() override { pass("rebuild"); }
  // Subscribes to the fake's own hub; no method here publishes a status to it.
  SyncStatusStream status() override { return hub_.subscribe(); }

  void failStart() {
    MutexLock lock(mutex_);
    // Stays set: each later start() fails too.
    failStart_ = true;
  }
  void failPasses(bool failing) {
    MutexLock lock(mutex_);
    failPasses_ = failing;
  }
  // Every later pass fails with this error, until cleared with null.
  void failPassesWith(std::exception_ptr error) {
    MutexLock lock(mutex_);
    passFailure_ = std::move(error);
  }
  void holdNextPass() {
    MutexLock lock(mutex_);
    // Good for one pass, which clears it on entering the hold; the pass after that runs normally.
    holdNext_ = true;
  }
  bool waitUntilHeld() {
    MutexLock lock(mutex_);
    // Returns once a pass is blocked inside the engine, which makes it the point to test what
    // happens during a pass. False after ten seconds.
    return changed_.wait_for(lock, std::chrono::seconds(10), [this]() PELLARY_REQUIRES(mutex_) { return held_; });
  }
  // Waits (as a guard against a hang) until the log holds `count` entries equal to `entry`.
  bool waitFor(const std::string& entry, int count) {
    MutexLock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&]() PELLARY_REQUIRES(mutex_) {
      return std::count(log_.begin(), log_.end(), entry) >= count;
    });
  }
  std::vector<std::string> log() {
    MutexLock lock(mutex_);
    return log_;
  }
  // The log from now on.
  void clearLog() {
    MutexLock lock(mutex_);
    log_.clear();
  }
  int count(const std::string& entry) {
    MutexLock lock(mutex_);
    return static_cast<int>(std::count(log_.begin(), log_.end(), entry));
  }

 private:
  void pass(const char* name) {
    MutexLock lock(mutex_);
    // Logged before the checks, so even a pass refused because the engine is stopped can be
    // counted.
    log_.push_back(name);
    changed_.notify_all();
    if (!running_) throw TabrelSyncError::notStarted();
    if (holdNext_) {
      holdNext_ = false;
      held_ = true;
      changed_.notify_all();
      // Ended by stop() alone, and then the pass throws as cancelled without reaching the failure
      // settings below. The wait gives up the mutex, so calls made meanwhile still get logged.
      changed_.wait(lock, [this]() PELLARY_REQUIRES(mutex_) { return !running_; });
      held_ = false;
      throw std::runtime_error("the pass was cancelled");
    }
    // Checked first, so this plain failure wins over an error given to failPassesWith().
    if (failPasses_) throw std::runtime_error("the pass failed");
    if (passFailure_) std::rethrow_exception(passFailure_);
  }

  SyncStatusHub hub_;
  Mutex mutex_;
  // The _any kind, because std::condition_variable waits only on a std::unique_lock<std::mutex>.
  std::condition_variable_any changed_;
  std::vector<std::string> log_ PELLARY_GUARDED_BY(mutex_);
  bool running_ PELLARY_GUARDED_BY(mutex_) = false;
  bool failStart_ PELLARY_GUARDED_BY(mutex_) = false;
  bool failPasses_ PELLARY_GUARDED_BY(mutex_) = false;
  bool holdNext_ PELLARY_GUARDED_BY(mutex_) = false;
  bool held_ PELLARY_GUARDED_BY(mutex_) = false;
  std::exception_ptr passFailure_ PELLARY_GUARDED_BY(mutex_);
};

// The store as the session reads it: clips with their modification times,
// tombstones, and the settings changes it was told of.
class FakeSessionRepository final : public app::SyncSessionRepository {
 public:
  std::vector<Uuid> deletedClipUUIDs() override {
    MutexLock lock(mutex_);
    if (failTombstones_) throw std::runtime_error("the tombstones could not be read");
    // In the set's UUID order, not the order of deletion.
    return {tombstones_.begin(), tombstones_.end()};
  }
  std::vector<ClipVersion> clipVersionsModifiedSince(Date since) override {
    MutexLock lock(mutex_);
    reads_.push_back(since);
    std::vector<ClipVersion> out;
    for (const auto& [uuid, modifiedAt] : clips_) {
      // The cutoff is inclusive: with clips at 99, 100 and 101 and `since` at 100, those at 100
      // and 101 are returned. They come in UUID order, not by time.
      if (modifiedAt >= since) out.push_back({uuid, modifiedAt});
    }
    return out;
  }
  bool containsClip(const Uuid& uuid) override {
    MutexLock lock(mutex_);
    return clips_.count(uuid) != 0;
  }
  void markSettingsChanged(std::vector<std::string> allowlist, Date modifiedAt) override {
    MutexLock lock(mutex_);
    settingsChanges_.push_back({std::move(allowlist), modifiedAt});
  }

  void put(const Uuid& uuid, double modifiedAt) {
    MutexLock lock(mutex_);
    // A second put for a UUID replaces its time. Tombstones are left alone, so one UUID can be
    // both stored and deleted until pruneTombstone().
    clips_.insert_or_assign(uuid, Date::fromSecondsSince1970(modifiedAt));
  }
  void remove(const Uuid& uuid, bool tombstone) {
    MutexLock lock(mutex_);
    clips_.erase(uuid);
    // Without a tombstone the clip just vanishes, and deletedClipUUIDs() gives no hint of it.
    if (tombstone) tombstones_.insert(uuid);
  }
  void pruneTombstone(const Uuid& uuid) {
    MutexLock lock(mutex_);
    tombstones_.erase(uuid);
  }
  void addTombstone(const Uuid& uuid) {
    MutexLock lock(mutex_);
    tombstones_.insert(uuid);
  }
  void failTombstones(bool failing) {
    MutexLock lock(mutex_);
    failTombstones_ = failing;
  }
  std::vector<std::pair<std::vector<std::string>, Date>> settingsChanges() {
    MutexLock lock(mutex_);
    return settingsChanges_;
  }
  std::vector<Date> reads() {
    MutexLock lock(mutex_);
    return reads_;
  }

 private:
  Mutex mutex_;
  std::map<Uuid, Date> clips_ PELLARY_GUARDED_BY(mutex_);
  std::set<Uuid> tombstones_ PELLARY_GUARDED_BY(mutex_);
  bool failTombstones_ PELLARY_GUARDED_BY(mutex_) = false;
  std::vector<std::pair<std::vector<std::string>, Date>> settingsChanges_ PELLARY_GUARDED_BY(mutex_);
  std::vector<Date> reads_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::testing
