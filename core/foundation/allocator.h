#pragma once

#include "core/foundation/export.h"

namespace pellary {

// Keeps lists of a few megabytes (a search's candidates, a page of rows) in
// the heap rather than mapping fresh pages for each and giving them back
// when it is freed: those page faults were half the time of a search that
// reads the newest few thousand clips. At most 8 MiB of free heap is kept.
// Call once at start, before other threads run.
PELLARY_CORE_EXPORT void keepWorkingListsInHeap();

}  // namespace pellary
