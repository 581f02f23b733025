#include "core/foundation/allocator.h"

#include <malloc.h>

namespace pellary {

void keepWorkingListsInHeap() {
  // Fixed thresholds also stop glibc from raising them on its own.
  mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
}

void shareOneHeapAcrossThreads() {
  mallopt(M_ARENA_MAX, 1);
}

}  // namespace pellary
