/*
 * Turns asynchronous reads of the X11 selection into one completion per request. read numbers the
 * request and queues its completion, the reader's worker posts the result to the GUI thread, and
 * finish answers the requests it covers. A timer answers with empty contents if no result comes.
 */
#include "app/shell/automation/primary_selection_reader.h"

#include <QPointer>

#include "app/runtime/x11/x11_selection_reader.h"

namespace pellary::app {

PrimarySelectionReader::PrimarySelectionReader(QObject* parent) : QObject(parent) {
  giveUp_.setSingleShot(true);
  // One second longer than the reader's own time limit, so a timeout the reader reports itself
  // comes first.
  giveUp_.setInterval(X11SelectionReader::Limits{}.readTimeout + std::chrono::seconds(1));
  connect(&giveUp_, &QTimer::timeout, this, [this] { finish(lastRequest_, PasteboardContents{}); });
}

PrimarySelectionReader::~PrimarySelectionReader() = default;

void PrimarySelectionReader::read(Completion done) {
  if (!reader_) {
    QPointer<PrimarySelectionReader> self(this);
    reader_ = X11SelectionReader::open(
        [self](std::int64_t number, PasteboardContents contents) {
          // On the reader's worker; the reader (and so this call) ends before
          // the object it reports to.
          QMetaObject::invokeMethod(
              self.data(),
              [self, number, contents = std::move(contents)] {
                if (self) self->finish(number, contents);
              },
              Qt::QueuedConnection);
        },
        {}, std::nullopt, X11SelectionReader::Selection::primary);
  }
  if (!reader_) {
    // The reader could not be opened, so the answer is given before read returns; the next read
    // tries to open it again.
    done(PasteboardContents{});
    return;
  }
  waiting_.emplace_back(++lastRequest_, std::move(done));
  reader_->request(lastRequest_);
  giveUp_.start();
}

void PrimarySelectionReader::finish(std::int64_t number, const PasteboardContents& contents) {
  // A newer request abandons the read before it, so its answer is theirs too.
  std::vector<Completion> answered;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // With requests 1, 2 and 3 waiting, an answer numbered 2 completes 1 and 2 and leaves 3 with
    // the timer running.
    if (it->first <= number) {
      answered.push_back(std::move(it->second));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  if (waiting_.empty()) giveUp_.stop();
  // Called after the list is settled, so a completion may call read again without disturbing the
  // loop above.
  for (const Completion& done : answered) done(contents);
}

}  // namespace pellary::app
