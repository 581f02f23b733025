// What the benchmarks that drive Qt windows share: the program's heap, the GUI
// thread kept working until something happened, and the process's resident
// memory.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <chrono>

#include "core/foundation/allocator.h"

namespace pellary::bench {

// The heap set up as the program's main sets it up, before anything else runs:
// figures measured on another heap are not the program's.
inline void useTheProgramsHeap() {
  keepWorkingListsInHeap();
  shareOneHeapAcrossThreads();
}

// Runs the event loop until the condition holds; false when the time ran out.
template <class Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// One field of /proc/self/status given in kB ("VmRSS", "RssAnon"), in MiB;
// 0 when it cannot be read.
inline double statusMiB(const QByteArray& field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  const QByteArray prefix = field + ':';
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').front().toDouble() / 1024.0;
  }
  return 0;
}

// VmRSS in MiB; 0 when it cannot be read.
inline double residentMiB() {
  return statusMiB("VmRSS");
}

// The resident memory split by what backs it. Anonymous pages are what the
// process holds (its heap, stacks, caches); file pages are mapped files
// (libraries, fonts, caches on disk) that the kernel may drop and read again
// at will, and that other processes mapping the same files share.
struct ResidentMemory {
  double totalMiB = 0;
  double anonymousMiB = 0;
  double fileMiB = 0;
  double sharedMemoryMiB = 0;
};

inline ResidentMemory residentMemory() {
  return {residentMiB(), statusMiB("RssAnon"), statusMiB("RssFile"), statusMiB("RssShmem")};
}

}  // namespace pellary::bench
