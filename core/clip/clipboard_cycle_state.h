#pragma once

#include <cstdint>
#include <optional>

#include "core/foundation/date.h"
#include "core/foundation/export.h"

namespace pellary {

enum class ClipboardCycleDirection { older, newer };

// Where the cycle hotkeys have got to in the recent-entries list. A plain
// value: its owner serialises access.
class PELLARY_CORE_EXPORT ClipboardCycleState {
 public:
  explicit ClipboardCycleState(double resetInterval) : resetInterval_(resetInterval) {}

  // The position to show next (0 is the newest entry). With a shrunken list a
  // `newer` step can lie beyond it: callers check the position before use.
  std::optional<std::int64_t> destination(ClipboardCycleDirection direction, std::int64_t entryCount, Date now);
  void reset();

  std::optional<std::int64_t> index() const { return index_; }
  std::optional<Date> lastInteractionAt() const { return lastInteractionAt_; }
  double resetInterval() const { return resetInterval_; }

  bool operator==(const ClipboardCycleState&) const = default;

 private:
  std::optional<std::int64_t> index_;
  std::optional<Date> lastInteractionAt_;
  double resetInterval_;
};

}  // namespace pellary
