/*
 * Turns hex colour text into an opaque QColor: colorFromHex strips the '#' signs, parseUnsignedHex
 * reads the rest as one number, and its low three bytes become red, green and blue.
 */
#include "ui/foundation/color_from_hex.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace pellary::ui {
namespace {

std::optional<unsigned> hexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// An unsigned 64-bit number in base 16 with one optional sign; a minus sign
// only in front of a zero value.
std::optional<std::uint64_t> parseUnsignedHex(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    auto digit = hexDigit(c);
    if (!digit) return std::nullopt;
    // Above this limit the shift would push the top digit out of 64 bits. Leading zeros don't
    // count towards it, so their number is unlimited.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) return std::nullopt;
    value = (value << 4) | *digit;
  }
  if (negative && value != 0) return std::nullopt;
  return value;
}

}  // namespace

QColor colorFromHex(std::string_view text) {
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  while (!text.empty() && text.back() == '#') text.remove_suffix(1);
  // 1E90FF gives 30, 144, 255. Short forms are not expanded: FFF is 0x000FFF, hence 0, 15, 255.
  const std::uint64_t value = parseUnsignedHex(text).value_or(0);
  return QColor::fromRgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                         static_cast<int>(value & 0xFF));
}

}  // namespace pellary::ui
