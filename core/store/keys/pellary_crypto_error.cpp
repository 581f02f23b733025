/*
 * Builds the key layer's errors, one factory per case, each pairing a code with a fixed message
 * and whatever numbers belong to it. The constructor is private, so outside code obtains new
 * errors through these factories, and numbers a case does not use stay 0, which keeps equality
 * meaningful.
 */
#include "core/store/keys/pellary_crypto_error.h"

namespace pellary {

namespace {

// Status 5 with detail "locked" reads "keyring failure (status 5: locked)"; without detail the
// colon is left out too.
std::string keyringText(std::int32_t status, std::string_view detail) {
  std::string text = "keyring failure (status " + std::to_string(status);
  if (!detail.empty()) text += ": " + std::string(detail);
  return text + ")";
}

}  // namespace

PellaryCryptoError::PellaryCryptoError(Code code, const std::string& message, std::int64_t expected,
                                       std::int64_t actual, std::int32_t status)
    : std::runtime_error(message), code_(code), expected_(expected), actual_(actual), status_(status) {}

PellaryCryptoError PellaryCryptoError::invalidKeyLength(std::int64_t expected, std::int64_t actual) {
  return PellaryCryptoError(
      Code::invalidKeyLength,
      "invalid key length (expected " + std::to_string(expected) + ", actual " + std::to_string(actual) + ")", expected,
      actual);
}

// The detail goes into the message alone and is not stored as a field, which is why equality
// cannot see it.
PellaryCryptoError PellaryCryptoError::keyringFailure(std::int32_t status, std::string_view detail) {
  return PellaryCryptoError(Code::keyringFailure, keyringText(status, detail), 0, 0, status);
}

PellaryCryptoError PellaryCryptoError::randomGenerationFailed(std::int32_t status) {
  return PellaryCryptoError(Code::randomGenerationFailed,
                            "secure random generation failed (status " + std::to_string(status) + ")", 0, 0, status);
}

PellaryCryptoError PellaryCryptoError::invalidNonce() {
  return PellaryCryptoError(Code::invalidNonce, "invalid AES-GCM nonce");
}

PellaryCryptoError PellaryCryptoError::invalidRecoveryPhrase() {
  return PellaryCryptoError(Code::invalidRecoveryPhrase, "invalid recovery phrase");
}

PellaryCryptoError PellaryCryptoError::invalidRecoveryVerificationIndices() {
  return PellaryCryptoError(Code::invalidRecoveryVerificationIndices, "invalid recovery verification indices");
}

PellaryCryptoError PellaryCryptoError::rotationRequiresCoordinator() {
  return PellaryCryptoError(Code::rotationRequiresCoordinator, "key rotation requires a rotation coordinator");
}

}  // namespace pellary
