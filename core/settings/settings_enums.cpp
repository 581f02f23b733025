/*
 * Turns a retention choice into seconds for arithmetic, oneMonth giving 30 * 86400 = 2592000;
 * callers must handle the empty result apart, since it stands for no limit and not for zero.
 */
#include "core/settings/settings_enums.h"

namespace pellary {

std::optional<double> seconds(TabrelDuration duration) {
  constexpr double day = 86400;
  switch (duration) {
    case TabrelDuration::oneHour:
      return 3600;
    case TabrelDuration::oneDay:
      return day;
    case TabrelDuration::oneWeek:
      return 7 * day;
    case TabrelDuration::oneMonth:
      return 30 * day;
    case TabrelDuration::threeMonths:
      return 90 * day;
    case TabrelDuration::oneYear:
      return 365 * day;
    case TabrelDuration::never:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace pellary
