#pragma once

#include <cstddef>

#include "core/foundation/bytes.h"
#include "core/foundation/export.h"

namespace pellary {

// The source of new keys.
class SecureRandomGenerating {
 public:
  virtual ~SecureRandomGenerating() = default;
  // `count` random bytes; 0 gives an empty byte string.
  virtual Bytes bytes(std::size_t count) = 0;
};

// The system's cryptographic random source. Fails with
// PellaryCryptoError::randomGenerationFailed and returns no partial bytes.
class PELLARY_CORE_EXPORT SystemSecureRandomGenerator final : public SecureRandomGenerating {
 public:
  SystemSecureRandomGenerator() = default;
  Bytes bytes(std::size_t count) override;
};

}  // namespace pellary
