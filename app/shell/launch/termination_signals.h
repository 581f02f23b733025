#pragma once

#include <QObject>

class QSocketNotifier;

namespace pellary::app {

// Turns SIGINT and SIGTERM into an orderly quit of the event loop (which
// emits aboutToQuit): the handler only writes a byte that the loop reads.
// One per process.
class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

  // False when the handlers could not be installed.
  bool install();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pellary::app
