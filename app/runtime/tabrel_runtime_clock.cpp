#include "app/runtime/tabrel_runtime_clock.h"

#include <atomic>
#include <cstdio>
#include <utility>

#include "app/runtime/tabrel_runtime.h"
#include "app/runtime/tabrel_runtime_retention_controller.h"
#include "core/store/database/runtime_paths.h"
#include "core/store/retention/retention_engine.h"

namespace pellary::app {

std::filesystem::path TabrelRuntimeClock::recordFile(const TabrelRuntimePaths& paths) {
  return paths.databaseURL.parent_path() / "tabrel.clock";
}

TabrelRuntimeClock::TabrelRuntimeClock(const TabrelRuntimePaths& paths, const TabrelRuntimeEnvironment& environment)
    : clock_(environment.now ? environment.now : Clock(&Date::now)) {
  // Without a running time of its own, a given clock is taken to run true.
  BootClock bootClock = environment.bootClock;
  if (!bootClock) {
    bootClock = environment.now ? BootClock([clock = clock_] {
      return BootClockReading{"given-clock", clock().secondsSince1970};
    })
                                : BootClock(&systemBootClock);
  }
  clockRecord_ = std::make_shared<ClockRecord>(recordFile(paths), std::move(bootClock));
  // Every reading of the clock is compared with the running time, so that a
  // clock set back or forward is seen when it matters: at a copy, at a reap.
  now_ = [clock = clock_, record = std::weak_ptr<ClockRecord>(clockRecord_)] {
    const Date reading = clock();
    if (auto held = record.lock()) held->observe(reading);
    return reading;
  };
}

void TabrelRuntimeClock::follow(const std::optional<Date>& newest,
                                const std::shared_ptr<ClipboardIngestionService>& ingestion,
                                const std::shared_ptr<TabrelRuntimeRetentionController>& retentionController,
                                const std::function<void(const std::string&)>& clockBehind) {
  // A clock behind the history's time dates new copies after its newest
  // entry, and lifetimes count only the time that really passed (see
  // ClockRecord); it is said once, when it is first seen.
  auto toldClockBehind = std::make_shared<std::atomic<bool>>(false);
  clockRecord_->onBehind([notice = clockBehind, toldClockBehind](double seconds) {
    if (!notice || toldClockBehind->exchange(true)) return;
    char days[32];
    std::snprintf(days, sizeof days, "%.1f", seconds / 86'400);
    notice(std::string("the clock went back: it is ") + days +
           " days behind the history's time (it was set back, or was ahead before); new copies are dated after the "
           "history's newest entry, and lifetimes count only the time that really passes, so that none ends early "
           "or lasts longer by the clock's error");
  });
  clockRecord_->onChange([ingestion = std::weak_ptr<ClipboardIngestionService>(ingestion),
                          controller = std::weak_ptr<TabrelRuntimeRetentionController>(retentionController)](
                             const ClockCorrection& correction) {
    if (auto held = ingestion.lock()) held->setClockShift(correction.shift);
    if (auto held = controller.lock()) held->setClockCorrection(correction);
  });
  if (newest) ingestion->raiseLifetimeFloor(*newest);
  clockRecord_->begin(clock_(), newest);
  ingestion->setClockShift(clockRecord_->correction().shift);
  retentionController->setClockCorrection(clockRecord_->correction());
  ingestion->onClockBehind([record = std::weak_ptr<ClockRecord>(clockRecord_)](Date reading, double seconds) {
    if (auto held = record.lock()) held->foundBehind(reading, reading + seconds);
  });
}

void TabrelRuntimeClock::save() {
  clockRecord_->save(now_());
}

}  // namespace pellary::app
