#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/foundation/cancellation.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/thread_annotations.h"
#include "core/sync/cloud/cloud_database.h"
#include "core/sync/cloud/cloud_error.h"
#include "core/sync/cloud/cloud_record.h"
#include "core/sync/cloud/cloud_sync_engine_state.h"

namespace pellary {

class CloudSyncEngine;

// Which zones an operation covers: all of them, or the listed ones. Here it
// is always the one zone of the tabrel; scopes stay for the delegate's contract.
struct PELLARY_CORE_EXPORT CloudZoneScope {
  std::optional<std::vector<std::string>> zoneNames;  // none: all zones
  bool contains(const std::string& zoneName) const;
};

struct CloudFetchChangesOptions {
  CloudZoneScope scope;
  // Runs on the fetch's thread after each page was handed to the delegate
  // and the position moved past it, so that the owner can take the page in
  // before the next one comes; what it throws ends the fetch.
  std::function<void()> afterPage{};
  // Changes to revisions the owner holds already (ones it has just written)
  // are left out, without their documents being read.
  CloudDatabase::KnownRevision isKnownRevision{};
};
struct CloudSendChangesOptions {
  CloudZoneScope scope;
};
// The contexts only carry the options back to the delegate (its contract).
struct CloudFetchChangesContext {
  CloudFetchChangesOptions options;
};
struct CloudSendChangesContext {
  CloudSendChangesOptions options;
};

// Events the engine hands its delegate.
struct CloudStateUpdateEvent {
  CloudSyncEngineState stateSerialization;
};
enum class CloudAccountChangeType { signIn, signOut, switchAccounts };
struct CloudAccountChangeEvent {
  CloudAccountChangeType changeType;
  // The delegate acts on the change type alone; the identities are the contract's.
  std::optional<CloudAccountIdentity> previousAccount;
  std::optional<CloudAccountIdentity> currentAccount;
};
struct CloudFetchedRecordZoneChangesEvent {
  std::vector<CloudRecord> modifications;
  // Not acted on: deleted clips travel as tombstone records; kept for the contract.
  std::vector<CloudRecordDeletion> deletions;
};
// The zones a send saved: the delegate needs no word of it; kept for the contract.
struct CloudSentDatabaseChangesEvent {
  std::vector<std::string> savedZones;
};
struct CloudSentRecordZoneChangesEvent {
  std::vector<CloudRecord> savedRecords;
  std::vector<std::pair<CloudRecord, CloudError>> failedRecordSaves;
  std::vector<CloudRecordID> deletedRecordIDs;  // this system never deletes; kept for the delegate's contract
  std::vector<std::pair<CloudRecordID, CloudError>> failedRecordDeletes;  // likewise
};
using CloudSyncEvent = std::variant<CloudStateUpdateEvent, CloudAccountChangeEvent, CloudFetchedRecordZoneChangesEvent,
                                    CloudSentDatabaseChangesEvent, CloudSentRecordZoneChangesEvent>;

using CloudRecordProvider = std::function<std::optional<CloudRecord>(const CloudRecordID&)>;

// The records one send uploads, built from pending saves.
struct PELLARY_CORE_EXPORT CloudRecordZoneChangeBatch {
  static constexpr std::size_t defaultMaximumRecords = 100;

  std::vector<CloudRecord> recordsToSave;
  // Every pending save the batch took, those the provider gave no record for
  // included: they all leave the pending set when the batch is sent.
  std::vector<CloudRecordID> attemptedRecordIDs;

  // Asks the provider for each pending save in order until the batch holds
  // `maximumRecords` records. None when nothing is pending.
  static std::optional<CloudRecordZoneChangeBatch> make(const std::vector<CloudRecordID>& pendingSaves,
                                                        const CloudRecordProvider& recordProvider,
                                                        std::size_t maximumRecords = defaultMaximumRecords);
};

// The owner of an engine answers these. The engine calls them on the thread
// of the fetch or send that is running (state updates and account changes
// may come with any operation) and holds no lock of its own meanwhile, so a
// delegate may call back into the engine.
class PELLARY_CORE_EXPORT CloudSyncEngineDelegate {
 public:
  virtual ~CloudSyncEngineDelegate() = default;
  virtual void handleEvent(const CloudSyncEvent& event, CloudSyncEngine& engine) = 0;
  virtual std::optional<CloudRecordZoneChangeBatch> nextRecordZoneChangeBatch(const CloudSendChangesContext& context,
                                                                              CloudSyncEngine& engine) = 0;
  virtual CloudFetchChangesOptions nextFetchChangesOptions(const CloudFetchChangesContext& context,
                                                           CloudSyncEngine& engine) = 0;
};

struct CloudSyncEngineConfiguration {
  std::shared_ptr<CloudDatabase> database;
  std::optional<CloudSyncEngineState> stateSerialization;
  // Held weakly: the delegate usually owns the engine.
  std::weak_ptr<CloudSyncEngineDelegate> delegate;
  // Only manual syncing exists: nothing happens unless fetchChanges or
  // sendChanges is called.
  bool automaticallySync = false;
  // Nothing subscribes to the server's changes; kept for the contract.
  std::string subscriptionID;
  int fetchPageLimit = 100;
  // One fetch reads at most this many pages, for at most this long; the
  // position reached is kept and the next fetch goes on from there. A feed
  // that never ends thus cannot hold a fetch, nor fill memory.
  int maximumFetchPages = 1000;
  std::chrono::milliseconds fetchTimeBudget{std::chrono::minutes(5)};
  // A batch's saves go to the server together (as few requests as its
  // limits allow); without, each is a round trip of its own.
  bool batchedSaves = true;
  // How many single saves may be under way at once when not batched.
  int concurrentSaves = 1;
};

// Keeps the pending saves and change tokens, and fetches and sends through
// its delegate. Thread-safe; fetchChanges and sendChanges block until done.
class PELLARY_CORE_EXPORT CloudSyncEngine {
 public:
  explicit CloudSyncEngine(CloudSyncEngineConfiguration configuration);
  CloudSyncEngine(const CloudSyncEngine&) = delete;
  CloudSyncEngine& operator=(const CloudSyncEngine&) = delete;

  CloudSyncEngineState state() const;
  void addPendingZoneSaves(const std::vector<std::string>& zoneNames);
  void addPendingRecordSaves(const std::vector<CloudRecordID>& recordIDs);
  void removePendingRecordSaves(const std::vector<CloudRecordID>& recordIDs);
  // Moves where the next fetch reads from, e.g. back to a position whose
  // changes the owner has not yet taken in.
  void setChangeTokens(std::map<std::string, CloudChangeToken> changeTokens);

  // Reads every zone in scope (as the delegate narrows it) from its token,
  // handing each page to the delegate and then advancing the token, up to
  // the configured bounds. Throws
  // CloudError: 9 without an account, 26/28 for a missing or re-created
  // zone, 20 when cancelled, the network codes.
  void fetchChanges(const CloudFetchChangesOptions& options = {});
  // Saves the pending zones, then the delegate's batches until it has none.
  // Every attempted save leaves the pending set; the sent event tells which
  // were saved and which failed. When any failed, ends with a partial
  // failure (2) holding exactly those records' errors by record name.
  // Failures of the whole call (network, login, cancellation) throw at once,
  // after the records saved so far have been reported.
  void sendChanges(const CloudSendChangesOptions& options = {});
  // Ends the running fetches and sends with code 20 and waits until they
  // have returned. Must not be called from the delegate.
  void cancelOperations();

 private:
  class Operation;
  void checkAccount(const CancellationToken& cancellation);
  void emit(const CloudSyncEvent& event);
  void emitStateUpdate();
  std::shared_ptr<CloudSyncEngineDelegate> delegate() const;

  CloudSyncEngineConfiguration configuration_;
  mutable Mutex mutex_;  // state lock
  std::condition_variable_any operationsEnded_;
  CloudSyncEngineState state_ PELLARY_GUARDED_BY(mutex_);
  std::vector<CancellationToken> running_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
