/*
 * Puts the last captured content back on the clipboard when its owner goes away. Clipboard reports
 * and noteCapture both feed the shared Tracking state, in either order, and whichever completes
 * the pair of an emptied clipboard and a known hash queues the put-back on the worker. The job
 * then loads the entry from the store and writes it, unless the keeper was stopped or the
 * clipboard has changed again.
 */
#include "app/runtime/clipboard_keeper.h"

#include <utility>

namespace pellary::app {
namespace {

// Captures are noted a little after their change was seen; a few suffice.
constexpr std::size_t keptCaptures = 8;

}  // namespace

ClipboardKeeper::ClipboardKeeper(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<ClipStore> store,
                                 std::shared_ptr<DispatchQueue> worker)
    : pasteboard_(std::move(pasteboard)), store_(std::move(store)), worker_(std::move(worker)) {}

void ClipboardKeeper::start(std::shared_ptr<ClipboardWriting> writer) {
  // The keeper must already be owned by a shared_ptr here; otherwise this pointer is empty and no
  // report leads to a put-back.
  std::weak_ptr<ClipboardKeeper> weak = weak_from_this();
  std::weak_ptr<Tracking> tracking = tracking_;
  Subscription changes = pasteboard_->observeChanges([weak, tracking, worker = std::weak_ptr<DispatchQueue>(worker_)](
                                                         const std::shared_ptr<const PasteboardContents>& contents) {
    auto tracked = tracking.lock();
    if (!tracked || !tracked->changed(*contents)) return;
    if (auto queue = worker.lock()) {
      queue->async([weak] {
        if (auto self = weak.lock()) self->putBackWhenKnown();
      });
    }
  });
  stopped_->store(false);
  Subscription replaced;
  {
    MutexLock lock(mutex_);
    writer_ = std::move(writer);
    // The earlier subscription of a repeated start moves out here and ends after mutex_ is
    // released.
    replaced = std::exchange(changes_, std::move(changes));
  }
  pasteboard_->acceptHandOvers([tracking] {
    auto tracked = tracking.lock();
    return tracked && tracked->keepsCurrent();
  });
}

void ClipboardKeeper::stop() {
  stopped_->store(true);
  pasteboard_->acceptHandOvers(nullptr);
  // Declared ahead of both locks, so the subscription ends when neither is held and a report still
  // running can take them.
  Subscription changes;
  {
    MutexLock lock(mutex_);
    changes = std::move(changes_);
    writer_.reset();
  }
  MutexLock lock(tracking_->mutex);
  tracking_->gone.reset();
}

void ClipboardKeeper::noteCapture(std::int64_t changeCount, const std::string& contentHash) {
  {
    MutexLock lock(tracking_->mutex);
    // The map is ordered by change count, so the oldest goes first: after changes 1 to 9, 2 to 9
    // remain.
    tracking_->captured[changeCount] = contentHash;
    while (tracking_->captured.size() > keptCaptures) tracking_->captured.erase(tracking_->captured.begin());
  }
  // The owner may have left before its capture was noted; this call then does what the report
  // could not.
  putBackWhenKnown();
}

bool ClipboardKeeper::keepsCurrent() const {
  return tracking_->keepsCurrent();
}

bool ClipboardKeeper::Tracking::keepsCurrent() const {
  MutexLock lock(mutex);
  return captured.contains(current);
}

bool ClipboardKeeper::Tracking::changed(const PasteboardContents& contents) {
  MutexLock lock(mutex);
  // Oversize content counts as held even when it lists no types, so it is not mistaken for an
  // emptied clipboard.
  if (!contents.types.empty() || contents.oversize) {
    current = contents.changeCount;
    gone.reset();
    return false;
  }
  // The owner went away (or cleared the clipboard).
  if (current < 0) return false;
  // Built before current is overwritten: if change 7 held content and 8 is empty, this keeps 8 and
  // 7, and the hash is later looked up under 7.
  gone = Gone{contents.changeCount, current};
  current = contents.changeCount;
  return true;
}

void ClipboardKeeper::putBackWhenKnown() {
  std::string contentHash;
  std::int64_t emptyChange = 0;
  std::shared_ptr<ClipboardWriting> writer;
  {
    MutexLock lock(mutex_);
    writer = writer_;
  }
  if (!writer) return;
  {
    MutexLock lock(tracking_->mutex);
    if (!tracking_->gone) return;
    auto found = tracking_->captured.find(tracking_->gone->heldChange);
    // The gone content stays pending here, so a later noteCapture can still complete it.
    if (found == tracking_->captured.end()) return;
    contentHash = found->second;
    emptyChange = tracking_->gone->emptyChange;
    // Cleared under the same lock that read it, so two threads arriving together queue one
    // put-back, not two.
    tracking_->gone.reset();
  }
  // Behind the save of that capture on the same worker, so the entry is there.
  worker_->async([pasteboard = pasteboard_, store = store_, writer = std::move(writer), stopped = stopped_,
                  contentHash = std::move(contentHash), emptyChange] {
    // A copy made since has the clipboard now.
    if (stopped->load() || pasteboard->changeCount() != emptyChange) return;
    try {
      std::optional<ClipPayload> entry = store->clip(contentHash);
      if (!entry) return;  // declined, deleted or expired: nothing to put back
      writer->write(*entry, ClipboardWriteMode::complete);
    } catch (...) {
      // The clipboard stays empty, as it would without a keeper.
    }
  });
}

}  // namespace pellary::app
