#pragma once

// This process's resident memory and its peak, from /proc/self/status.
#include <cstdint>
#include <fstream>
#include <string>

namespace pellary::testing {

struct ProcessMemory {
  std::int64_t residentKiB = 0;  // VmRSS
  std::int64_t peakKiB = 0;      // VmHWM, since the last write of 5 to /proc/self/clear_refs
};

inline ProcessMemory processMemory() {
  ProcessMemory memory;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) memory.residentKiB = std::stoll(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) memory.peakKiB = std::stoll(line.substr(6));
  }
  return memory;
}

}  // namespace pellary::testing
