// The transport's answers to its engines: events, upload batches and fetch
// options. None of them can fail towards the engine; what goes wrong inside
// is absorbed here.
#include <utility>

#include "core/store/keys/crypto_authentication_failure.h"
#include "core/sync/couch_sync_transport.h"

namespace pellary {

namespace {

namespace code = cloud_error_code;

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

bool CouchSyncTransport::opensUnderThisKey(const EncryptedCloudRecord& record) const {
  if (!configuration_.cipher) return true;
  try {
    configuration_.cipher->validate(record);
  } catch (const CryptoAuthenticationFailure&) {
    return false;
  } catch (const JsonDecodingError&) {
    return false;
  } catch (const CloudPayloadCipherError&) {
    return false;
  } catch (const std::exception&) {
    // No key to be had, say: nothing is known against the copy.
  }
  return true;
}

void CouchSyncTransport::handleEvent(const CloudSyncEvent& event, CloudSyncEngine& engine) {
  std::visit(Overloaded{
                 [this](const CloudStateUpdateEvent& e) { handleStateUpdate(e); },
                 [this](const CloudAccountChangeEvent& e) { handleAccountChange(e); },
                 [this](const CloudFetchedRecordZoneChangesEvent& e) { handleFetched(e); },
                 [this, &engine](const CloudSentRecordZoneChangesEvent& e) { handleSent(e, engine); },
                 // The zone was saved; nothing here waits for that.
                 [](const CloudSentDatabaseChangesEvent&) {},
             },
             event);
}

void CouchSyncTransport::handleStateUpdate(const CloudStateUpdateEvent& event) {
  std::optional<Bytes> state = encodedState(event.stateSerialization);
  if (!state) return;
  try {
    stateStore_->writeState(*state);
  } catch (const std::exception&) {
    // The next state update writes it again.
  }
}

void CouchSyncTransport::handleAccountChange(const CloudAccountChangeEvent& event) {
  if (event.changeType == CloudAccountChangeType::signIn) return;
  // Another account's (or no account's) progress means nothing now.
  {
    MutexLock lock(engineLock_);
    acknowledgedTokens_.clear();
    unacknowledgedTokens_.reset();
  }
  try {
    stateStore_->writeState(std::nullopt);
  } catch (const std::exception&) {
  }
  buffer_->reset();
}

void CouchSyncTransport::handleFetched(const CloudFetchedRecordZoneChangesEvent& event) {
  buffer_->storeSystemFields(event.modifications);
  std::vector<EncryptedCloudRecord> decoded;
  decoded.reserve(event.modifications.size());
  for (const CloudRecord& record : event.modifications) {
    try {
      // The assets are read in: their downloaded files are no longer needed.
      decoded.push_back(takeRecord(record));
    } catch (const std::exception&) {
      // Not a record of ours, or its asset is unreadable: left out and reported.
      buffer_->noteUnreadable(record.recordID);
    }
  }
  // Deletions are not reported: deleted clips travel as tombstone records.
  buffer_->appendIncoming(decoded);
}

void CouchSyncTransport::handleSent(const CloudSentRecordZoneChangesEvent& event, CloudSyncEngine& engine) {
  buffer_->storeSystemFields(event.savedRecords);
  std::vector<CloudRecordID> requeue;
  for (const auto& [record, error] : event.failedRecordSaves) {
    if (error.code() == code::batchRequestFailed) {
      // The record was fine; it shared a batch with a failure.
      requeue.push_back(record.recordID);
    } else if (error.code() == code::serverRecordChanged) {
      const std::shared_ptr<const CloudRecord>& server = error.serverRecord();
      if (!server) continue;
      std::optional<EncryptedCloudRecord> decoded;
      try {
        decoded = takeRecord(*server);
      } catch (const std::exception&) {
        continue;
      }
      if (buffer_->resolveConflict(*server, *decoded, opensUnderThisKey(*decoded))) {
        requeue.push_back(server->recordID);
      }
    }
  }
  if (!requeue.empty()) engine.addPendingRecordSaves(requeue);
  std::vector<CloudRecordID> done;
  done.reserve(event.savedRecords.size() + event.deletedRecordIDs.size());
  for (const CloudRecord& record : event.savedRecords) done.push_back(record.recordID);
  // Always empty (nothing deletes a record), as the contract allows.
  done.insert(done.end(), event.deletedRecordIDs.begin(), event.deletedRecordIDs.end());
  buffer_->forget(done);
}

std::optional<CloudRecordZoneChangeBatch> CouchSyncTransport::nextRecordZoneChangeBatch(
    const CloudSendChangesContext& context, CloudSyncEngine& engine) {
  std::vector<CloudRecordID> pending;
  for (const CloudRecordID& id : engine.state().pendingRecordSaves) {
    if (context.options.scope.contains(id.zoneName)) pending.push_back(id);
  }
  std::weak_ptr<CouchSyncTransport> weak = weak_from_this();
  return CloudRecordZoneChangeBatch::make(pending, [weak](const CloudRecordID& id) -> std::optional<CloudRecord> {
    std::shared_ptr<CouchSyncTransport> transport = weak.lock();
    if (!transport) return std::nullopt;
    std::optional<EncryptedCloudRecord> record = transport->buffer_->outgoingRecord(id);
    if (!record) return std::nullopt;
    try {
      return transport->makeRecord(*record, id);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  });
}

CloudFetchChangesOptions CouchSyncTransport::nextFetchChangesOptions(const CloudFetchChangesContext&,
                                                                     CloudSyncEngine&) {
  return CloudFetchChangesOptions{CloudZoneScope{std::vector<std::string>{configuration_.zoneName}}};
}

}  // namespace pellary
