#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime/clipboard_reader.h"
#include "app/runtime/dispatch_queue.h"
#include "core/clip/clipboard_capture_pipeline.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/mutex.h"

namespace pellary::app {

// Watches the clipboard: reads each change once, hands the read to the
// capture pipeline and passes every captured event to the capture callback
// and then to the snapshot streams. A clipboard that reports its changes
// (Pasteboard::reportsChanges) has each one read as soon as it is reported,
// unless a newer one was reported first; the change count is also polled
// every 200 ms, which is all there is for a clipboard that reports nothing.
// Captures are processed one at a time, in clipboard order. Reads stop at the
// capture policy's maximum size. Once a change is read, the clipboard is told
// (Pasteboard::releaseBytes), so that a big copy is not held twice.
class ClipboardMonitor final : public ClipboardMonitoring, public std::enable_shared_from_this<ClipboardMonitor> {
 public:
  // Given the event to keep: a capture's bytes are moved along, not copied.
  using CaptureCallback = std::function<void(ClipboardCaptureEvent)>;
  // A copy turned away for its size: its largest type, its size and the limit.
  struct OversizeCopy {
    std::string type;
    std::int64_t byteSize = 0;
    std::int64_t maximumByteSize = 0;

    bool operator==(const OversizeCopy&) const = default;
  };

  static constexpr const char* queueLabel = "com.norvik.pellary.clipboard-monitor";
  static constexpr std::chrono::milliseconds pollInterval{200};
  static constexpr std::chrono::milliseconds pollLeeway{20};

  // Polls on a queue thread of its own and processes captures on another.
  static std::shared_ptr<ClipboardMonitor> create(std::shared_ptr<const ClipboardReader> reader,
                                                  std::shared_ptr<ClipboardCapturePipeline> pipeline,
                                                  CaptureCallback onCapture = {});
  // Polls on `queue` and processes captures in order on `captureQueue`.
  static std::shared_ptr<ClipboardMonitor> create(std::shared_ptr<const ClipboardReader> reader,
                                                  std::shared_ptr<ClipboardCapturePipeline> pipeline,
                                                  CaptureCallback onCapture, std::shared_ptr<DispatchQueue> queue,
                                                  std::shared_ptr<DispatchQueue> captureQueue);
  ~ClipboardMonitor() override;

  Subscription snapshots(SnapshotHandler handler) override;
  // What the clipboard holds when it runs is never captured.
  void start() override;
  void stop() override;
  void excludeContentHash(const std::string& contentHash) override;
  // Keeps one of our own writes from being captured.
  void markOwnWrite(std::int64_t changeCount);

  const std::shared_ptr<ClipboardCapturePipeline>& pipeline() const { return pipeline_; }
  // Each copy the pipeline turns away as too large, on the capture queue.
  Subscription oversizeCopies(std::function<void(const OversizeCopy&)> handler);

 private:
  ClipboardMonitor(std::shared_ptr<const ClipboardReader> reader, std::shared_ptr<ClipboardCapturePipeline> pipeline,
                   CaptureCallback onCapture, std::shared_ptr<DispatchQueue> queue,
                   std::shared_ptr<DispatchQueue> captureQueue);
  void poll();
  void readReported(const PasteboardContents& contents);
  void capture(ClipboardRead read);
  void publish(ClipboardCaptureEvent event);

  std::shared_ptr<const ClipboardReader> reader_;
  std::shared_ptr<ClipboardCapturePipeline> pipeline_;
  std::shared_ptr<DispatchQueue> queue_;
  std::shared_ptr<DispatchQueue> captureQueue_;
  CaptureCallback onCapture_;

  Mutex lock_;
  std::unique_ptr<DispatchTimer> timer_ PELLARY_GUARDED_BY(lock_);
  Subscription changes_ PELLARY_GUARDED_BY(lock_);  // the clipboard's reports, while running
  Broadcast<ClipboardSnapshot> snapshots_;
  Broadcast<OversizeCopy> oversizeCopies_;

  // Touched only on queue_.
  std::optional<std::int64_t> lastObservedChangeCount_;
};

}  // namespace pellary::app
