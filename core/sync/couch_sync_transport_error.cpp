/*
 * Builds the sync transport's own exceptions. Each named factory hands a code to the private
 * constructor, which looks up the fixed text for the std::runtime_error base and keeps the code
 * and record name beside it. Callers can tell the kinds apart by code, while what() gives the
 * sentence for the user.
 */
#include "core/sync/couch_sync_transport_error.h"

#include <utility>

namespace pellary {

// The base is initialised before the members, so the text comes from the parameter through a
// static function and not from code_.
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

CouchSyncTransportError CouchSyncTransportError::tabrelErased() {
  return CouchSyncTransportError(Code::tabrelErased, {});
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
    case Code::tabrelErased:
      return "The tabrel on the sync server was erased on another computer, which started a new one with a new "
             "Tabrel Key. This computer stopped syncing and keeps its history. To sync again, turn sync off, then "
             "connect to the new tabrel in Sync settings with its 24-word Tabrel Key; or leave sync off.";
  }
  // Reached only by a value outside the enumerators. It still returns a valid pointer, because
  // std::runtime_error must not be built from null.
  return "";
}

}  // namespace pellary
