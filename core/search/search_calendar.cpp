/*
 * Does the day arithmetic of search by handing it to an ICU Gregorian calendar in the struct's
 * zone and locale. Each date operation builds its own calendar, sets an instant or date fields in
 * it, and reads the result back in seconds, so calls share no ICU state. Failures and numbers too
 * large for ICU's 32-bit fields come out as nullopt.
 */
#include "core/search/search_calendar.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>
#include <memory>

namespace pellary {
namespace {

constexpr double millisecondsPerSecond = 1000.0;

std::unique_ptr<icu::GregorianCalendar> makeCalendar(const SearchCalendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  // An unknown id gives ICU's "Etc/Unknown" zone, which behaves as UTC.
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneID));
  // The calendar adopts the zone, so nothing here deletes it.
  auto result =
      std::make_unique<icu::GregorianCalendar>(zone, icu::Locale::createFromName(calendar.localeID.c_str()), status);
  if (U_FAILURE(status)) return nullptr;
  result->setLenient(true);
  return result;
}

// set() only stores fields; getTime resolves them, so rollover and errors surface here.
std::optional<Date> timeOf(const icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate milliseconds = calendar.getTime(status);
  if (U_FAILURE(status) || !std::isfinite(milliseconds)) return std::nullopt;
  return Date::fromSecondsSince1970(milliseconds / millisecondsPerSecond);
}

bool fitsInt32(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

bool setTime(icu::Calendar& calendar, Date date) {
  if (!std::isfinite(date.secondsSince1970)) return false;
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(date.secondsSince1970 * millisecondsPerSecond, status);
  return U_SUCCESS(status);
}

}  // namespace

SearchCalendar SearchCalendar::current() {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
  icu::UnicodeString id;
  zone->getID(id);
  std::string timeZoneID;
  id.toUTF8String(timeZoneID);
  return SearchCalendar{timeZoneID, icu::Locale::getDefault().getName()};
}

// Zeroes the clock fields in local time instead of rounding the seconds, since a local day need
// not start at a multiple of 86400.
std::optional<Date> SearchCalendar::startOfDay(Date date) const {
  auto calendar = makeCalendar(*this);
  if (!calendar || !setTime(*calendar, date)) return std::nullopt;
  calendar->set(UCAL_HOUR_OF_DAY, 0);
  calendar->set(UCAL_MINUTE, 0);
  calendar->set(UCAL_SECOND, 0);
  calendar->set(UCAL_MILLISECOND, 0);
  return timeOf(*calendar);
}

std::optional<Date> SearchCalendar::addingDays(std::int64_t days, Date date) const {
  if (!fitsInt32(days)) return std::nullopt;
  auto calendar = makeCalendar(*this);
  if (!calendar || !setTime(*calendar, date)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar->add(UCAL_DATE, static_cast<std::int32_t>(days), status);
  if (U_FAILURE(status)) return std::nullopt;
  return timeOf(*calendar);
}

std::optional<Date> SearchCalendar::date(std::int64_t year, std::int64_t month, std::int64_t day) const {
  if (!fitsInt32(year) || !fitsInt32(month - 1) || !fitsInt32(day)) return std::nullopt;
  auto calendar = makeCalendar(*this);
  if (!calendar) return std::nullopt;
  // Without this, the fields not set below would keep the current time of day instead of midnight.
  calendar->clear();
  calendar->set(UCAL_EXTENDED_YEAR, static_cast<std::int32_t>(year));
  // ICU counts months from 0: month 13 becomes 12, which lenient mode reads as January of the next
  // year.
  calendar->set(UCAL_MONTH, static_cast<std::int32_t>(month - 1));
  calendar->set(UCAL_DATE, static_cast<std::int32_t>(day));
  return timeOf(*calendar);
}

}  // namespace pellary
