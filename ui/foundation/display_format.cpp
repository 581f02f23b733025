/*
 * Turns numbers and time differences into localized text. Byte counts are scaled and rounded here
 * and written by QLocale. Relative times take two steps: one of two helpers reduces a signed
 * number of seconds to a count and a unit, cutting off for relativeDate and rounding for
 * remainingTime, and worded hands that pair to ICU. An ICU failure gives an empty string.
 */
#include "ui/foundation/display_format.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <QCoreApplication>
#include <QLocale>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/foundation/text.h"

namespace pellary::ui::format {
namespace {

struct ByteUnit {
  const char* name;
  int decimals;
};

// Ordered by size, as byteCount multiplies its scale by 1000 for each step along the array.
constexpr std::array<ByteUnit, 4> byteUnits{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}}};

QString tr(const char* text) {
  return QCoreApplication::translate("DisplayFormat", text);
}

// The shortest form of an already rounded value: "1.5", "2", "1,234".
QString shortest(double value) {
  return QLocale().toString(value, 'f', QLocale::FloatingPointShortest);
}

struct RelativeAmount {
  double count;
  URelativeDateTimeUnit unit;
};

constexpr double minute = 60, hour = 3600, day = 86400, week = 7 * day, month = 30 * day, year = 365 * day;

// Cuts towards zero and keeps the sign, so 119 seconds ago is -119 / 60, cut to -1 minute.
RelativeAmount largestWholeUnit(double seconds) {
  const double magnitude = std::fabs(seconds);
  const auto whole = [&](double unitSeconds) { return std::trunc(seconds / unitSeconds); };
  if (magnitude < minute) return {whole(1), UDAT_REL_UNIT_SECOND};
  if (magnitude < hour) return {whole(minute), UDAT_REL_UNIT_MINUTE};
  if (magnitude < day) return {whole(hour), UDAT_REL_UNIT_HOUR};
  if (magnitude < week) return {whole(day), UDAT_REL_UNIT_DAY};
  if (magnitude < month) return {whole(week), UDAT_REL_UNIT_WEEK};
  if (magnitude < year) return {whole(month), UDAT_REL_UNIT_MONTH};
  return {whole(year), UDAT_REL_UNIT_YEAR};
}

// Rounded before the unit is chosen: 23 h 59 min is "1 day", not "24 hr.".
RelativeAmount nearestLargestUnit(double seconds) {
  constexpr std::array<std::pair<double, URelativeDateTimeUnit>, 6> units{{{year, UDAT_REL_UNIT_YEAR},
                                                                           {month, UDAT_REL_UNIT_MONTH},
                                                                           {week, UDAT_REL_UNIT_WEEK},
                                                                           {day, UDAT_REL_UNIT_DAY},
                                                                           {hour, UDAT_REL_UNIT_HOUR},
                                                                           {minute, UDAT_REL_UNIT_MINUTE}}};
  for (const auto& [size, unit] : units) {
    // Half a unit is enough to reach it: 4 days is 0.57 of a week and becomes 1 week, while 3
    // days, 0.43 of a week, falls through to days.
    const double count = std::round(seconds / size);
    if (std::fabs(count) >= 1) return {count, unit};
  }
  return {std::round(seconds), UDAT_REL_UNIT_SECOND};
}

QString worded(RelativeAmount amount, RelativeDateStyle style, RelativeDateWidth width) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU gets its locale from the QLocale default, so its words match the figures written by the
  // other functions.
  const icu::Locale locale = icu::Locale::forLanguageTag(QLocale().bcp47Name().toStdString(), status);
  if (U_FAILURE(status)) return {};
  const UDateRelativeDateTimeFormatterStyle icuWidth =
      width == RelativeDateWidth::wide ? UDAT_STYLE_LONG : UDAT_STYLE_SHORT;
  icu::RelativeDateTimeFormatter formatter(locale, nullptr, icuWidth, UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString result;
  // -0 reads as "0 sec. ago"; a whole zero is "now" or "in 0 sec.".
  const double count = amount.count == 0 ? 0.0 : amount.count;
  if (style == RelativeDateStyle::named) {
    formatter.format(count, amount.unit, result, status);
  } else {
    formatter.formatNumeric(count, amount.unit, result, status);
  }
  if (U_FAILURE(status)) return {};
  return QString::fromUtf8(text::toUtf8(result));
}

}  // namespace

QString integer(std::int64_t value) {
  return QLocale().toString(static_cast<qlonglong>(value));
}

QLocale interfaceLocale(const QLocale& system) {
  // Only the language is compared, so a British system keeps its own formats.
  if (system.language() == QLocale::English || system.language() == QLocale::C) return system;
  return QLocale(QLocale::English, QLocale::UnitedStates);
}

QString oneFractionDigit(double value) {
  return QLocale().toString(value, 'f', 1);
}

QString byteCount(std::int64_t bytes) {
  // Converted before the absolute value is taken, because the lowest int64 has no positive
  // counterpart.
  const double magnitude = std::fabs(static_cast<double>(bytes));
  if (magnitude < 1000) {
    if (bytes == 1 || bytes == -1) return tr("%1 byte").arg(integer(bytes));
    return tr("%1 bytes").arg(integer(bytes));
  }
  double scale = 1000;
  for (std::size_t index = 0; index < byteUnits.size(); ++index, scale *= 1000) {
    const ByteUnit& unit = byteUnits[index];
    const double factor = std::pow(10.0, unit.decimals);
    const double rounded = std::round(magnitude / scale * factor) / factor;
    // 999,999 bytes rounds to 1000 KB and moves on, giving 1 MB; the last unit is exempt, so
    // larger sizes stay in TB.
    if (rounded >= 1000 && index + 1 < byteUnits.size()) continue;
    // Rounding worked on the magnitude, so negative sizes mirror positive ones.
    const double signedValue = bytes < 0 ? -rounded : rounded;
    return tr("%1 %2").arg(shortest(signedValue), QString::fromLatin1(unit.name));
  }
  return {};  // not reached: the last unit always answers
}

QString relativeDate(Date date, Date reference, RelativeDateStyle style, RelativeDateWidth width) {
  // A date before the reference gives a negative difference, which ICU words as past.
  return worded(largestWholeUnit(date - reference), style, width);
}

QString remainingTime(Date date, Date reference, RelativeDateWidth width) {
  // Numeric style is fixed here, so one day left reads as a count and not as "tomorrow".
  return worded(nearestLargestUnit(date - reference), RelativeDateStyle::numeric, width);
}

}  // namespace pellary::ui::format
