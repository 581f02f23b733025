#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/foundation/export.h"

namespace pellary {

// ASCII classification and case mapping that never consult the locale or
// Unicode: for protocol text (schemes, MIME types, keys) and for the ASCII
// fast paths in front of ICU. A code point or byte outside ASCII is in no
// class and maps to itself.

constexpr bool isAsciiDigit(char32_t c) {
  return c >= '0' && c <= '9';
}
constexpr bool isAsciiLetter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isAsciiHexDigit(char32_t c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
constexpr char asciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Every byte below 0x80.
constexpr bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Equal when A–Z and a–z are taken for each other.
constexpr bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}

// Only A–Z and a–z change; every other byte stays.
PELLARY_CORE_EXPORT std::string asciiLowercased(std::string_view text);
std::string asciiUppercased(std::string_view text);

}  // namespace pellary
