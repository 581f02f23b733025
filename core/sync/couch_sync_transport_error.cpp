#include "core/sync/couch_sync_transport_error.h"

#include <utility>

namespace pellary {

CouchSyncTransportError::CouchSyncTransportError(Code code, std::string recordName)
    : std::runtime_error(description(code)), code_(code), recordName_(std::move(recordName)) {}

CouchSyncTransportError CouchSyncTransportError::malformedRecord(std::string recordName) {
  return CouchSyncTransportError(Code::malformedRecord, std::move(recordName));
}

CouchSyncTransportError CouchSyncTransportError::notStarted() {
  return CouchSyncTransportError(Code::notStarted, {});
}

CouchSyncTransportError CouchSyncTransportError::conflictingChanges() {
  return CouchSyncTransportError(Code::conflictingChanges, {});
}

CouchSyncTransportError CouchSyncTransportError::accountUnavailable() {
  return CouchSyncTransportError(Code::accountUnavailable, {});
}

const char* CouchSyncTransportError::description(Code code) {
  switch (code) {
    case Code::malformedRecord:
      return "An encrypted record on the sync server could not be read.";
    case Code::notStarted:
      return "Synchronization with the sync server has not started yet.";
    case Code::conflictingChanges:
      return "Sync server changes are still being reconciled. Sync will try again shortly.";
    case Code::accountUnavailable:
      return "Sign in to the sync server and try the tabrel check again.";
  }
  return "";
}

}  // namespace pellary
