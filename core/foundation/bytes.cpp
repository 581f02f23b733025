/*
 * Converts between text, byte buffers and hexadecimal, and wipes buffers; the conversions copy
 * bytes unchanged, without checking UTF-8.
 */
#include "core/foundation/bytes.h"

#include <openssl/crypto.h>

namespace pellary {

Bytes bytesFromString(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

std::string stringFromBytes(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

std::string hexEncode(const std::uint8_t* data, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high half comes first, so 0x2f becomes "2f".
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 0x0f]);
  }
  return out;
}

std::string hexEncode(const Bytes& bytes) {
  return hexEncode(bytes.data(), bytes.size());
}

void secureZero(Bytes& bytes) {
  // A plain memset before release could be optimised away; OPENSSL_cleanse is not. The buffer
  // keeps its size.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

}  // namespace pellary
