/*
 * Each factory pairs one code with a record name, and the private constructor derives the what()
 * text from the code alone.
 */
#include "core/sync/cloudkit_sync_transport_error.h"

#include <utility>

namespace pellary {

// The base is built before code_, so the text is looked up from the parameter through a static
// function.
CloudKitSyncTransportError::CloudKitSyncTransportError(Code code, std::string recordName)
    : std::runtime_error(description(code)), code_(code), recordName_(std::move(recordName)) {}

CloudKitSyncTransportError CloudKitSyncTransportError::malformedRecord(std::string recordName) {
  return CloudKitSyncTransportError(Code::malformedRecord, std::move(recordName));
}

CloudKitSyncTransportError CloudKitSyncTransportError::notStarted() {
  // With the name empty, two of these errors compare equal.
  return CloudKitSyncTransportError(Code::notStarted, {});
}

CloudKitSyncTransportError CloudKitSyncTransportError::conflictingChanges() {
  return CloudKitSyncTransportError(Code::conflictingChanges, {});
}

CloudKitSyncTransportError CloudKitSyncTransportError::accountUnavailable() {
  return CloudKitSyncTransportError(Code::accountUnavailable, {});
}

// Returns string literals, so the pointer stays valid for the whole program.
const char* CloudKitSyncTransportError::description(Code code) {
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
  // Reached only by a value outside the enumerators; never null, which std::runtime_error could
  // not take.
  return "";
}

}  // namespace pellary
