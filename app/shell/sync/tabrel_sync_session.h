#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime/dispatch_queue.h"
#include "core/foundation/date.h"
#include "core/foundation/defaults_store.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "core/store/database/database_clip_store.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/sync/cloud_record.h"
#include "core/sync/database_sync_repository.h"
#include "core/sync/sync_engine.h"

namespace pellary::app {

// What the sync session reads of the local store and tells it. Every call
// may block on the store and throw its errors.
class SyncSessionRepository {
 public:
  virtual ~SyncSessionRepository() = default;
  virtual std::vector<Uuid> deletedClipUUIDs() = 0;
  // Clips modified at or after the time, oldest change first.
  virtual std::vector<ClipVersion> clipVersionsModifiedSince(Date since) = 0;
  virtual bool containsClip(const Uuid& uuid) = 0;
  virtual void markSettingsChanged(std::vector<std::string> safePatternAllowlist, Date modifiedAt) = 0;
};

// The session's view of the sync repository and the store under it.
class DatabaseSyncSessionRepository final : public SyncSessionRepository {
 public:
  DatabaseSyncSessionRepository(std::shared_ptr<DatabaseSyncRepository> repository,
                                std::shared_ptr<DatabaseClipStore> store);
  std::vector<Uuid> deletedClipUUIDs() override;
  std::vector<ClipVersion> clipVersionsModifiedSince(Date since) override;
  bool containsClip(const Uuid& uuid) override;
  void markSettingsChanged(std::vector<std::string> safePatternAllowlist, Date modifiedAt) override;

 private:
  const std::shared_ptr<DatabaseSyncRepository> repository_;
  const std::shared_ptr<DatabaseClipStore> store_;
};

// Drives the sync coordinator while sync is on: hands it the local changes
// (upserts for clips whose modification time it has not handed over yet,
// deletions for new tombstones, the settings when they change) and asks for
// a pass after them and every minute. The first start on a computer sends
// every clip; after that a start sends what changed since the watermark,
// the time up to which a successful pass is known to have taken every local
// change, less a minute for changes written a little after their time.
//
// Operations run one at a time, in order, on the session's own worker and
// report to their completion (on that worker). stop() does not queue: it
// stops the coordinator at once, which ends a pass under way, and then waits
// for the worker. A stopped session stays stopped; the owner builds a new one.
class TabrelSyncSession {
 public:
  using Completion = std::function<void(std::exception_ptr)>;

  // A missing key reads as false; false makes the next start send every clip.
  static constexpr const char* bootstrapKey = "pellary.cloud-sync-bootstrap.v1";
  // Seconds since 1970, as a number.
  static constexpr const char* watermarkKey = "pellary.sync.local-watermark.v1";
  // How far before the watermark a diff looks again.
  static constexpr double watermarkOverlap = 60;
  static constexpr std::chrono::milliseconds standardPeriod{60'000};

  struct Options {
    Clock now = Date::now;
    std::chrono::milliseconds period = standardPeriod;
  };

  TabrelSyncSession(std::shared_ptr<SyncEngine> coordinator, std::shared_ptr<SyncSessionRepository> repository,
                    std::shared_ptr<DefaultsStore> defaults, Options options);
  TabrelSyncSession(std::shared_ptr<SyncEngine> coordinator, std::shared_ptr<SyncSessionRepository> repository,
                    std::shared_ptr<DefaultsStore> defaults)
      : TabrelSyncSession(std::move(coordinator), std::move(repository), std::move(defaults), Options{}) {}
  // Stops first.
  ~TabrelSyncSession();
  TabrelSyncSession(const TabrelSyncSession&) = delete;
  TabrelSyncSession& operator=(const TabrelSyncSession&) = delete;

  const std::shared_ptr<SyncEngine>& coordinator() const { return coordinator_; }

  // Starts the coordinator, hands it the first changes, starts the periodic
  // passes and runs a pass. `forceBootstrap` sends every clip whatever the
  // flag says. A second start does nothing.
  void start(bool forceBootstrap, Completion done = {});
  // Something in the store changed: hands over what the last diff had not
  // seen and runs a pass when there was anything. Nothing before start.
  void enqueueLocalChanges(Completion done = {});
  // A synchronised setting changed: the settings go with the next pass,
  // which runs at once. Nothing before start.
  void markSettingsChanged(std::vector<std::string> safePatternAllowlist, Completion done = {});
  // Sends everything again; fails with TabrelSyncError::notStarted unless started.
  void rebuild(Completion done = {});
  // Idempotent; never fails.
  void stop();

  bool isStarted() const;

  // Accepts a record that opens under this computer's key; for one sealed
  // under another key it calls `onRecoveryRequired` and throws
  // CloudTabrelLinkError::recoveryRequired; other failures pass unchanged.
  static void validateIncomingRecord(const EncryptedCloudRecord& record, std::shared_ptr<KeyManaging> keyManager,
                                     const std::function<void(const EncryptedCloudRecord&)>& onRecoveryRequired);
  // The same for records of one tabrel: accepted as soon as one opens. Only
  // when none does is the key taken for another one (with the first record
  // that failed to authenticate); one damaged record among readable ones is
  // no reason to ask for the recovery phrase.
  static void validateIncomingRecords(const std::vector<EncryptedCloudRecord>& records,
                                      std::shared_ptr<KeyManaging> keyManager,
                                      const std::function<void(const EncryptedCloudRecord&)>& onRecoveryRequired);

 private:
  // Runs `operation` on the worker unless the session was stopped.
  void submit(std::function<void()> operation, Completion done, bool requiresStart);
  void performStart(bool forceBootstrap);
  // Hands over versions and tombstones not seen yet; whether anything went.
  bool enqueueChangedVersions();
  bool enqueueNewTombstones(bool sendEveryTombstone);
  // A pass, unless one may not run now (see erased_ and quietUntil_).
  void synchronize();
  void rebuildNow();
  // What a failed pass means for the passes after it.
  void noteFailure(std::exception_ptr failure);
  void periodicPass();
  void succeeded(std::optional<Date> coveredUntil);
  std::optional<Date> watermark() const;
  bool stopping() const;

  const std::shared_ptr<SyncEngine> coordinator_;
  const std::shared_ptr<SyncSessionRepository> repository_;
  const std::shared_ptr<DefaultsStore> defaults_;
  const Options options_;

  // Worker-only state: the worker runs one operation at a time.
  std::map<Uuid, Date> knownVersions_;
  std::set<Uuid> knownDeletedUUIDs_;
  // Up to when the versions handed over reach: the newest modification time
  // handed over, never beyond the time of the read.
  std::optional<Date> handedOverUntil_;
  std::unique_ptr<DispatchTimer> periodicTimer_;
  // The tabrel was erased on another computer: no pass runs again (periodic,
  // or for local changes) until the user acts, with a rebuild or by turning
  // sync off or linking anew, which builds another session.
  bool erased_ = false;
  // A busy server asked not to be asked again before then.
  std::optional<Date> quietUntil_;

  mutable Mutex mutex_;
  bool started_ PELLARY_GUARDED_BY(mutex_) = false;
  bool stopping_ PELLARY_GUARDED_BY(mutex_) = false;

  // Declared last: destroyed first, once nothing queued may run any more.
  std::unique_ptr<ThreadDispatchQueue> worker_;
};

}  // namespace pellary::app
