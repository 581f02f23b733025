#pragma once

#include <compare>
#include <cstddef>
#include <functional>

#include "core/foundation/export.h"

namespace pellary {

// A point in time: seconds since 1970-01-01 00:00 UTC, with sub-second
// precision. Kept as a double so the database round trip (REAL) is exact.
struct PELLARY_CORE_EXPORT Date {
  double secondsSince1970 = 0;

  // Seconds between 1970-01-01 and 2001-01-01, the reference date of the
  // settings document's coder.
  static constexpr double referenceDateOffset = 978307200.0;

  static Date now();
  static constexpr Date fromSecondsSince1970(double s) { return Date{s}; }
  static constexpr Date fromSecondsSinceReferenceDate(double s) { return Date{s + referenceDateOffset}; }
  constexpr double secondsSinceReferenceDate() const { return secondsSince1970 - referenceDateOffset; }

  constexpr Date operator+(double seconds) const { return Date{secondsSince1970 + seconds}; }
  constexpr Date operator-(double seconds) const { return Date{secondsSince1970 - seconds}; }
  constexpr double operator-(Date other) const { return secondsSince1970 - other.secondsSince1970; }
  Date& operator+=(double seconds) {
    secondsSince1970 += seconds;
    return *this;
  }

  friend constexpr auto operator<=>(Date a, Date b) = default;
  friend constexpr bool operator==(Date a, Date b) = default;
};

using Clock = std::function<Date()>;

}  // namespace pellary

template <>
struct std::hash<pellary::Date> {
  std::size_t operator()(pellary::Date d) const noexcept {
    // Positive and negative zero hash alike.
    return std::hash<double>{}(d.secondsSince1970 == 0 ? 0.0 : d.secondsSince1970);
  }
};
