#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/export.h"

namespace pellary {

// Locale-independent number text: a Dutch or German locale (set by Qt at
// start-up) never turns "2.5" into "2,5" or stops a parse at the dot.

// Shortest text that reads back to the same double ("0.1", "1e+100").
PELLARY_CORE_EXPORT std::string formatDouble(double value);
// Fixed number of decimals, like printf("%.Nf") in the C locale.
PELLARY_CORE_EXPORT std::string formatFixed(double value, int decimals);
PELLARY_CORE_EXPORT std::string formatInt(std::int64_t value);

// The whole text must be a number; leading '+' and surrounding blanks are not accepted.
PELLARY_CORE_EXPORT std::optional<double> parseDouble(std::string_view text);
PELLARY_CORE_EXPORT std::optional<std::int64_t> parseInt64(std::string_view text);

// a + b, held at the limits of the type instead of overflowing: totals of
// sizes that outside data may make absurd.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace pellary
