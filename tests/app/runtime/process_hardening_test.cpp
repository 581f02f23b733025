#include "app/runtime/process_hardening.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace pellary::app {
namespace {

// The soft and hard core size limits as the kernel reports them.
std::pair<std::string, std::string> coreLimitsOfThisProcess() {
  std::ifstream limits("/proc/self/limits");
  const std::string table((std::istreambuf_iterator<char>(limits)), std::istreambuf_iterator<char>());
  const std::string label = "Max core file size";
  const std::size_t row = table.find(label);
  if (row == std::string::npos) return {};
  std::istringstream values(table.substr(row + label.size()));
  std::pair<std::string, std::string> result;
  values >> result.first >> result.second;
  return result;
}

TEST(ProcessHardeningTest, TheProcessIsNotDumpableAndMayWriteNoCoreFile) {
  // Dumps as allowed as this user may make them, before.
  rlimit allowing{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &allowing), 0);
  allowing.rlim_cur = allowing.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &allowing), 0);
  ASSERT_EQ(::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);

  hardenProcessAgainstDumps();

  EXPECT_EQ(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
  EXPECT_EQ(coreLimitsOfThisProcess(), (std::pair<std::string, std::string>{"0", "0"}));
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &limit), 0);
  EXPECT_EQ(limit.rlim_cur, 0u);
  EXPECT_EQ(limit.rlim_max, 0u);
  // Calling it again changes nothing and does not fail.
  EXPECT_NO_THROW(hardenProcessAgainstDumps());
}

}  // namespace
}  // namespace pellary::app
