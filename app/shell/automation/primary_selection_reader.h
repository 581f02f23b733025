#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/runtime/pasteboard.h"

namespace pellary::app {

class X11SelectionReader;

// Reads the PRIMARY selection (what was selected last, in any application) on
// request. The read is asked for on the GUI thread and carried out by a
// time-boxed X11SelectionReader on its own connection, so an owner that never
// answers stalls nothing; requests made while a read is under way share its
// result. GUI thread only.
class PrimarySelectionReader : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(const PasteboardContents& contents)>;

  explicit PrimarySelectionReader(QObject* parent = nullptr);
  ~PrimarySelectionReader() override;

  // `done` on the GUI thread with what the selection holds: no types when
  // nothing holds it, its owner does not answer in time or there is no X
  // display.
  void read(Completion done);

 private:
  void finish(std::int64_t number, const PasteboardContents& contents);

  std::unique_ptr<X11SelectionReader> reader_;
  std::int64_t lastRequest_ = 0;
  // Each waiting completion with the number of the request it came with.
  std::vector<std::pair<std::int64_t, Completion>> waiting_;
  // A read that never ends (the X connection broke) still answers.
  QTimer giveUp_;
};

}  // namespace pellary::app
