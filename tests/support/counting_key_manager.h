/*
 * Counts the requests made to a key manager and answers them from values fixed at construction, so
 * a test can check how often keys were asked for. Cloud key derivations and status queries each
 * have a counter, the remaining operations share a third, and calls() adds them up. Restoring or
 * rotating the key only counts: the key held here stays as it was.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/store/keys/crypto_box.h"
#include "core/store/keys/tabrel_key_manager.h"

namespace pellary::testing {

// Hands out the cloud key of a fixed tabrel key, reports a fixed status and
// counts every call.
class CountingKeyManager final : public KeyManaging {
 public:
  explicit CountingKeyManager(Bytes tabrelKey, TabrelKeyStatus status = TabrelKeyStatus::localOnly)
      : tabrelKey_(std::move(tabrelKey)), status_(status) {}

  std::atomic<int> cloudKeyRequests{0};
  std::atomic<int> statusRequests{0};
  std::atomic<int> otherCalls{0};
  // Not atomic, unlike the counters, so set it while no other thread is in deriveKey.
  bool fail = false;  // the cloud key cannot be had

  int calls() const { return cloudKeyRequests + statusRequests + otherCalls; }

  TabrelKey loadOrCreateTabrelKey() override {
    ++otherCalls;
    return TabrelKey(tabrelKey_);
  }
  TabrelKeyStatus tabrelKeyStatus() override {
    ++statusRequests;
    return status_;
  }
  Bytes deriveKey(DerivedKeyPurpose purpose, const std::optional<Bytes>&) override {
    if (purpose != DerivedKeyPurpose::cloud) throw std::logic_error("only the cloud key is asked for");
    // Counted before the fail check, so a failed request still shows up; a request for another
    // purpose has already thrown and is not counted.
    ++cloudKeyRequests;
    if (fail) throw std::runtime_error("keyring unavailable");
    return OpenSslCryptoBox().deriveKey(tabrelKey_, {}, bytesFromString("cloud"), 32);
  }
  std::vector<std::string> generateRecoveryPhrase() override {
    ++otherCalls;
    return {};
  }
  bool verifyRecoveryPhrase(const std::vector<std::string>&, const std::vector<std::int64_t>&) override {
    ++otherCalls;
    return false;
  }
  void restoreTabrelKey(const std::vector<std::string>&) override { ++otherCalls; }
  void rotateTabrelKey() override { ++otherCalls; }

 private:
  Bytes tabrelKey_;
  TabrelKeyStatus status_;
};

}  // namespace pellary::testing
