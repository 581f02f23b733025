#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/foundation/date.h"
#include "core/foundation/export.h"

namespace pellary {

// The calendar of day arithmetic in search: a Gregorian calendar (lenient, so
// month 13 rolls into the next year) in an explicit time zone, with the locale
// that decides language-specific case pairs when text is folded.
struct PELLARY_CORE_EXPORT SearchCalendar {
  std::string timeZoneID = "UTC";  // an IANA id such as "Europe/Amsterdam"
  std::string localeID;            // empty: no locale (the root)

  // The system's time zone and default locale.
  static SearchCalendar current();

  // Midnight at the start of the day that contains `date`.
  std::optional<Date> startOfDay(Date date) const;
  // `days` calendar days later (or earlier); keeps the wall-clock time across
  // a daylight-saving change.
  std::optional<Date> addingDays(std::int64_t days, Date date) const;
  // Midnight at the start of the given day; month and day may lie outside
  // their ranges and roll over.
  std::optional<Date> date(std::int64_t year, std::int64_t month, std::int64_t day) const;

  bool operator==(const SearchCalendar&) const = default;
};

}  // namespace pellary
