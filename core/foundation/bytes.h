#pragma once

#include <cstdint>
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

}  // namespace pellary
