#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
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
#include "core/foundation/json.h"
#include "core/foundation/mutex.h"
#include "core/foundation/thread_annotations.h"
#include "core/sync/cloud/cloud_credentials.h"
#include "core/sync/cloud/cloud_error.h"
#include "core/sync/cloud/cloud_record.h"
#include "core/sync/cloud/cloud_server_url.h"
#include "core/sync/cloud/http_transport.h"

namespace pellary {

enum class CloudAccountStatus {
  available,  // the server answers and accepts the stored login
  noAccount,  // no login stored, or the server refuses it
};

// Who the account is: a change of either part is another account.
struct CloudAccountIdentity {
  std::string serverUUID;
  std::string user;
  bool operator==(const CloudAccountIdentity&) const = default;
};

struct CloudAccount {
  CloudAccountStatus status = CloudAccountStatus::noAccount;
  std::optional<CloudAccountIdentity> identity;  // when available
};

// Where a zone's change feed was read up to. The incarnation is the zone's
// marker when the token was made, so a zone deleted and made again in the
// meantime is told apart from the same zone. The writer is this computer's
// name in the marker and writeCount how many of its rounds of writes the
// server had counted: a server that counts fewer went back to an older
// copy. Both are empty for a database that keeps no such count.
struct CloudChangeToken {
  std::string incarnation;
  std::string lastSequence;
  std::string writer{};
  std::uint64_t writeCount = 0;
  bool operator==(const CloudChangeToken&) const = default;
};

struct CloudRecordDeletion {
  CloudRecordID recordID;
  std::string recordType;  // empty when the server no longer says
};

// One page of a zone's changes.
struct CloudZoneChanges {
  std::vector<CloudRecord> modifications;
  // Documents on the feed that are no record of ours.
  std::vector<std::pair<CloudRecordID, CloudError>> failures;
  std::vector<CloudRecordDeletion> deletions;
  bool moreComing = false;
  CloudChangeToken nextToken;
};

// What the server keeps of an incarnation of a zone that was erased on
// purpose: the proof the erasing computer left (null when none).
struct CloudZoneErasure {
  std::string incarnation;
  Json proof;
};

// A saved record (with its new change tag) or why that record was refused.
using CloudSaveResult = std::variant<CloudRecord, CloudError>;

// The cloud database as the sync engine uses it. Every call blocks, is
// thread-safe, ends early with code 20 when its token is cancelled, and
// throws CloudError for failures of the whole call.
class PELLARY_CORE_EXPORT CloudDatabase {
 public:
  virtual ~CloudDatabase() = default;

  virtual CloudAccount account(const CancellationToken& cancellation) = 0;
  // The zones that exist (at most the configured one).
  virtual std::vector<std::string> allRecordZones(const CancellationToken& cancellation) = 0;
  // Creates the zone when it is missing; an existing zone is kept as it is.
  virtual void saveZone(const std::string& zoneName, const CancellationToken& cancellation) = 0;
  // Deletes the zone with every record; an absent zone is no error.
  virtual void deleteZone(const std::string& zoneName, const CancellationToken& cancellation) = 0;
  // Up to `limit` changes after the token (none: from the beginning). A
  // missing zone fails with code 26; a token of an earlier incarnation of
  // the zone fails with code 28; a position the server cannot go on from
  // (one it made up, one of another server) fails with code 21.
  virtual CloudZoneChanges fetchZoneChanges(const std::string& zoneName, const std::optional<CloudChangeToken>& since,
                                            int limit, const CancellationToken& cancellation) = 0;
  // Says whether this computer holds that revision of the record already
  // (one it has just written).
  using KnownRevision = std::function<bool(const CloudRecordID& recordID, const std::string& revision)>;
  // As above, but a change to a revision `isKnown` names is left out, where
  // the server allows without its document being read.
  virtual CloudZoneChanges fetchZoneChanges(const std::string& zoneName, const std::optional<CloudChangeToken>& since,
                                            int limit, const KnownRevision& isKnown,
                                            const CancellationToken& cancellation) {
    CloudZoneChanges changes = fetchZoneChanges(zoneName, since, limit, cancellation);
    std::erase_if(changes.modifications, [&isKnown](const CloudRecord& record) {
      return record.changeTag && isKnown(record.recordID, *record.changeTag);
    });
    return changes;
  }
  // Saves one record if the server's copy still has the record's change tag
  // (none: only if there is no copy). A refused record is a result, not a
  // throw: a stale tag gives code 14 carrying the server's current copy.
  virtual CloudSaveResult saveRecord(const CloudRecord& record, const CancellationToken& cancellation) = 0;
  // Saves each record as saveRecord does, in as few requests as the server
  // allows. Slot i answers record i; a slot stays empty for a record never
  // tried because a failure of the whole call (put in `failure`) or a
  // cancellation stopped the saves.
  virtual std::vector<std::optional<CloudSaveResult>> saveRecords(const std::vector<CloudRecord>& records,
                                                                  const CancellationToken& cancellation,
                                                                  std::exception_ptr& failure);
  // Removes the asset files of fetched records that are still kept.
  virtual void removeCachedAssets() {}
  // The record of that name as the server holds it now; none when there is
  // none (or this database cannot say).
  virtual std::optional<CloudRecord> fetchRecord(const std::string& zoneName, const std::string& recordName,
                                                 const CancellationToken& cancellation) {
    (void)zoneName;
    (void)recordName;
    (void)cancellation;
    return std::nullopt;
  }
  // Asks the server to drop the bodies of records' replaced revisions, where
  // the account may: a login that may not throws code 9; refused otherwise
  // or not offered, nothing happens.
  virtual void compactZone(const std::string& zoneName, const CancellationToken& cancellation) {
    (void)zoneName;
    (void)cancellation;
  }
  // Leaves a mark on the server, outside the zone, that the zone as it is
  // now (its incarnation) is being erased on purpose, carrying what
  // `proofFor` makes for that incarnation; made before the zone is deleted,
  // so no computer ever finds the zone gone without it. Nothing when the
  // zone does not exist.
  virtual void markZoneErased(const std::string& zoneName,
                              const std::function<Json(const std::string& incarnation)>& proofFor,
                              const CancellationToken& cancellation) {
    (void)zoneName;
    (void)proofFor;
    (void)cancellation;
  }
  // The marks the server holds of erased incarnations of the zone (a page
  // of them at most); none when it keeps none or may not be asked.
  virtual std::vector<CloudZoneErasure> zoneErasures(const std::string& zoneName,
                                                     const CancellationToken& cancellation) {
    (void)zoneName;
    (void)cancellation;
    return {};
  }
  // The server's time now, as its last answer said (the answer's Date and
  // the time since); none before it said any.
  virtual std::optional<Date> serverTime() const { return std::nullopt; }
  // The zone's incarnation now; none when the zone does not exist.
  virtual std::optional<std::string> zoneIncarnation(const std::string& zoneName,
                                                     const CancellationToken& cancellation) {
    (void)zoneName;
    (void)cancellation;
    return std::nullopt;
  }
};

struct CouchCloudDatabaseConfiguration {
  CloudServerURL server;
  // The database that holds the zone's records (the zone's name).
  std::string zoneName = "tabrel";
  // A private (0700) folder for the assets of fetched records.
  std::filesystem::path assetCacheDirectory;
  // Saves sent in one request: at most this many documents, and no more
  // bytes than this unless a single document is larger.
  int maximumDocumentsPerRequest = 100;
  std::size_t maximumRequestBytes = 8u << 20;
  // The largest asset accepted; each one is also held to the size its
  // document announces.
  std::uint64_t maximumAssetBytes = 1ull << 30;
  // A busy server (503) that asks to be left alone for no longer than this
  // is asked again after the time it gave, up to `busyRetries` times; a
  // longer wait fails the call, saying how long the server asked for.
  std::chrono::seconds longestBusyWait{30};
  int busyRetries = 3;
};

// The cloud database over a CouchDB-protocol server: the zone is a database
// plus a local marker document holding its incarnation id and, for each
// computer that wrote to it, a count of its rounds of writes, raised after
// each round; a record is a
// document with typed values and its asset as the one attachment, a change
// tag is the document's revision and the change feed is `_changes`. The
// login comes from the credential store and goes only into the requests'
// Authorization header.
class PELLARY_CORE_EXPORT CouchCloudDatabase final : public CloudDatabase {
 public:
  CouchCloudDatabase(CouchCloudDatabaseConfiguration configuration, std::shared_ptr<CloudCredentialStoring> credentials,
                     std::shared_ptr<HttpTransport> http);

  const CouchCloudDatabaseConfiguration& configuration() const { return configuration_; }

  CloudAccount account(const CancellationToken& cancellation) override;
  std::vector<std::string> allRecordZones(const CancellationToken& cancellation) override;
  void saveZone(const std::string& zoneName, const CancellationToken& cancellation) override;
  void deleteZone(const std::string& zoneName, const CancellationToken& cancellation) override;
  CloudZoneChanges fetchZoneChanges(const std::string& zoneName, const std::optional<CloudChangeToken>& since,
                                    int limit, const CancellationToken& cancellation) override;
  // Reads the page without documents, then only those of unknown revisions.
  CloudZoneChanges fetchZoneChanges(const std::string& zoneName, const std::optional<CloudChangeToken>& since,
                                    int limit, const KnownRevision& isKnown,
                                    const CancellationToken& cancellation) override;
  CloudSaveResult saveRecord(const CloudRecord& record, const CancellationToken& cancellation) override;
  std::vector<std::optional<CloudSaveResult>> saveRecords(const std::vector<CloudRecord>& records,
                                                          const CancellationToken& cancellation,
                                                          std::exception_ptr& failure) override;
  void removeCachedAssets() override;
  // `_compact`: CouchDB lets database admins only; it runs on the server
  // after the answer.
  void compactZone(const std::string& zoneName, const CancellationToken& cancellation) override;
  // A document that is no record of ours counts as none.
  std::optional<CloudRecord> fetchRecord(const std::string& zoneName, const std::string& recordName,
                                         const CancellationToken& cancellation) override;
  // The mark is a document named after the incarnation in the database
  // "<zone>-erased", which holds nothing else and nothing secret.
  void markZoneErased(const std::string& zoneName, const std::function<Json(const std::string& incarnation)>& proofFor,
                      const CancellationToken& cancellation) override;
  std::vector<CloudZoneErasure> zoneErasures(const std::string& zoneName,
                                             const CancellationToken& cancellation) override;
  std::optional<std::string> zoneIncarnation(const std::string& zoneName,
                                             const CancellationToken& cancellation) override;
  std::optional<Date> serverTime() const override;

 private:
  std::optional<HttpBasicAuth> login(bool reload);
  HttpResponse send(const std::string& method, const std::string& path, const CancellationToken& cancellation,
                    std::string body = {});
  HttpResponse send(HttpRequest request, const CancellationToken& cancellation);
  // `entries` gets how many entries the feed's answer held, documents that
  // are no records included.
  CloudZoneChanges readChangesPage(const std::string& zoneName, const std::optional<CloudChangeToken>& since, int limit,
                                   bool withDocuments, const std::string& incarnation,
                                   const CancellationToken& cancellation, std::size_t& entries,
                                   const KnownRevision* isKnown = nullptr);
  CloudZoneChanges fetchChanges(const std::string& zoneName, const std::optional<CloudChangeToken>& since, int limit,
                                const KnownRevision* isKnown, const CancellationToken& cancellation);
  // The current documents of the named records, into `changes`; one too
  // large for an answer is a failure of its own.
  void readDocuments(const std::string& zoneName, const std::vector<CloudRecordID>& recordIDs,
                     CloudZoneChanges& changes, const CancellationToken& cancellation);
  // The number the zone's own sequence starts with; none when it says none.
  std::optional<std::uint64_t> updateSequence(const std::string& zoneName, const CancellationToken& cancellation);
  // The document a save sends, or why the record cannot be sent.
  std::variant<std::string, CloudError> documentFor(const CloudRecord& record);
  void saveDocuments(const std::vector<std::pair<std::size_t, std::string>>& documents,
                     const std::vector<CloudRecord>& records, std::vector<std::optional<CloudSaveResult>>& results,
                     const CancellationToken& cancellation);
  CloudError conflictWithServerCopy(const std::string& zoneName, const std::string& name,
                                    const CancellationToken& cancellation);
  void downloadAsset(const std::string& zoneName, const std::string& name, const std::string& revision,
                     std::uint64_t length, const std::filesystem::path& file, const CancellationToken& cancellation);
  // The zone's marker document as the server holds it; none when missing.
  struct Marker {
    std::string incarnation;
    std::map<std::string, std::uint64_t> writeCounts;
    Json document;
  };
  // What this computer counts of its own writes to one incarnation.
  struct WriteCount {
    std::string incarnation;
    std::string writer;
    std::uint64_t count = 0;
    bool owed = false;  // saves were made that the marker does not count yet
  };
  std::optional<Marker> readMarker(const std::string& zoneName, const CancellationToken& cancellation);
  std::optional<std::string> readIncarnation(const std::string& zoneName, const CancellationToken& cancellation);
  // This computer's count for the marker's incarnation, taking in the one a
  // token brings; throws userDeletedZone (after giving the zone a new
  // incarnation) when the marker counts fewer writes than were made.
  WriteCount checkWriteCounts(const std::string& zoneName, const Marker& marker,
                              const std::optional<CloudChangeToken>& since, const CancellationToken& cancellation);
  // Counts a round of saves in the marker, when one is owed.
  void countWrites(const std::string& zoneName, const CancellationToken& cancellation);
  void noteSaves();
  // The zone went back to an older state: a new incarnation makes every
  // computer start it over and send everything again.
  [[noreturn]] void renewIncarnation(const std::string& zoneName, Marker marker, const std::string& why,
                                     const CancellationToken& cancellation);
  CloudRecord recordFromDocument(const std::string& zoneName, const Json& document,
                                 const CancellationToken& cancellation);
  void checkZone(const std::string& zoneName) const;

  CouchCloudDatabaseConfiguration configuration_;
  std::shared_ptr<CloudCredentialStoring> credentials_;
  std::shared_ptr<HttpTransport> http_;
  mutable Mutex mutex_;  // state lock
  std::optional<HttpBasicAuth> cachedLogin_ PELLARY_GUARDED_BY(mutex_);
  std::optional<WriteCount> writeCount_ PELLARY_GUARDED_BY(mutex_);
  // The Date of the last answer that had one, and when it came.
  std::optional<std::pair<Date, std::chrono::steady_clock::time_point>> lastServerDate_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
