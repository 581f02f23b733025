#include "app/runtime/clipboard_monitor.h"

#include <utility>

namespace pellary::app {

std::shared_ptr<ClipboardMonitor> ClipboardMonitor::create(std::shared_ptr<const ClipboardReader> reader,
                                                           std::shared_ptr<ClipboardCapturePipeline> pipeline,
                                                           CaptureCallback onCapture) {
  return create(std::move(reader), std::move(pipeline), std::move(onCapture),
                std::make_shared<ThreadDispatchQueue>(queueLabel),
                std::make_shared<ThreadDispatchQueue>(std::string(queueLabel) + ".capture"));
}

std::shared_ptr<ClipboardMonitor> ClipboardMonitor::create(std::shared_ptr<const ClipboardReader> reader,
                                                           std::shared_ptr<ClipboardCapturePipeline> pipeline,
                                                           CaptureCallback onCapture,
                                                           std::shared_ptr<DispatchQueue> queue,
                                                           std::shared_ptr<DispatchQueue> captureQueue) {
  return std::shared_ptr<ClipboardMonitor>(new ClipboardMonitor(
      std::move(reader), std::move(pipeline), std::move(onCapture), std::move(queue), std::move(captureQueue)));
}

ClipboardMonitor::ClipboardMonitor(std::shared_ptr<const ClipboardReader> reader,
                                   std::shared_ptr<ClipboardCapturePipeline> pipeline, CaptureCallback onCapture,
                                   std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> captureQueue)
    : reader_(std::move(reader)),
      pipeline_(std::move(pipeline)),
      queue_(std::move(queue)),
      captureQueue_(std::move(captureQueue)),
      onCapture_(std::move(onCapture)) {
  // A change the pipeline would turn away as too large is not worth reading
  // whole.
  reader_->pasteboard()->limitReadSize([weak = std::weak_ptr<ClipboardCapturePipeline>(pipeline_)] {
    auto current = weak.lock();
    return current ? current->policy().maximumByteSize : ClipboardCapturePolicy::defaultMaximumByteSize;
  });
}

ClipboardMonitor::~ClipboardMonitor() {
  stop();
}

Subscription ClipboardMonitor::snapshots(SnapshotHandler handler) {
  return snapshots_.subscribe(std::move(handler));
}

void ClipboardMonitor::start() {
  std::weak_ptr<ClipboardMonitor> weak = weak_from_this();
  // Subscribed on the queue before the count is seeded there, so every
  // report lands behind the seed: one of a change before it is let go, none
  // after it is missed.
  auto [changeCount, changes] = queue_->sync([this, weak] {
    // Reports come on the clipboard's own thread, which must never hold the
    // monitor: were it the last to let go, the clipboard would be ended from
    // inside its own reader.
    Subscription subscription =
        reader_->pasteboard()->observeChanges([weak, queue = std::weak_ptr<DispatchQueue>(queue_)](
                                                  const std::shared_ptr<const PasteboardContents>& contents) {
          if (auto target = queue.lock()) {
            target->async([weak, contents] {
              if (auto monitor = weak.lock()) monitor->readReported(*contents);
            });
          }
        });
    std::int64_t count = reader_->pasteboard()->changeCount();
    lastObservedChangeCount_ = count;
    return std::pair{count, std::move(subscription)};
  });
  pipeline_->synchronize(changeCount);

  bool hasTimer = false;
  {
    MutexLock guard(lock_);
    std::swap(changes_, changes);  // a second start's subscription replaces the first
    hasTimer = static_cast<bool>(timer_);
  }
  changes.reset();
  if (hasTimer) return;
  std::unique_ptr<DispatchTimer> timer = queue_->scheduleRepeating(pollInterval, pollLeeway, [weak] {
    if (auto self = weak.lock()) self->poll();
  });
  {
    MutexLock guard(lock_);
    if (!timer_) {
      timer_ = std::move(timer);
      return;
    }
  }
  // Another start() stored its timer first; one timer is enough.
  timer->cancel();
}

void ClipboardMonitor::stop() {
  std::unique_ptr<DispatchTimer> timer;
  Subscription changes;
  {
    MutexLock guard(lock_);
    timer = std::move(timer_);
    changes = std::move(changes_);
  }
  changes.reset();
  if (timer) timer->cancel();
}

void ClipboardMonitor::excludeContentHash(const std::string& contentHash) {
  pipeline_->excludeContentHash(contentHash);
}

void ClipboardMonitor::markOwnWrite(std::int64_t changeCount) {
  pipeline_->markOwnWrite(changeCount);
}

void ClipboardMonitor::poll() {
  std::int64_t changeCount = reader_->pasteboard()->changeCount();
  if (lastObservedChangeCount_ && changeCount <= *lastObservedChangeCount_) return;
  // Stored before reading, so that each change is read once.
  lastObservedChangeCount_ = changeCount;

  ClipboardRead read = reader_->read();
  // The clipboard changed while it was read; the next tick (or report) reads
  // the newer content.
  if (read.changeCount != changeCount) return;
  // The read holds its own copy now.
  reader_->pasteboard()->releaseBytes(changeCount);
  capture(std::move(read));
}

void ClipboardMonitor::readReported(const PasteboardContents& contents) {
  // Before the first start nothing is captured; an older report than the
  // last change seen was overtaken by a newer one.
  if (!lastObservedChangeCount_ || contents.changeCount <= *lastObservedChangeCount_) return;
  lastObservedChangeCount_ = contents.changeCount;
  ClipboardRead read = reader_->read(contents);
  // The read holds its own copy now.
  reader_->pasteboard()->releaseBytes(contents.changeCount);
  capture(std::move(read));
}

Subscription ClipboardMonitor::oversizeCopies(std::function<void(const OversizeCopy&)> handler) {
  return oversizeCopies_.subscribe(std::move(handler));
}

void ClipboardMonitor::capture(ClipboardRead read) {
  std::weak_ptr<ClipboardMonitor> weak = weak_from_this();
  captureQueue_->async([pipeline = pipeline_, weak, read = std::move(read)]() mutable {
    std::string largestType;
    std::int64_t largestSize = -1;
    for (const ClipboardRepresentationRead& representation : read.representations) {
      if (representation.byteSize > largestSize) {
        largestSize = representation.byteSize;
        largestType = representation.uti;
      }
    }
    // The read's bytes move into the event rather than being copied.
    ClipboardCaptureOutcome outcome = pipeline->process(std::move(read));
    if (!outcome.isCaptured()) {
      const ClipboardCaptureIgnoreReason& reason = outcome.reason();
      if (reason.kind != ClipboardCaptureIgnoreReason::Kind::exceedsMaximumByteSize) return;
      if (auto self = weak.lock()) {
        self->oversizeCopies_.publish({std::move(largestType), reason.actual, reason.maximum});
      }
      return;
    }
    if (auto self = weak.lock()) self->publish(std::move(outcome).event());
  });
}

void ClipboardMonitor::publish(ClipboardCaptureEvent event) {
  if (snapshots_.subscriberCount() == 0) {
    if (onCapture_) onCapture_(std::move(event));
    return;
  }
  // The snapshot's subscribers still need the event after the callback.
  if (onCapture_) onCapture_(event);
  snapshots_.publish(event.snapshot);
}

}  // namespace pellary::app
