#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/cancellation.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/thread_annotations.h"
#include "core/sync/cloud/cloud_database.h"
#include "core/sync/cloud/cloud_sync_engine.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/couch_sync_transport_error.h"
#include "core/sync/sync_cloud_transport.h"
#include "core/sync/sync_record_buffer.h"
#include "core/sync/sync_state_store.h"

namespace pellary {

// Where sync keeps asset files on their way between the server and the
// store: below the user's cache folder, never beside the data. Each folder
// is made 0700 when first used.
struct PELLARY_CORE_EXPORT SyncCacheFolders {
  std::filesystem::path downloads;
  std::filesystem::path uploads;

  // <cacheDirectory>/Pellary/sync/{downloads,uploads}
  static SyncCacheFolders under(const std::filesystem::path& cacheDirectory);
};

struct CouchSyncTransportConfiguration {
  // The zone (the database on the sync server) that holds the tabrel.
  std::string zoneName = "tabrel";
  // A private folder (made 0700) for the asset files of uploads.
  std::filesystem::path temporaryAssetDirectory;
  // Saves go to the server in batches; without, one request per record,
  // `concurrentSaves` of them at once.
  bool batchedSaves = true;
  int concurrentSaves = 6;
  // Told once, in one line without record contents, when the zone was found
  // deleted or made again and everything is sent anew.
  std::function<void(const std::string&)> notice{};
  // Bounds of one fetch (see CloudSyncEngineConfiguration) and of the key
  // check's search for a readable record.
  int maximumFetchPages = 1000;
  std::chrono::milliseconds fetchTimeBudget{std::chrono::minutes(5)};
  int maximumKeyCheckPages = 20;
  // Sends in one exchange while conflicts keep being merged (another writer
  // changing a record all the time): each later one sends only the merged
  // records again.
  int maximumSends = 10;
  // No exchange lasts longer, whatever the server does: past it, the
  // requests under way are ended and the pass is interrupted.
  std::chrono::milliseconds exchangeDeadline{std::chrono::minutes(15)};
  // This computer's key, to tell the marks that erases leave on the server:
  // only one made under it, for an incarnation of the tabrel that no longer
  // exists, says that this computer's tabrel was erased. Without, no mark
  // is taken for this computer's.
  std::shared_ptr<const CloudPayloadCipher> cipher{};
};

// Moves sealed records between this computer and the tabrel zone of the sync
// server through a sync engine that syncs only when asked: one exchange per
// sync pass (first-record check, fetch, send with re-sends for merged
// conflicts, fetch again). It is its engines' delegate too: fetched
// records and merged conflicts reach the buffer, sent records leave it, and
// the engine's state is kept in the state store, with its fetch position
// moved on only when the caller acknowledges what an exchange returned.
//
// The lock guards the engine slot and the check flag only and is never held
// across a call to the engine, the database or the state store, so a stop()
// or reset() may arrive while an exchange waits; the exchange keeps the
// engine it started with. Owned through a shared pointer (make()), because
// engines and their record providers hold it weakly.
class PELLARY_CORE_EXPORT CouchSyncTransport final : public SyncCloudTransport,
                                                     public CloudSyncEngineDelegate,
                                                     public std::enable_shared_from_this<CouchSyncTransport> {
 public:
  static constexpr const char* zoneName = "tabrel";
  // Handed to the engine, which subscribes to nothing: the contract asks for one.
  static constexpr const char* subscriptionID = "pellary-tabrel-v1";
  static constexpr int firstRecordPageLimit = 50;

  // The key check: throws when none of the records opens under this
  // computer's key (the tabrel was sealed under another one); whatever it
  // throws reaches the caller of exchange() unchanged. A record that fails
  // while others open is no sign of another key: it is left to the caller.
  using IncomingValidator = std::function<void(const std::vector<EncryptedCloudRecord>&)>;

  // No network access.
  static std::shared_ptr<CouchSyncTransport> make(std::shared_ptr<CloudDatabase> database,
                                                  std::shared_ptr<SyncStateStoring> stateStore,
                                                  CouchSyncTransportConfiguration configuration,
                                                  IncomingValidator validateIncoming = {});

  // A stored state that does not decode fails with JsonDecodingError and
  // creates no engine.
  void start() override;
  void stop() override;
  // Every record that came, in the result.
  CloudSyncExchange exchange(const std::vector<EncryptedCloudRecord>& outgoing) override;
  // Each page handed over as it comes; see SyncCloudTransport::Steps.
  CloudSyncExchange exchange(const std::vector<EncryptedCloudRecord>& outgoing, const Steps& steps) override;
  void reset() override;
  std::optional<Date> serverTime() const override { return database_->serverTime(); }
  // Writes the state with the new position; the state store's error is
  // thrown, the position in memory has moved on all the same.
  void acknowledgeIncoming() override;

  // The first record of the zone that this client can read; none when the
  // zone is absent or holds none. Records of a kind this client does not
  // know, or with a value missing, are passed over. Needs no started
  // engine. Cancelling `cancellation` ends a request under way.
  std::optional<EncryptedCloudRecord> firstExistingRecord(const CancellationToken& cancellation = CancellationToken());
  // The few readable records that tell whether this computer's key opens
  // the zone (those without a file first); none when it holds none. One
  // damaged record among them says nothing about the key.
  std::vector<EncryptedCloudRecord> keyCheckRecords(const CancellationToken& cancellation = CancellationToken());
  // Deletes the zone with all its records, then the stored state, the
  // buffer and the cached asset files. First it leaves the mark of the
  // erase, with a proof sealed under the key of the tabrel erased, so that
  // every computer of that tabrel (and no other) stays out of its successor.
  void deleteTabrelZone(const CloudPayloadCipher& tabrelKey);
  // Forgets the stored state, empties the buffer and removes the cached
  // asset files; the server and a running engine are not touched.
  void clearClientState();

  // A refused save that merging may resolve: a server-changed error, or a
  // partial failure of such errors beside failed-batch ones only.
  static bool isConflict(const std::exception& error);

  // The mapping between the records of sync and those of the server.
  CloudRecord makeRecord(const EncryptedCloudRecord& record, const CloudRecordID& recordID);
  EncryptedCloudRecord decodeRecord(const CloudRecord& record) const;

  // The engine's delegate (couch_sync_transport_events.cpp).
  void handleEvent(const CloudSyncEvent& event, CloudSyncEngine& engine) override;
  std::optional<CloudRecordZoneChangeBatch> nextRecordZoneChangeBatch(const CloudSendChangesContext& context,
                                                                      CloudSyncEngine& engine) override;
  CloudFetchChangesOptions nextFetchChangesOptions(const CloudFetchChangesContext& context,
                                                   CloudSyncEngine& engine) override;

  const std::shared_ptr<SyncRecordBuffer>& buffer() const { return buffer_; }
  const std::string& zone() const { return configuration_.zoneName; }

 private:
  CouchSyncTransport(std::shared_ptr<CloudDatabase> database, std::shared_ptr<SyncStateStoring> stateStore,
                     CouchSyncTransportConfiguration configuration, IncomingValidator validateIncoming);

  std::shared_ptr<CloudSyncEngine> makeEngine(std::optional<CloudSyncEngineState> state);
  std::shared_ptr<CloudSyncEngine> currentEngine();
  // The readable records of the zone's first page that holds any.
  std::vector<EncryptedCloudRecord> firstExistingRecords(const CancellationToken& cancellation);
  void validate(const std::vector<EncryptedCloudRecord>& records, const CancellationToken& cancellation);
  // Whether the server holds the mark of an erase of this computer's tabrel.
  bool tabrelWasErased(const CancellationToken& cancellation);
  // The steps of one exchange, in their order (couch_sync_transport.cpp).
  struct ExchangeRun;
  void deliverIncoming(const ExchangeRun& run);
  // Whether the zone's records open under this computer's key; makes the
  // zone when it holds none.
  void checkKey(const ExchangeRun& run);
  // The key check when none was made since the start, then the fetch. A zone
  // found deleted or made again is forgotten and read from its beginning
  // (made when missing); true when that happened.
  bool fetchIncoming(ExchangeRun& run, bool checked);
  // Sends until no conflict is merged any more, then compacts the zone when
  // a deletion took a clip's place; true when this login may not compact.
  bool sendOutgoing(ExchangeRun& run, const std::vector<EncryptedCloudRecord>& outgoing);
  // What the sends merged, then what came meanwhile.
  void fetchSinceSends(ExchangeRun& run);
  // Keeps the engine's position after the exchange until acknowledgeIncoming().
  void holdForAcknowledgement(const std::shared_ptr<CloudSyncEngine>& engine);
  void sendUntilSettled(CloudSyncEngine& engine);
  // Forgets the zone's position, revisions and cached files, in memory and
  // in the stored state.
  void forgetZone(CloudSyncEngine& engine);
  // Removes the asset files of downloads and uploads.
  void removeCachedFiles();
  // Decodes a fetched record, then removes its downloaded asset file.
  EncryptedCloudRecord takeRecord(const CloudRecord& record);
  static void removeAssetFile(const CloudRecord& record);
  // The engine's state with the acknowledged fetch position in place of its own.
  std::optional<Bytes> encodedState(CloudSyncEngineState state);

  // Whether the record opens under this computer's key; true when that
  // cannot be told.
  bool opensUnderThisKey(const EncryptedCloudRecord& record) const;
  void handleStateUpdate(const CloudStateUpdateEvent& event);
  void handleAccountChange(const CloudAccountChangeEvent& event);
  void handleFetched(const CloudFetchedRecordZoneChangesEvent& event);
  void handleSent(const CloudSentRecordZoneChangesEvent& event, CloudSyncEngine& engine);

  const IncomingValidator validateIncoming_;
  const std::shared_ptr<CloudDatabase> database_;
  const CouchSyncTransportConfiguration configuration_;
  const std::shared_ptr<SyncStateStoring> stateStore_;
  const std::shared_ptr<SyncRecordBuffer> buffer_;

  Mutex engineLock_;  // state lock
  std::shared_ptr<CloudSyncEngine> engine_ PELLARY_GUARDED_BY(engineLock_);
  bool tabrelWasChecked_ PELLARY_GUARDED_BY(engineLock_) = false;
  // Ends whatever an exchange waits for outside the engine (the key check,
  // making the zone); made anew by start() and reset(), cancelled by stop().
  CancellationToken cancellation_ PELLARY_GUARDED_BY(engineLock_);
  // The zone's records the key check accepted: fetched records that open
  // none beside these say the key no longer matches.
  std::vector<EncryptedCloudRecord> keyCheckRecords_ PELLARY_GUARDED_BY(engineLock_);
  // Where fetching resumes: the position of the last acknowledged exchange.
  std::map<std::string, CloudChangeToken> acknowledgedTokens_ PELLARY_GUARDED_BY(engineLock_);
  // The position after the last exchange, until it is acknowledged.
  std::optional<std::map<std::string, CloudChangeToken>> unacknowledgedTokens_ PELLARY_GUARDED_BY(engineLock_);
};

}  // namespace pellary
