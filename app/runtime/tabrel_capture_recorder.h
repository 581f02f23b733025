#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/runtime/capture_diagnostics.h"
#include "app/runtime/tabrel_runtime_retention_controller.h"
#include "core/clip/capture_types.h"
#include "core/clip/clipboard_ingestion.h"
#include "core/foundation/broadcast.h"
#include "core/foundation/date.h"
#include "core/foundation/mutex.h"

namespace pellary::app {

// What the queue of copies waiting for the store holds at most: copies, and
// their bytes together. The newest copy is always kept, however large.
struct CaptureQueueLimits {
  std::size_t count = 64;
  std::int64_t bytes = 128 * 1024 * 1024;
};

// Takes captures from the monitor into the store and keeps the store tidy:
// ingests each capture, keeps a copy the store could not take for the moment
// in a bounded queue and saves it once the store takes writes again (at the
// next capture or the next timer tick), reaps through the retention
// controller's once-a-minute gate, and stops writing for good once the
// database file is found deleted. Every failure is published as a
// CaptureDiagnostic; none leaves here as an exception.
//
// record() and tick() are meant for one serial worker; the queue's state is
// guarded all the same, so the accessors may be read from anywhere.
class TabrelCaptureRecorder {
 public:
  // True once the database file is no longer the one at its path.
  using StoreRemovalCheck = std::function<bool()>;

  TabrelCaptureRecorder(std::shared_ptr<ClipboardIngestionService> ingestion,
                        std::shared_ptr<TabrelRuntimeRetentionController> retentionController,
                        StoreRemovalCheck storeWasRemoved, Clock now = &Date::now, CaptureQueueLimits limits = {});

  // Saves what is waiting, then this capture (or queues it behind what still
  // waits), then reaps when a minute has passed. The event's bytes are kept
  // only when the copy has to wait.
  void record(ClipboardCaptureEvent event);
  // The timer's work: saves what is waiting and reaps when a minute has passed.
  void tick();
  // Damage a check of the whole store found (told on the capture worker)
  // stops capturing as a damaged save does.
  void stopForFoundDamage();

  // Diagnostics are delivered on the thread that records.
  Subscription observeDiagnostics(std::function<void(const CaptureDiagnostic&)> handler);

  std::size_t pendingCount() const;
  // True once the database was found deleted: nothing is written any more.
  bool hasStopped() const;

 private:
  struct PendingCapture {
    ClipboardCaptureEvent event;
    std::int64_t byteSize = 0;
  };

  void recordOne(ClipboardCaptureEvent event);
  // False once the database file is gone (reported the first time).
  bool storeIsUsable();
  // Saves waiting copies in order; the reason when one still fails.
  std::optional<CaptureFailureReason> savePending();
  // Stops capturing for good and says why: the database is damaged.
  void stopForDamage();
  // Ingests one capture, taking its bytes; the reason when the save failed,
  // and then the event is left whole for another try.
  std::optional<CaptureFailureReason> attempt(ClipboardCaptureEvent& event);
  void enqueue(ClipboardCaptureEvent&& event);
  void reap();
  void publish(CaptureFailureReason reason, std::int64_t count = 1);

  const std::shared_ptr<ClipboardIngestionService> ingestion_;
  const std::shared_ptr<TabrelRuntimeRetentionController> retentionController_;
  const StoreRemovalCheck storeWasRemoved_;
  const Clock now_;
  const CaptureQueueLimits limits_;
  Broadcast<CaptureDiagnostic> diagnostics_;

  mutable Mutex mutex_;
  std::deque<PendingCapture> pending_ PELLARY_GUARDED_BY(mutex_);
  std::int64_t pendingBytes_ PELLARY_GUARDED_BY(mutex_) = 0;
  bool stopped_ PELLARY_GUARDED_BY(mutex_) = false;
};

}  // namespace pellary::app
