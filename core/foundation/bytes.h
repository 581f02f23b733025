// core/foundation: the small vocabulary every other module shares: bytes,
// dates, UUIDs, text (UTF-8 in std::string, ICU at the edges), ASCII and
// number helpers, digests, JSON coding, regular expressions, URLs, the
// defaults store, Broadcast streams, cancellation, the annotated mutex and
// the export macro. It depends on no other module; this header holds its
// most basic type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/export.h"

namespace pellary {

using Bytes = std::vector<std::uint8_t>;

PELLARY_CORE_EXPORT Bytes bytesFromString(std::string_view text);
PELLARY_CORE_EXPORT std::string stringFromBytes(const Bytes& bytes);

// Lower-case hexadecimal, two digits per byte, no separators.
PELLARY_CORE_EXPORT std::string hexEncode(const Bytes& bytes);
PELLARY_CORE_EXPORT std::string hexEncode(const std::uint8_t* data, std::size_t size);

// Wipes a buffer that held a secret before it is released.
PELLARY_CORE_EXPORT void secureZero(Bytes& bytes);

// Wipes a buffer of secret bytes when the scope ends, also when an exception
// ends it. An empty or disengaged buffer is left alone.
class WipeOnExit {
 public:
  explicit WipeOnExit(Bytes& bytes) : bytes_(&bytes) {}
  explicit WipeOnExit(std::optional<Bytes>& bytes) : optional_(&bytes) {}
  ~WipeOnExit() {
    if (bytes_ != nullptr) secureZero(*bytes_);
    if (optional_ != nullptr && optional_->has_value()) secureZero(**optional_);
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Bytes* bytes_ = nullptr;
  std::optional<Bytes>* optional_ = nullptr;
};

}  // namespace pellary
