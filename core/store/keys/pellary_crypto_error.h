#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/foundation/export.h"

namespace pellary {

// The error of the whole key layer. The text of what() names the case and its
// numbers only, never key material or recovery words.
class PELLARY_CORE_EXPORT PellaryCryptoError : public std::runtime_error {
 public:
  enum class Code {
    invalidKeyLength,
    keyringFailure,
    randomGenerationFailed,
    invalidNonce,
    invalidRecoveryPhrase,
    invalidRecoveryVerificationIndices,
    rotationRequiresCoordinator,
  };

  static PellaryCryptoError invalidKeyLength(std::int64_t expected, std::int64_t actual);
  // `detail` explains the status for a reader of the message; it takes no
  // part in equality.
  static PellaryCryptoError keyringFailure(std::int32_t status, std::string_view detail = {});
  static PellaryCryptoError randomGenerationFailed(std::int32_t status);
  static PellaryCryptoError invalidNonce();
  static PellaryCryptoError invalidRecoveryPhrase();
  static PellaryCryptoError invalidRecoveryVerificationIndices();
  static PellaryCryptoError rotationRequiresCoordinator();

  Code code() const { return code_; }
  // invalidKeyLength only.
  std::int64_t expected() const { return expected_; }
  std::int64_t actual() const { return actual_; }
  // keyringFailure and randomGenerationFailed only.
  std::int32_t status() const { return status_; }

  // Same case and same payload.
  friend bool operator==(const PellaryCryptoError& a, const PellaryCryptoError& b) {
    return a.code_ == b.code_ && a.expected_ == b.expected_ && a.actual_ == b.actual_ && a.status_ == b.status_;
  }

 private:
  PellaryCryptoError(Code code, const std::string& message, std::int64_t expected = 0, std::int64_t actual = 0,
                     std::int32_t status = 0);

  Code code_;
  std::int64_t expected_;
  std::int64_t actual_;
  std::int32_t status_;
};

// Names the case and its numbers (what() holds no secret).
inline std::ostream& operator<<(std::ostream& out, const PellaryCryptoError& error) {
  return out << error.what();
}

}  // namespace pellary
