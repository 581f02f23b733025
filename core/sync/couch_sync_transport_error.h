#pragma once

#include <stdexcept>
#include <string>

#include "core/foundation/export.h"

namespace pellary {

// The errors of the sync transport's own making. The message is the English
// text the user sees (also its translation key); it never names the record.
class PELLARY_CORE_EXPORT CouchSyncTransportError : public std::runtime_error {
 public:
  enum class Code { malformedRecord, notStarted, conflictingChanges, accountUnavailable, tabrelErased };

  // A record of the zone that is not one of ours, or lacks a required value.
  static CouchSyncTransportError malformedRecord(std::string recordName);
  static CouchSyncTransportError notStarted();
  static CouchSyncTransportError conflictingChanges();
  static CouchSyncTransportError accountUnavailable();
  // Another computer erased the tabrel this one synchronised with, on
  // purpose: nothing is sent or fetched until this computer is linked again.
  static CouchSyncTransportError tabrelErased();

  Code code() const { return code_; }
  // Only for malformedRecord; empty otherwise.
  const std::string& recordName() const { return recordName_; }

  static const char* description(Code code);

  friend bool operator==(const CouchSyncTransportError& a, const CouchSyncTransportError& b) {
    return a.code_ == b.code_ && a.recordName_ == b.recordName_;
  }

 private:
  CouchSyncTransportError(Code code, std::string recordName);

  Code code_;
  std::string recordName_;
};

}  // namespace pellary
