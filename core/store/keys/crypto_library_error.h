#pragma once

#include <stdexcept>
#include <string>

#include "core/foundation/export.h"

namespace pellary {

// Any failure of the AES-GCM or HKDF primitives other than authentication.
class PELLARY_CORE_EXPORT CryptoLibraryError : public std::runtime_error {
 public:
  enum class Code {
    invalidParameterSize,  // a tag that is not 16 bytes, combined data shorter than 28 bytes, an HKDF length out of
                           // range
    libraryFailure,        // OpenSSL refused an operation
  };

  CryptoLibraryError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
  Code code() const { return code_; }

 private:
  Code code_;
};

}  // namespace pellary
