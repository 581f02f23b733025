/*
 * Makes, parses and prints 16-byte identifiers. parse() accepts digits of either case, and both
 * printers go through one formatter that differs only in its digit table, so what they print
 * parses back to an equal value.
 */
#include "core/foundation/uuid.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "core/foundation/hash.h"

namespace pellary {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string format(const std::array<std::uint8_t, 16>& bytes, const char* digits) {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 split the 32 digits into groups of 8, 4, 4, 4 and 12, 36
    // characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 0x0f]);
  }
  return out;
}

}  // namespace

Uuid Uuid::random() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("The system's secure random source failed.");
  }
  // The masks keep the random low bits: 0xFF here becomes 0x4F, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t b = 0;
  // Each group has an even number of digits, so a pair never straddles a dash position; the last
  // pair starts at 34, which keeps text[i + 1] in range.
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = hexValue(text[i]);
    const int lo = hexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return Uuid(bytes);
}

std::string Uuid::text() const {
  return format(bytes_, "0123456789ABCDEF");
}

std::string Uuid::lowercased() const {
  return format(bytes_, "0123456789abcdef");
}

bool Uuid::isNil() const {
  for (auto b : bytes_) {
    if (b != 0) return false;
  }
  return true;
}

}  // namespace pellary

std::size_t std::hash<pellary::Uuid>::operator()(const pellary::Uuid& u) const noexcept {
  std::size_t seed = 0;
  for (auto b : u.bytes()) pellary::hashCombine(seed, b);
  return seed;
}
