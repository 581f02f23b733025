/*
 * Turns numbers into text and back with std::to_chars and std::from_chars, which take no notice of
 * the locale.
 */
#include "core/foundation/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace pellary {

std::string formatDouble(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string formatFixed(double value, int decimals) {
  char buffer[512];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // The text may not fit: 1e308 with 250 decimals needs 560 characters and the buffer holds 512.
  // The shortest form is returned then.
  if (result.ec != std::errc()) return formatDouble(value);
  return std::string(buffer, result.ptr);
}

std::string formatInt(std::int64_t value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::optional<double> parseDouble(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end is checked too: "12x" reads
  // 12 and is refused for the "x".
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // 9223372036854775808, one past the maximum, reports an error and so gives nothing.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace pellary
