#pragma once

#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/foundation/cancellation.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/thread_annotations.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/cloud_record.h"
#include "core/sync/sync_cloud_transport.h"
#include "core/sync/sync_engine.h"
#include "core/sync/sync_local_repository.h"
#include "core/sync/sync_model.h"
#include "core/sync/sync_status_hub.h"

namespace pellary {

// Keeps the local changes that still have to reach the cloud and runs sync
// passes one at a time, only when asked: each pass seals the pending changes,
// exchanges them through the transport for the cloud's changes, merges those
// into the local store with the conflict rule and forgets what it sent. A
// status goes out before and after every pass.
//
// The loop runs on a worker thread of its own; every synchronize() or
// rebuild() caller waits on the same future of it, and a call that arrives
// while a pass runs asks for exactly one more pass. The lock guards state
// only and is never held across a call to the repository, cipher or
// transport, so enqueue(), status(), more synchronize() calls and stop() all
// run while a pass waits. A pass therefore works on a snapshot of the
// pending changes and forgets a change only when its revision did not move
// meanwhile.
class PELLARY_CORE_EXPORT TabrelSyncCoordinator final : public SyncEngine {
 public:
  static constexpr std::string_view interruptedMessage = "Synchronization interrupted. Sync will try again shortly.";

  // What the status says after a pass that left out records it could not
  // read (tampered with, or of a kind this computer does not know).
  static std::string unreadableRecordsMessage(std::size_t count);

  TabrelSyncCoordinator(std::shared_ptr<SyncLocalRepository> repository, std::shared_ptr<SyncCloudTransport> transport,
                        CloudPayloadCipher cipher, SyncSelectionPolicy policy,
                        SyncConflictResolver conflictResolver = {}, Clock now = Date::now);
  // Stops a coordinator still running (waiting for its pass) first.
  ~TabrelSyncCoordinator() override;
  TabrelSyncCoordinator(const TabrelSyncCoordinator&) = delete;
  TabrelSyncCoordinator& operator=(const TabrelSyncCoordinator&) = delete;

  // Throws the transport's error when it cannot start; then nothing changes.
  void start() override;
  void stop() override;
  void enqueue(const SyncChange& change) override;
  void enqueueEverything() override;
  // Throws TabrelSyncError::notStarted when not running, or the error that
  // ended the loop it waited for (published as a status too).
  void synchronize() override;
  void rebuild() override;
  SyncStatusStream status() override;

  // Each change not yet sent, with the revision it was last recorded at.
  std::unordered_map<SyncChange, std::uint64_t> pendingChanges() const;
  // The last revision handed out.
  std::uint64_t changeRevision() const;

  // This computer's clock, set off from the sync server's by that many
  // seconds (positive: ahead), in plain words.
  static std::string clockMessage(double secondsAhead);
  // How far apart two clocks may be before it is said, and before a time
  // past the server's now is held back to it.
  static constexpr double clockTolerance = 60;

  // Said once when the server does not let this login compact.
  static constexpr std::string_view compactionRefusedMessage =
      "The sync server does not let this login compact the tabrel: deleted entries stay there, sealed, in older "
      "revisions until an administrator compacts it.";

  // A busy server, and when sync asks it again.
  static std::string busyServerMessage(std::optional<double> retryAfterSeconds);
  // The text the status shows for an error that ended a pass.
  static std::string statusMessage(const std::exception& error);
  // Our own cancellation, or the cloud's "operation cancelled".
  static bool isCancellation(const std::exception& error);

 private:
  // A clip's version as the sync server holds it, in sealed form, or its
  // deletion.
  struct CloudVersion {
    Date modifiedAt;
    std::int64_t useCount = 0;
    bool deleted = false;
    static CloudVersion deletion() { return {Date{}, 0, true}; }
    bool operator==(const CloudVersion&) const = default;
  };

  // Times as far as the sync server's clock lets them be checked: a
  // received change dated past the server's now counts as made now, and a
  // time of this computer's past it (its clock runs ahead) is moved back by
  // how far ahead it runs. Without the server's time, times stay as they are.
  struct TrustedTime {
    Date now;
    std::optional<double> serverAhead;  // the server's clock less this computer's
    Date received(Date time) const;
    Date local(Date time) const;
  };
  TrustedTime trustedTime() const;

  // Where the version memory keeps the settings record's: the nil
  // identity, which no clip has.
  static inline const Uuid settingsVersionKey{};

  // One run of the synchronisation loop, as its callers wait on it.
  struct LoopTask {
    std::shared_future<void> done;
    CancellationToken cancellation;
  };

  void requestPass(bool rebuild);
  void runSynchronizationLoop(const CancellationToken& cancellation);
  void rebuildPendingChanges();
  // Every clip (and the settings) waits to be sent; with `withDeletions`,
  // every deletion whose tombstone is kept too.
  void queueEverything(bool withDeletions = false);
  void publish(TabrelSyncState state, std::int64_t estimatedCloudBytes, std::optional<std::string> message);
  void recordPendingChange(const SyncChange& change) PELLARY_REQUIRES(mutex_);
  void rememberCloudVersion(const Uuid& uuid, CloudVersion version) PELLARY_REQUIRES(mutex_);
  // Writes what the pass learnt of the server to the repository.
  void saveCloudVersions();

  // The pass (tabrel_sync_coordinator_pass.cpp).
  // True when the pass kept a deletion against an older copy the server
  // sent again: its tombstone should go up at once, not a period later.
  bool performPass(const CancellationToken& cancellation);
  // Leaves out clips whose version the server holds already; `sent` gets
  // the versions of the clips sealed, `deleted` the deletions.
  std::vector<EncryptedCloudRecord> makeOutgoingRecords(std::vector<SyncChange> changes,
                                                        std::vector<std::pair<Uuid, CloudVersion>>& sent,
                                                        std::unordered_set<Uuid>& deleted, const TrustedTime& trusted);
  // Returns the names of the records that could not be read.
  std::unordered_set<std::string> applyIncoming(std::vector<EncryptedCloudRecord> records,
                                                const std::unordered_set<Uuid>& deletedThisPass);
  void applyIncomingClip(ClipPayload remote, const std::unordered_set<Uuid>& deletedThisPass,
                         const TrustedTime& trusted);
  void repairDamagedRecord(const EncryptedCloudRecord& record);
  void mergeDuplicates(ClipPayload local, ClipPayload remote, const TrustedTime& trusted);

  const std::shared_ptr<SyncLocalRepository> repository_;
  const std::shared_ptr<SyncCloudTransport> transport_;
  const CloudPayloadCipher cipher_;
  const SyncSelectionPolicy policy_;
  const SyncConflictResolver conflictResolver_;
  const Clock now_;
  SyncStatusHub statusHub_;

  mutable Mutex mutex_;  // state lock
  std::unordered_map<SyncChange, std::uint64_t> pendingChanges_ PELLARY_GUARDED_BY(mutex_);
  std::uint64_t changeRevision_ PELLARY_GUARDED_BY(mutex_) = 0;
  std::optional<LoopTask> synchronizationTask_ PELLARY_GUARDED_BY(mutex_);
  bool synchronizationRequested_ PELLARY_GUARDED_BY(mutex_) = false;
  bool rebuildRequested_ PELLARY_GUARDED_BY(mutex_) = false;
  std::optional<Date> lastSyncAt_ PELLARY_GUARDED_BY(mutex_);
  std::optional<std::int64_t> cloudCount_ PELLARY_GUARDED_BY(mutex_);
  // What this computer last sent or received of each clip: a change that
  // only brings a clip back to that version is sync's own write, not one
  // to send again. Read from the repository at the first start, written
  // back after each pass (the changed ones wait in unsavedVersions_), and
  // forgotten whenever everything is sent again.
  std::unordered_map<Uuid, CloudVersion> cloudVersions_ PELLARY_GUARDED_BY(mutex_);
  std::unordered_set<Uuid> unsavedVersions_ PELLARY_GUARDED_BY(mutex_);
  bool versionsLoaded_ PELLARY_GUARDED_BY(mutex_) = false;
  bool running_ PELLARY_GUARDED_BY(mutex_) = false;
  // The refused compaction was told.
  bool compactionRefusalTold_ PELLARY_GUARDED_BY(mutex_) = false;
  // A pass kept a deletion against a copy the server sent again.
  bool deletionKeptAgainstServer_ PELLARY_GUARDED_BY(mutex_) = false;
  // The thread of the last loop; joined when the next loop starts (it has
  // ended by then) or when the coordinator goes.
  std::thread worker_ PELLARY_GUARDED_BY(mutex_);
  // The outcome of the last loop, kept until the next one starts. The error
  // a loop ends with is one object that all its callers catch; held here, it
  // is let go only after them (libstdc++ counts its references where
  // ThreadSanitizer cannot see).
  std::shared_future<void> lastLoop_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
