// core/sync/cloud: the cloud database the sync transport talks to: a
// CouchDB-protocol server reached over HTTP(S), its records, conditional
// saves, change feed and assets, the credentials kept in the Secret Service,
// and the sync engine that queues pending saves and fetches and sends through
// a delegate. This header holds the one error every cloud call throws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/foundation/export.h"

namespace pellary {

struct CloudRecord;

// The codes the sync layers read, numbered as the platform's cloud errors are.
namespace cloud_error_code {
constexpr int internalError = 1;
constexpr int partialFailure = 2;        // some records failed; see itemErrors()
constexpr int networkUnavailable = 3;    // connection refused, host not found
constexpr int networkFailure = 4;        // time-out, connection reset
constexpr int notAuthenticated = 9;      // 401 or 403
constexpr int serverRecordChanged = 14;  // 409: stale or missing revision; see serverRecord()
constexpr int serverRejectedRequest = 15;
constexpr int operationCancelled = 20;
constexpr int changeTokenExpired = 21;  // the server cannot go on from the token's position
constexpr int batchRequestFailed = 22;
constexpr int quotaExceeded = 25;  // 413 or 507
constexpr int zoneNotFound = 26;
constexpr int limitExceeded = 27;       // an answer longer than this client accepts
constexpr int userDeletedZone = 28;     // the zone was deleted (and maybe re-created) since the token
constexpr int serviceUnavailable = 36;  // 503
}  // namespace cloud_error_code

// One error for the whole cloud layer. Its message names the code and the
// failing step (and an HTTP status where there was one), never a credential,
// a record's values or a URL with secrets.
class PELLARY_CORE_EXPORT CloudError : public std::runtime_error {
 public:
  CloudError(int code, const std::string& detail);

  int code() const { return code_; }
  // For a partial failure: the error of each failed record, by record name.
  const std::map<std::string, CloudError>& itemErrors() const { return *itemErrors_; }
  // For a server-record-changed error: the server's current copy, when it exists.
  const std::shared_ptr<const CloudRecord>& serverRecord() const { return serverRecord_; }
  // For a busy server: how long it asked to be left alone, when it said.
  std::optional<double> retryAfterSeconds() const { return retryAfterSeconds_; }

  static CloudError partialFailure(std::map<std::string, CloudError> itemErrors);
  static CloudError serverRecordChanged(std::shared_ptr<const CloudRecord> serverRecord);
  static CloudError serviceUnavailable(const std::string& detail, std::optional<double> retryAfterSeconds);
  // The code an HTTP status stands for; internalError for statuses without one.
  static int codeForHttpStatus(long status);

 private:
  int code_;
  std::shared_ptr<const std::map<std::string, CloudError>> itemErrors_;
  std::shared_ptr<const CloudRecord> serverRecord_;
  std::optional<double> retryAfterSeconds_;
};

inline std::ostream& operator<<(std::ostream& out, const CloudError& error) {
  return out << error.what();
}

}  // namespace pellary
