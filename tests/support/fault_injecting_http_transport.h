#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/foundation/mutex.h"
#include "core/sync/cloud/http_transport.h"

namespace pellary::testing {

// The fault hook of the HTTP layer: passes requests to the real transport
// except the next one that matches an armed fault, which instead answers
// with the fault's HTTP status or fails as the fault's transport failure
// (the request never reaches the server). Each fault fires once.
class FaultInjectingHttpTransport final : public HttpTransport {
 public:
  using Fault = std::variant<long, HttpFailure>;

  explicit FaultInjectingHttpTransport(std::shared_ptr<HttpTransport> inner) : inner_(std::move(inner)) {}

  // Fails the next request with this method whose URL holds `urlPart`.
  void failNext(std::string method, std::string urlPart, Fault fault) {
    MutexLock lock(mutex_);
    armed_.push_back({std::move(method), std::move(urlPart), fault});
  }
  // Runs before every request reaches the server (to stall it, to count it).
  void setObserver(std::function<void(const HttpRequest&)> observer) {
    MutexLock lock(mutex_);
    observer_ = std::move(observer);
  }
  int firedCount() {
    MutexLock lock(mutex_);
    return fired_;
  }

  HttpResponse perform(const HttpRequest& request, const CancellationToken& cancellation) override {
    std::optional<Fault> fault;
    std::function<void(const HttpRequest&)> observer;
    {
      MutexLock lock(mutex_);
      observer = observer_;
      for (auto it = armed_.begin(); it != armed_.end(); ++it) {
        if (it->method == request.method && request.url.find(it->urlPart) != std::string::npos) {
          fault = it->fault;
          armed_.erase(it);
          ++fired_;
          break;
        }
      }
    }
    if (observer) observer(request);
    if (!fault) return inner_->perform(request, cancellation);
    if (const long* status = std::get_if<long>(&*fault)) return HttpResponse{*status, "{\"error\":\"injected\"}"};
    throw HttpTransportError(std::get<HttpFailure>(*fault), "injected failure");
  }

 private:
  struct Armed {
    std::string method;
    std::string urlPart;
    Fault fault;
  };
  std::shared_ptr<HttpTransport> inner_;
  Mutex mutex_;
  std::vector<Armed> armed_ PELLARY_GUARDED_BY(mutex_);
  std::function<void(const HttpRequest&)> observer_ PELLARY_GUARDED_BY(mutex_);
  int fired_ PELLARY_GUARDED_BY(mutex_) = 0;
};

}  // namespace pellary::testing
