// What the benchmarks that drive Qt windows share: the GUI thread kept
// working until something happened, and the process's resident memory.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <chrono>

namespace pellary::bench {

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

// VmRSS in MiB; 0 when it cannot be read.
inline double residentMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  }
  return 0;
}

}  // namespace pellary::bench
