#pragma once

#include <stdexcept>

#include "core/foundation/export.h"

namespace pellary {

// Sealed data that does not authenticate under the key and associated data
// given: tampered bytes, another key or another context. Its own type so that
// callers can tell "sealed under something else" from every other failure.
class PELLARY_CORE_EXPORT CryptoAuthenticationFailure : public std::runtime_error {
 public:
  CryptoAuthenticationFailure()
      : std::runtime_error("AES-GCM authentication failed: wrong key, associated data or tampered data") {}
};

}  // namespace pellary
