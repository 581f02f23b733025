#include "core/sync/cloud/http_transport.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "core/foundation/bytes.h"

namespace pellary {

namespace {

// libcurl is loaded by the first request, not linked: with the TLS, LDAP,
// Kerberos and SSH libraries it links and their start-up work, it holds
// megabytes that a computer that never syncs would carry for nothing.
constexpr const char* curlLibraryName = "libcurl.so.4";

struct CurlLibrary {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) init = nullptr;
  decltype(&::curl_easy_cleanup) cleanup = nullptr;
  decltype(&::curl_easy_reset) reset = nullptr;
  decltype(&::curl_easy_setopt) setopt = nullptr;
  decltype(&::curl_easy_getinfo) getinfo = nullptr;
  decltype(&::curl_easy_perform) perform = nullptr;
  decltype(&::curl_easy_strerror) strerror = nullptr;
  decltype(&::curl_slist_append) slistAppend = nullptr;
  decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&::curl_getdate) getdate = nullptr;
  std::string failure;  // why it could not be loaded
};

template <typename Function>
void bindSymbol(void* handle, const char* name, Function& function, std::string& failure) {
  function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (!function && failure.empty()) failure = std::string(curlLibraryName) + " lacks " + name;
}

CurlLibrary loadCurl() {
  CurlLibrary curl;
  // Never closed: its global state lives as long as the program.
  void* handle = ::dlopen(curlLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    curl.failure = error ? error : curlLibraryName;
    return curl;
  }
  bindSymbol(handle, "curl_global_init", curl.globalInit, curl.failure);
  bindSymbol(handle, "curl_easy_init", curl.init, curl.failure);
  bindSymbol(handle, "curl_easy_cleanup", curl.cleanup, curl.failure);
  bindSymbol(handle, "curl_easy_reset", curl.reset, curl.failure);
  bindSymbol(handle, "curl_easy_setopt", curl.setopt, curl.failure);
  bindSymbol(handle, "curl_easy_getinfo", curl.getinfo, curl.failure);
  bindSymbol(handle, "curl_easy_perform", curl.perform, curl.failure);
  bindSymbol(handle, "curl_easy_strerror", curl.strerror, curl.failure);
  bindSymbol(handle, "curl_slist_append", curl.slistAppend, curl.failure);
  bindSymbol(handle, "curl_slist_free_all", curl.slistFreeAll, curl.failure);
  bindSymbol(handle, "curl_getdate", curl.getdate, curl.failure);
  if (curl.failure.empty() && curl.globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    curl.failure = "libcurl could not be initialised";
  }
  return curl;
}

// The loaded library, never destroyed, as the library is never closed;
// throws when it cannot be loaded.
const CurlLibrary& curlLibrary() {
  static const CurlLibrary& curl = *new CurlLibrary(loadCurl());
  if (!curl.failure.empty()) {
    throw HttpTransportError(HttpFailure::other, "the HTTP library could not be loaded (" + curl.failure + ")");
  }
  return curl;
}

// Where an answer's body goes: memory or the request's file, never past
// the request's limit.
struct ResponseSink {
  const CurlLibrary* library = nullptr;
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  std::string* body = nullptr;
  std::uint64_t received = 0;
  bool started = false;
  bool tooLarge = false;
  int fd = -1;
  bool created = false;
  int fileError = 0;

  bool wantsFile() const {
    long status = 0;
    library->getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return request->bodyFile && status >= 200 && status < 300;
  }

  bool openFile() {
    fd = ::open(request->bodyFile->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) fileError = errno;
    created = fd >= 0;
    return created;
  }

  bool writeFile(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fileError = n < 0 ? errno : EIO;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Closes the file; keeps it only when the whole answer is in it.
  void finish(bool keep) {
    if (fd >= 0 && ::close(fd) != 0 && fileError == 0) fileError = errno;
    fd = -1;
    if (created && (!keep || fileError != 0)) ::unlink(request->bodyFile->c_str());
  }
};

// Up to this size an answer held in memory grows by doubling.
constexpr std::uint64_t doubledAnswerBytes = 1u << 20;

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<ResponseSink*>(target);
  const std::size_t n = size * count;
  const std::uint64_t limit = sink->request->maximumResponseBytes;
  if (!sink->started) {
    sink->started = true;
    // An announced length over the limit is refused before its first byte is kept.
    curl_off_t announced = -1;
    if (sink->library->getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0 && static_cast<std::uint64_t>(announced) > limit) {
      sink->tooLarge = true;
      return 0;
    }
    if (sink->wantsFile() && !sink->openFile()) return 0;
  }
  if (n > limit - sink->received) {
    sink->tooLarge = true;
    return 0;
  }
  sink->received += n;
  if (sink->fd >= 0) return sink->writeFile(data, n) ? n : 0;
  // Grown by doubling while small; past that the rest of the limit is taken
  // at once (up to a page of changes' limit, for the larger limits of
  // assets), since each doubling held the old block beside the new one and
  // a large answer of unsaid length cost twice the limit. Pages of the
  // block not yet written take no memory.
  std::string& body = *sink->body;
  try {
    if (body.capacity() - body.size() < n) {
      const std::uint64_t doubled = std::max<std::uint64_t>(body.capacity() * 2, body.size() + n);
      const std::uint64_t taken =
          doubled <= doubledAnswerBytes ? doubled : std::max(doubled, defaultMaximumResponseBytes);
      body.reserve(static_cast<std::size_t>(std::min(taken, limit)));
    }
    body.append(data, n);
  } catch (const std::exception&) {
    // No exception may cross the library's frames: the answer is refused.
    sink->tooLarge = true;
    return 0;
  }
  return n;
}

int checkCancelled(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const CancellationToken*>(token)->isCancelled() ? 1 : 0;
}

HttpFailure failureFor(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return HttpFailure::connectionRefused;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpFailure::hostNotFound;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpFailure::timedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return HttpFailure::connectionReset;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpFailure::cancelled;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
      return HttpFailure::certificateRejected;
    default:
      return HttpFailure::other;
  }
}

// The two answer headers the sync layers read. A header of an earlier
// answer in the same transfer (an interim status) is forgotten at the next
// status line.
struct ResponseHeaders {
  std::optional<Date> date;
  std::optional<std::string> retryAfter;
};

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

bool startsWithName(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  return true;
}

std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* target) {
  auto* headers = static_cast<ResponseHeaders*>(target);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    *headers = {};
  } else if (startsWithName(line, "date")) {
    headers->date = httpDate(trimmed(line.substr(5)));
  } else if (startsWithName(line, "retry-after")) {
    headers->retryAfter = trimmed(line.substr(12));
  }
  return n;
}

struct HeaderList {
  const CurlLibrary& curl;
  curl_slist* list = nullptr;
  ~HeaderList() { curl.slistFreeAll(list); }
  void add(const std::string& header) { list = curl.slistAppend(list, header.c_str()); }
};

}  // namespace

std::optional<Date> httpDate(const std::string& text) {
  const time_t seconds = curlLibrary().getdate(text.c_str(), nullptr);
  if (seconds < 0) return std::nullopt;
  return Date::fromSecondsSince1970(static_cast<double>(seconds));
}

std::optional<double> httpRetryAfterSeconds(const std::string& text, std::optional<Date> answeredAt) {
  if (text.empty()) return std::nullopt;
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (text.size() > 9) return std::nullopt;
    return std::stod(text);
  }
  const std::optional<Date> at = httpDate(text);
  if (!at) return std::nullopt;
  return std::max(0.0, *at - answeredAt.value_or(Date::now()));
}

HttpTransportError::HttpTransportError(HttpFailure failure, const std::string& detail)
    : std::runtime_error(detail), failure_(failure) {}

CurlHttpTransport::CurlHttpTransport(CurlHttpTransportOptions options) : options_(options) {}

CurlHttpTransport::~CurlHttpTransport() {
  MutexLock lock(mutex_);
  // Handles exist only once the library was loaded.
  if (idleHandles_.empty()) return;
  const CurlLibrary& library = curlLibrary();
  for (void* handle : idleHandles_) library.cleanup(static_cast<CURL*>(handle));
}

void* CurlHttpTransport::takeHandle() {
  {
    MutexLock lock(mutex_);
    if (!idleHandles_.empty()) {
      void* handle = idleHandles_.back();
      idleHandles_.pop_back();
      return handle;
    }
  }
  CURL* handle = curlLibrary().init();
  if (handle == nullptr) throw HttpTransportError(HttpFailure::other, "the HTTP library could not start a transfer");
  return handle;
}

void CurlHttpTransport::returnHandle(void* handle) {
  MutexLock lock(mutex_);
  idleHandles_.push_back(handle);
}

HttpResponse CurlHttpTransport::perform(const HttpRequest& request, const CancellationToken& cancellation) {
  if (cancellation.isCancelled()) throw HttpTransportError(HttpFailure::cancelled, "the request was cancelled");
  const CurlLibrary& library = curlLibrary();
  CURL* curl = static_cast<CURL*>(takeHandle());
  library.reset(curl);
  HttpResponse response;
  HeaderList headers{library};
  headers.add("Accept: application/json");
  if (!request.body.empty()) headers.add("Content-Type: " + request.contentType);
  // A request body is sent at once, not after a "100 Continue".
  headers.add("Expect:");

  library.setopt(curl, CURLOPT_URL, request.url.c_str());
  library.setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  library.setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  library.setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  library.setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  library.setopt(curl, CURLOPT_NOSIGNAL, 1L);
  library.setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connectTimeout.count()));
  library.setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  library.setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.idleTimeout.count()));
  library.setopt(
      curl, CURLOPT_TIMEOUT_MS,
      static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(options_.totalTimeout).count()));
  library.setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") library.setopt(curl, CURLOPT_HTTPGET, 1L);
  if (!request.body.empty() || request.method == "PUT" || request.method == "POST") {
    library.setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    library.setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  library.setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  if (request.auth) {
    library.setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    library.setopt(curl, CURLOPT_USERNAME, request.auth->user.c_str());
    library.setopt(curl, CURLOPT_PASSWORD, request.auth->password.c_str());
  }
  ResponseSink sink;
  sink.library = &library;
  sink.curl = curl;
  sink.request = &request;
  sink.body = &response.body;
  ResponseHeaders answerHeaders;
  library.setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
  library.setopt(curl, CURLOPT_HEADERDATA, &answerHeaders);
  library.setopt(curl, CURLOPT_WRITEFUNCTION, receiveBody);
  library.setopt(curl, CURLOPT_WRITEDATA, &sink);
  library.setopt(curl, CURLOPT_NOPROGRESS, 0L);
  library.setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancelled);
  library.setopt(curl, CURLOPT_XFERINFODATA, &cancellation);

  CURLcode code = library.perform(curl);
  if (code == CURLE_OK) {
    library.getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    response.date = answerHeaders.date;
    if (answerHeaders.retryAfter) {
      response.retryAfterSeconds = httpRetryAfterSeconds(*answerHeaders.retryAfter, answerHeaders.date);
    }
    // An empty answer never reached the sink, yet its file is expected.
    if (!sink.started && sink.wantsFile()) sink.openFile();
  }
  sink.finish(code == CURLE_OK && sink.fd >= 0);
  // The handle keeps no credential for the next request.
  library.setopt(curl, CURLOPT_USERNAME, nullptr);
  library.setopt(curl, CURLOPT_PASSWORD, nullptr);
  returnHandle(curl);
  if (sink.tooLarge) {
    throw HttpTransportError(HttpFailure::responseTooLarge, "the server's answer is longer than the " +
                                                                std::to_string(request.maximumResponseBytes) +
                                                                " bytes allowed for it");
  }
  if (sink.fileError != 0) {
    throw HttpTransportError(HttpFailure::other, std::string("the server's answer could not be written to its file (") +
                                                     std::strerror(sink.fileError) + ")");
  }
  if (code != CURLE_OK) {
    throw HttpTransportError(failureFor(code), std::string("no answer from the server (") + library.strerror(code) +
                                                   ", code " + std::to_string(static_cast<int>(code)) + ")");
  }
  return response;
}

}  // namespace pellary
