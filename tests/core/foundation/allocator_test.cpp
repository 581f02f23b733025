#include "core/foundation/allocator.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pellary {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ownAllocator = false;  // the sanitizer's allocator stands in for glibc's
#else
constexpr bool ownAllocator = true;
#endif

// The process's resident anonymous memory in KiB.
long residentAnonymousKiB() {
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    long kib = 0;
    if (field == "RssAnon:" && status >> kib) return kib;
  }
  return -1;
}

TEST(AllocatorTest, ATrimGivesBackWhatAWorkerThreadFreed) {
  if (!ownAllocator) GTEST_SKIP() << "not glibc's allocator";
  // As the program starts: before any other thread.
  keepWorkingListsInHeap();
  shareOneHeapAcrossThreads();
  constexpr std::size_t blockSize = 64 * 1024;
  constexpr int blocks = 96;  // 6 MiB: below the trim threshold, above the mapping one per block
  const long before = residentAnonymousKiB();
  ASSERT_GT(before, 0);
  long held = 0;
  std::thread worker([&] {
    std::vector<std::unique_ptr<char[]>> working;
    for (int i = 0; i < blocks; ++i) {
      working.emplace_back(new char[blockSize]);
      std::memset(working.back().get(), 1, blockSize);
    }
    held = residentAnonymousKiB() - before;
  });
  worker.join();
  ASSERT_GT(held, 5 * 1024);  // the blocks were resident
  malloc_trim(0);
  EXPECT_LT(residentAnonymousKiB() - before, 1024);
}

}  // namespace
}  // namespace pellary
