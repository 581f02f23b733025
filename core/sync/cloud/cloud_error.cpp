/*
 * Builds the errors that the cloud layer throws. The constructor turns a code and a detail into
 * the text of what(), and each factory starts from it and then fills the one extra field its kind
 * of error carries. A separate mapping turns an HTTP status into one of the same codes.
 */
#include "core/sync/cloud/cloud_error.h"

#include <utility>

namespace pellary {

namespace {

std::string message(int code, const std::string& detail) {
  std::string text = "cloud error " + std::to_string(code);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

}  // namespace

// The map starts out empty rather than null, because itemErrors() dereferences the pointer
// whatever the code is.
CloudError::CloudError(int code, const std::string& detail)
    : std::runtime_error(message(code, detail)),
      code_(code),
      itemErrors_(std::make_shared<const std::map<std::string, CloudError>>()) {}

CloudError CloudError::partialFailure(std::map<std::string, CloudError> itemErrors) {
  // The count goes into the text before the next statement moves the map away; three failures read
  // "cloud error 2: 3 record(s) failed to save".
  CloudError error(cloud_error_code::partialFailure, std::to_string(itemErrors.size()) + " record(s) failed to save");
  error.itemErrors_ = std::make_shared<const std::map<std::string, CloudError>>(std::move(itemErrors));
  return error;
}

CloudError CloudError::serverRecordChanged(std::shared_ptr<const CloudRecord> serverRecord) {
  CloudError error(cloud_error_code::serverRecordChanged, "the server holds a newer revision of the record");
  error.serverRecord_ = std::move(serverRecord);
  return error;
}

CloudError CloudError::serviceUnavailable(const std::string& detail, std::optional<double> retryAfterSeconds) {
  CloudError error(cloud_error_code::serviceUnavailable, detail);
  error.retryAfterSeconds_ = retryAfterSeconds;
  return error;
}

int CloudError::codeForHttpStatus(long status) {
  switch (status) {
    case 401:
    case 403:
      return cloud_error_code::notAuthenticated;
    case 409:
      return cloud_error_code::serverRecordChanged;
    case 413:
    case 507:
      return cloud_error_code::quotaExceeded;
    case 503:
      return cloud_error_code::serviceUnavailable;
    default:
      return cloud_error_code::internalError;
  }
}

}  // namespace pellary
