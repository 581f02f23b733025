/*
 * Advances a highlighted row on a repeating timer. The setters change the inputs, updateTimer()
 * starts or stops the timer from active_ and reduceMotion_, and tick() moves phase_ on.
 */
#include "ui/onboarding/core_loop_demonstration_clock.h"

namespace pellary::ui {

CoreLoopDemonstrationClock::CoreLoopDemonstrationClock(QObject* parent) : QObject(parent) {
  timer_.setInterval(defaultInterval);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &CoreLoopDemonstrationClock::tick);
  updateTimer();
}

void CoreLoopDemonstrationClock::setRowCount(int count) {
  if (count == rowCount_ || count < 1) return;
  rowCount_ = count;
  Q_EMIT rowCountChanged();
  // Shrinking from 5 rows to 3 at phase 4 returns to row 0; at phase 2 the highlight stays.
  if (phase_ >= rowCount_) {
    phase_ = 0;
    Q_EMIT phaseChanged();
    Q_EMIT highlightedRowChanged();
  }
}

void CoreLoopDemonstrationClock::setInterval(int milliseconds) {
  if (milliseconds == timer_.interval() || milliseconds < 1) return;
  timer_.setInterval(milliseconds);
  Q_EMIT intervalChanged();
}

void CoreLoopDemonstrationClock::setReduceMotion(bool reduce) {
  if (reduce == reduceMotion_) return;
  reduceMotion_ = reduce;
  Q_EMIT reduceMotionChanged();
  // The row reported switches between phase_ and -1, although phase_ itself is unchanged.
  Q_EMIT highlightedRowChanged();
  updateTimer();
}

// The clock keeps running while paused; only the move is held back.
void CoreLoopDemonstrationClock::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  Q_EMIT pausedChanged();
}

void CoreLoopDemonstrationClock::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  Q_EMIT activeChanged();
  updateTimer();
}

void CoreLoopDemonstrationClock::updateTimer() {
  if (active_ && !reduceMotion_) {
    // Starting a running timer would restart its current interval, so a running one is left alone.
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
}

void CoreLoopDemonstrationClock::tick() {
  if (paused_ || reduceMotion_) return;
  // With 5 rows, phase 4 gives 5 % 5 = 0; setRowCount() keeps the divisor at 1 or more.
  phase_ = (phase_ + 1) % rowCount_;
  Q_EMIT phaseChanged();
  Q_EMIT highlightedRowChanged();
}

}  // namespace pellary::ui
