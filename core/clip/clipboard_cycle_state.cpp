/*
 * Steps a remembered position through a list whose index 0 is newest, starting again at 0 after a
 * long enough pause or an empty list.
 */
#include "core/clip/clipboard_cycle_state.h"

#include <algorithm>

namespace pellary {

std::optional<std::int64_t> ClipboardCycleState::destination(ClipboardCycleDirection direction, std::int64_t entryCount,
                                                             Date now) {
  if (entryCount < 1) {
    reset();
    return std::nullopt;
  }
  // A clock set back (negative elapsed time) keeps the position.
  if (lastInteractionAt_ && now - *lastInteractionAt_ >= resetInterval_) index_.reset();

  std::int64_t next = 0;
  if (index_) {
    // With 5 entries, older stays at 4 and newer stays at 0, so the position stops at either end
    // and does not wrap.
    next = direction == ClipboardCycleDirection::older ? std::min(*index_ + 1, entryCount - 1)
                                                       : std::max<std::int64_t>(*index_ - 1, 0);
  }
  index_ = next;
  lastInteractionAt_ = now;
  return next;
}

void ClipboardCycleState::reset() {
  index_.reset();
  lastInteractionAt_.reset();
}

}  // namespace pellary
