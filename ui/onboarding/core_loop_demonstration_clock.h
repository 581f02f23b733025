#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QTimer>

#include "ui/foundation/export.h"

namespace pellary::ui {

// Moves the core-loop demonstration's highlight from row to row: one row per
// interval, back to the first after the last. It holds still while paused
// (the pointer rests on the demonstration) and moves again at the first tick
// after; under reduced motion nothing is highlighted and nothing moves. Each
// demonstration shown builds a new clock, so it starts at row 0.
class PELLARY_UI_EXPORT CoreLoopDemonstrationClock : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int rowCount READ rowCount WRITE setRowCount NOTIFY rowCountChanged)
  // Milliseconds between moves.
  Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
  Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
  // Ticks only while the demonstration is on screen.
  Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
  Q_PROPERTY(int phase READ phase NOTIFY phaseChanged)
  // The highlighted row: the phase, or -1 under reduced motion.
  Q_PROPERTY(int highlightedRow READ highlightedRow NOTIFY highlightedRowChanged)

 public:
  static constexpr int defaultInterval = 1600;

  explicit CoreLoopDemonstrationClock(QObject* parent = nullptr);

  int rowCount() const { return rowCount_; }
  void setRowCount(int count);
  int interval() const { return timer_.interval(); }
  void setInterval(int milliseconds);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool reduce);
  bool paused() const { return paused_; }
  void setPaused(bool paused);
  bool active() const { return active_; }
  void setActive(bool active);
  int phase() const { return phase_; }
  int highlightedRow() const { return reduceMotion_ ? -1 : phase_; }

 Q_SIGNALS:
  void rowCountChanged();
  void intervalChanged();
  void reduceMotionChanged();
  void pausedChanged();
  void activeChanged();
  void phaseChanged();
  void highlightedRowChanged();

 private:
  void tick();
  void updateTimer();

  QTimer timer_;
  int rowCount_ = 5;
  bool reduceMotion_ = false;
  bool paused_ = false;
  bool active_ = true;
  int phase_ = 0;
};

}  // namespace pellary::ui
