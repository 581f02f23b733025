#pragma once

#include <stdexcept>
#include <string>

#include "core/foundation/export.h"

namespace pellary {

// The errors of the sync transport's own making. The message is the English
// text the user sees (also its translation key); it never names the record.
class PELLARY_CORE_EXPORT CloudKitSyncTransportError : public std::runtime_error {
 public:
  enum class Code { malformedRecord, notStarted, conflictingChanges, accountUnavailable };

  // A record of the zone that is not one of ours, or lacks a required value.
  static CloudKitSyncTransportError malformedRecord(std::string recordName);
  static CloudKitSyncTransportError notStarted();
  static CloudKitSyncTransportError conflictingChanges();
  static CloudKitSyncTransportError accountUnavailable();

  Code code() const { return code_; }
  // Only for malformedRecord; empty otherwise.
  const std::string& recordName() const { return recordName_; }

  static const char* description(Code code);

  friend bool operator==(const CloudKitSyncTransportError& a, const CloudKitSyncTransportError& b) {
    return a.code_ == b.code_ && a.recordName_ == b.recordName_;
  }

 private:
  CloudKitSyncTransportError(Code code, std::string recordName);

  Code code_;
  std::string recordName_;
};

}  // namespace pellary
