#pragma once

#include "core/foundation/export.h"

namespace pellary {

// Keeps lists of a few megabytes (a search's candidates, a page of rows) in
// the heap rather than mapping fresh pages for each and giving them back
// when it is freed: those page faults were half the time of a search that
// reads the newest few thousand clips. At most 8 MiB of free heap is kept.
// Call once at start, before other threads run.
PELLARY_CORE_EXPORT void keepWorkingListsInHeap();

// Has every thread allocate from the one heap, so that malloc_trim gives
// back all the free memory at its top. glibc trims only that heap's top:
// a heap of a thread's own keeps what a burst of work there freed (a search,
// a store read), up to the trim threshold, for as long as the program runs.
// Each thread still keeps its small blocks in a cache of its own, so the
// shared heap's lock is seldom waited on. Call once at start, before other
// threads run.
PELLARY_CORE_EXPORT void shareOneHeapAcrossThreads();

}  // namespace pellary
