#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>

#include "core/foundation/date.h"
#include "ui/foundation/export.h"

// Figures as a person reads them, in the user's locale (QLocale(), read on
// every call, so a change of the default locale shows at once). Stored data,
// JSON and parsed input never go through these.
namespace pellary::ui::format {

// "1,234" in English, "1.234" in Dutch.
PELLARY_UI_EXPORT QString integer(std::int64_t value);

// One digit after the decimal separator: "12.5" in English, "12,5" in Dutch.
PELLARY_UI_EXPORT QString oneFractionDigit(double value);

// A size as file managers show it, in decimal units: "0 bytes", "1 byte",
// "999 bytes", whole kilobytes ("12 KB"), megabytes with one decimal
// ("1.5 MB"), gigabytes and terabytes with two ("2.25 GB"); a zero fraction
// is left off ("2 MB"). A value that rounds up to 1000 of a unit is shown in
// the next one.
PELLARY_UI_EXPORT QString byteCount(std::int64_t bytes);

// How a relative date names its unit.
enum class RelativeDateStyle {
  named,    // "yesterday", "in 2 days", "now"
  numeric,  // "1 day ago", "in 2 days", "in 0 sec."
};
enum class RelativeDateWidth { abbreviated, wide };

// The time from `reference` to `date` in its largest whole unit (seconds,
// minutes, hours, days, weeks, months of 30 days, years of 365 days), worded
// by ICU for the user's locale: "5 min. ago", "in 3 days".
PELLARY_UI_EXPORT QString relativeDate(Date date, Date reference, RelativeDateStyle style, RelativeDateWidth width);

// The time left from `reference` until `date` (an expiry), rounded to the
// nearest whole count of the largest unit it reaches once rounded, so that it
// reads as the rule that set it: just under 90 days is "in 3 mo.", as a
// three-month rule says. Worded like relativeDate's numeric style.
PELLARY_UI_EXPORT QString remainingTime(Date date, Date reference, RelativeDateWidth width);

// The locale figures are written in while the interface speaks only English:
// the system's own when it is English (or the plain C locale), else US
// English, so that a German system gets "57 sec. ago" and "0.0 ms" inside
// English rows, not "vor 57 Sek." and "0,0 ms". The program makes it the
// default locale as it starts.
PELLARY_UI_EXPORT QLocale interfaceLocale(const QLocale& system);

}  // namespace pellary::ui::format
