#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/foundation/cancellation.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/thread_annotations.h"

namespace pellary {

struct HttpBasicAuth {
  std::string user;
  std::string password;
};

// What an answer's body may hold unless a request says otherwise: far more
// than a document or a page of changes, far less than memory.
inline constexpr std::uint64_t defaultMaximumResponseBytes = 32ull << 20;

struct HttpRequest {
  std::string method;  // "GET", "PUT", "POST", "DELETE"
  std::string url;
  std::string body;
  std::string contentType;  // sent when the body is not empty
  std::optional<HttpBasicAuth> auth;
  // A longer answer is refused as soon as it announces or reaches more.
  std::uint64_t maximumResponseBytes = defaultMaximumResponseBytes;
  // A successful (2xx) answer's body is streamed into this file, which must
  // not exist yet (made 0600), instead of being held in memory; on failure
  // the file is removed.
  std::optional<std::filesystem::path> bodyFile{};
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // When the server made the answer (its Date header), and how long a busy
  // server asks to be left alone (its Retry-After, in seconds from the
  // answer); none when the header is missing or unreadable.
  std::optional<Date> date{};
  std::optional<double> retryAfterSeconds{};
};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); none when unreadable.
// Read by the HTTP library, which it loads; throws HttpTransportError when
// that library cannot be loaded.
PELLARY_CORE_EXPORT std::optional<Date> httpDate(const std::string& text);
// A Retry-After value: whole seconds ("120"), or a date counted from when
// the answer was made (now when unknown); none when unreadable.
PELLARY_CORE_EXPORT std::optional<double> httpRetryAfterSeconds(const std::string& text,
                                                                std::optional<Date> answeredAt);

// Why no HTTP answer came back.
enum class HttpFailure {
  connectionRefused,
  hostNotFound,
  timedOut,
  connectionReset,
  cancelled,
  certificateRejected,
  responseTooLarge,  // the body is longer than the request allows
  other,
};

// A request that got no HTTP answer. The message names the failure and the
// library's code, never the URL or a credential.
class PELLARY_CORE_EXPORT HttpTransportError : public std::runtime_error {
 public:
  HttpTransportError(HttpFailure failure, const std::string& detail);
  HttpFailure failure() const { return failure_; }

 private:
  HttpFailure failure_;
};

// Sends one request and waits for the whole answer. Blocking and thread-safe.
class PELLARY_CORE_EXPORT HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Throws HttpTransportError when no answer came (cancelled through the
  // token included); any HTTP status is an answer.
  virtual HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) = 0;
};

struct CurlHttpTransportOptions {
  std::chrono::milliseconds connectTimeout{10000};
  // A transfer that moves no byte for this long has timed out.
  std::chrono::seconds idleTimeout{30};
  // Nor may a whole request last longer, however slowly bytes keep coming:
  // a server that trickles cannot hold a request without end.
  std::chrono::seconds totalTimeout{600};
};

// libcurl: HTTP and HTTPS only, no redirects, certificates and host names
// always verified; idle connections are kept for the next request. The
// library is loaded by the first request, not when a transport is made.
class PELLARY_CORE_EXPORT CurlHttpTransport final : public HttpTransport {
 public:
  explicit CurlHttpTransport(CurlHttpTransportOptions options = {});
  ~CurlHttpTransport() override;
  CurlHttpTransport(const CurlHttpTransport&) = delete;
  CurlHttpTransport& operator=(const CurlHttpTransport&) = delete;

  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override;

 private:
  void* takeHandle();
  void returnHandle(void* handle);

  CurlHttpTransportOptions options_;
  Mutex mutex_;  // state lock
  std::vector<void*> idleHandles_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
