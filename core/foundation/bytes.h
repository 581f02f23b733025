#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellary {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesFromString(std::string_view text);
std::string stringFromBytes(const Bytes& bytes);

// Lower-case hexadecimal, two digits per byte, no separators.
std::string hexEncode(const Bytes& bytes);
std::string hexEncode(const std::uint8_t* data, std::size_t size);

// Wipes a buffer that held a secret before it is released.
void secureZero(Bytes& bytes);

}  // namespace pellary
