#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellary {

// Locale-independent number text: a Dutch or German locale (set by Qt at
// start-up) never turns "2.5" into "2,5" or stops a parse at the dot.

// Shortest text that reads back to the same double ("0.1", "1e+100").
std::string formatDouble(double value);
// Fixed number of decimals, like printf("%.Nf") in the C locale.
std::string formatFixed(double value, int decimals);
std::string formatInt(std::int64_t value);

// The whole text must be a number; leading '+' and surrounding blanks are not accepted.
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace pellary
