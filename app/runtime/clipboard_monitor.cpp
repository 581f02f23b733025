#include "app/runtime/clipboard_monitor.h"

#include <utility>

namespace pellary::app {

std::shared_ptr<AppKitClipboardMonitor> AppKitClipboardMonitor::create(
    std::shared_ptr<const AppKitClipboardReader> reader, std::shared_ptr<ClipboardCapturePipeline> pipeline,
    CaptureCallback onCapture) {
  return create(std::move(reader), std::move(pipeline), std::move(onCapture),
                std::make_shared<ThreadDispatchQueue>(queueLabel),
                std::make_shared<ThreadDispatchQueue>(std::string(queueLabel) + ".capture"));
}

std::shared_ptr<AppKitClipboardMonitor> AppKitClipboardMonitor::create(
    std::shared_ptr<const AppKitClipboardReader> reader, std::shared_ptr<ClipboardCapturePipeline> pipeline,
    CaptureCallback onCapture, std::shared_ptr<DispatchQueue> queue, std::shared_ptr<DispatchQueue> captureQueue) {
  return std::shared_ptr<AppKitClipboardMonitor>(new AppKitClipboardMonitor(
      std::move(reader), std::move(pipeline), std::move(onCapture), std::move(queue), std::move(captureQueue)));
}

AppKitClipboardMonitor::AppKitClipboardMonitor(std::shared_ptr<const AppKitClipboardReader> reader,
                                               std::shared_ptr<ClipboardCapturePipeline> pipeline,
                                               CaptureCallback onCapture, std::shared_ptr<DispatchQueue> queue,
                                               std::shared_ptr<DispatchQueue> captureQueue)
    : reader_(std::move(reader)),
      pipeline_(std::move(pipeline)),
      queue_(std::move(queue)),
      captureQueue_(std::move(captureQueue)),
      onCapture_(std::move(onCapture)) {}

AppKitClipboardMonitor::~AppKitClipboardMonitor() {
  std::unique_ptr<DispatchTimer> timer;
  {
    std::lock_guard guard(lock_);
    timer = std::move(timer_);
  }
  if (timer) timer->cancel();
}

Subscription AppKitClipboardMonitor::snapshots(SnapshotHandler handler) {
  return snapshots_.subscribe(std::move(handler));
}

void AppKitClipboardMonitor::start() {
  std::int64_t changeCount = queue_->sync([this] {
    std::int64_t count = reader_->pasteboard()->changeCount();
    lastObservedChangeCount_ = count;
    return count;
  });
  pipeline_->synchronize(changeCount);

  {
    std::lock_guard guard(lock_);
    if (timer_) return;
  }
  std::weak_ptr<AppKitClipboardMonitor> weak = weak_from_this();
  std::unique_ptr<DispatchTimer> timer = queue_->scheduleRepeating(pollInterval, pollLeeway, [weak] {
    if (auto self = weak.lock()) self->poll();
  });
  {
    std::lock_guard guard(lock_);
    if (!timer_) {
      timer_ = std::move(timer);
      return;
    }
  }
  // Another start() stored its timer first; one timer is enough.
  timer->cancel();
}

void AppKitClipboardMonitor::stop() {
  std::unique_ptr<DispatchTimer> timer;
  {
    std::lock_guard guard(lock_);
    timer = std::move(timer_);
  }
  if (timer) timer->cancel();
}

void AppKitClipboardMonitor::excludeContentHash(const std::string& contentHash) {
  pipeline_->excludeContentHash(contentHash);
}

void AppKitClipboardMonitor::markOwnWrite(std::int64_t changeCount) { pipeline_->markOwnWrite(changeCount); }

void AppKitClipboardMonitor::poll() {
  std::int64_t changeCount = reader_->pasteboard()->changeCount();
  if (lastObservedChangeCount_ == changeCount) return;
  // Stored before reading, so that each change is read once.
  lastObservedChangeCount_ = changeCount;

  ClipboardRead read = reader_->read();
  // The clipboard changed while it was read; the next tick reads the newer
  // content.
  if (read.changeCount != changeCount) return;

  std::weak_ptr<AppKitClipboardMonitor> weak = weak_from_this();
  captureQueue_->async([pipeline = pipeline_, weak, read = std::move(read)] {
    ClipboardCaptureOutcome outcome = pipeline->process(read);
    if (!outcome.isCaptured()) return;
    if (auto self = weak.lock()) self->publish(outcome.event());
  });
}

void AppKitClipboardMonitor::publish(const ClipboardCaptureEvent& event) {
  if (onCapture_) onCapture_(event);
  snapshots_.publish(event.snapshot);
}

}  // namespace pellary::app
