#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/foundation/date.h"
#include "core/foundation/mutex.h"
#include "core/store/retention/retention_engine.h"

namespace pellary::app {

// What the computer's own running time reads (CLOCK_BOOTTIME, which the
// clock's setting leaves alone and which counts suspended time too), and
// which start of the computer it belongs to.
struct BootClockReading {
  std::string bootId;  // empty when unknown: then it matches no other reading
  double seconds = 0;
};
using BootClock = std::function<BootClockReading()>;
BootClockReading systemBootClock();

// Keeps the history's dates and lifetimes true to the time that really
// passed while the clock is set back or forward (see ClockCorrection). A
// change of the clock shows as the clock moving by more or less than the
// computer's running time; the two are compared at every reading of the
// clock and at every start, against the last reading, which the record
// keeps beside the history (numbers and the boot's id only). Across a
// restart of the computer the clock is taken to have run true, unless it
// then reads before the history's newest entry. Thread-safe.
class ClockRecord {
 public:
  // Differences up to this are the clocks' own unevenness, not a change.
  static constexpr double stepTolerance = 2;  // seconds
  // No lifetime is longer: a skip longer ago than this behind every entry it
  // could still lengthen is forgotten.
  static constexpr double longestLifetime = 366 * 86'400.0;

  ClockRecord(std::filesystem::path file, BootClock bootClock);

  // At the start: takes in what the record kept, then this reading of the
  // clock, and the history's newest date (nothing for an empty history,
  // which needs no correction). Writes the record.
  void begin(Date now, std::optional<Date> newest);
  // Every reading of the clock: a change since the one before is taken in.
  void observe(Date now);
  // A copy read at `reading` would be dated before the history's newest
  // entry: nothing is known of the time since that entry.
  void foundBehind(Date reading, Date newest);
  // Writes the record with this reading (at the stop).
  void save(Date now);

  ClockCorrection correction() const;

  // Told after every change of the correction, on the thread that found it.
  void onChange(std::function<void(const ClockCorrection&)> handler);
  // Told when the clock is found behind the history's time, by how much.
  void onBehind(std::function<void(double seconds)> handler);

 private:
  struct Anchor {
    std::string bootId;
    double bootSeconds = 0;
    Date wall;
  };
  struct Outcome {
    bool changed = false;
    std::optional<double> behind;
  };

  Outcome takeReadingLocked(Date now, const BootClockReading& boot) PELLARY_REQUIRES(mutex_);
  void addSkipLocked(Date from, Date to, Date now) PELLARY_REQUIRES(mutex_);
  void writeLocked() PELLARY_REQUIRES(mutex_);
  void readLocked() PELLARY_REQUIRES(mutex_);
  void tell(const Outcome& outcome);

  const std::filesystem::path file_;
  const BootClock bootClock_;
  mutable Mutex mutex_;
  std::optional<Anchor> anchor_ PELLARY_GUARDED_BY(mutex_);
  ClockCorrection correction_ PELLARY_GUARDED_BY(mutex_);
  std::function<void(const ClockCorrection&)> onChange_ PELLARY_GUARDED_BY(mutex_);
  std::function<void(double)> onBehind_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::app
