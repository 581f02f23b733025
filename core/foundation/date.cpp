#include "core/foundation/date.h"

#include <chrono>

namespace pellary {

Date Date::now() {
  using namespace std::chrono;
  const auto since = system_clock::now().time_since_epoch();
  return Date{duration_cast<duration<double>>(since).count()};
}

}  // namespace pellary
