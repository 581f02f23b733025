#include "app/runtime/tabrel_capture_recorder.h"

#include <malloc.h>

#include <optional>
#include <utility>

#include "core/store/database/database.h"

namespace pellary::app {

namespace {

std::int64_t payloadBytes(const ClipboardCaptureEvent& event) {
  std::int64_t total = 0;
  for (const ClipRepresentation& representation : event.snapshot.representations) {
    if (representation.data) total += static_cast<std::int64_t>(representation.data->size());
  }
  return total;
}

// From this size on, the memory a capture's copies took is handed back to the
// system once it is recorded, rather than kept by the allocator.
constexpr std::int64_t largeCaptureBytes = 1024 * 1024;

}  // namespace

TabrelCaptureRecorder::TabrelCaptureRecorder(std::shared_ptr<ClipboardIngestionService> ingestion,
                                             std::shared_ptr<TabrelRuntimeRetentionController> retentionController,
                                             StoreRemovalCheck storeWasRemoved, Clock now, CaptureQueueLimits limits)
    : ingestion_(std::move(ingestion)),
      retentionController_(std::move(retentionController)),
      storeWasRemoved_(std::move(storeWasRemoved)),
      now_(std::move(now)),
      limits_(limits) {}

void TabrelCaptureRecorder::record(ClipboardCaptureEvent event) {
  const bool large = payloadBytes(event) >= largeCaptureBytes;
  recordOne(std::move(event));
  // The copies of a large capture are gone by now (the event's bytes were
  // kept only when it waits); the allocator would otherwise hold on to
  // their pages.
  if (large) ::malloc_trim(0);
}

void TabrelCaptureRecorder::recordOne(ClipboardCaptureEvent event) {
  if (!storeIsUsable()) return;
  // While older copies still wait, this one is not tried ahead of them.
  std::optional<CaptureFailureReason> failure = savePending();
  if (failure == CaptureFailureReason::databaseDamaged) return;
  if (!failure) failure = attempt(event);
  if (failure == CaptureFailureReason::databaseDamaged) {
    stopForDamage();
    return;
  }
  if (failure) {
    publish(*failure);
    if (isRetryable(*failure)) enqueue(std::move(event));
  }
  reap();
}

void TabrelCaptureRecorder::tick() {
  if (!storeIsUsable()) return;
  // A copy still failing was reported when it came in.
  savePending();
  reap();
}

void TabrelCaptureRecorder::stopForFoundDamage() {
  if (storeIsUsable()) stopForDamage();
}

Subscription TabrelCaptureRecorder::observeDiagnostics(std::function<void(const CaptureDiagnostic&)> handler) {
  return diagnostics_.subscribe(std::move(handler));
}

std::size_t TabrelCaptureRecorder::pendingCount() const {
  MutexLock guard(mutex_);
  return pending_.size();
}

bool TabrelCaptureRecorder::hasStopped() const {
  MutexLock guard(mutex_);
  return stopped_;
}

bool TabrelCaptureRecorder::storeIsUsable() {
  {
    MutexLock guard(mutex_);
    if (stopped_) return false;
  }
  bool removed = false;
  try {
    removed = storeWasRemoved_ && storeWasRemoved_();
  } catch (...) {
    // A check that cannot tell leaves the writes to the database's own checks.
  }
  if (!removed) return true;

  std::int64_t lost = 0;
  {
    MutexLock guard(mutex_);
    stopped_ = true;
    lost = static_cast<std::int64_t>(pending_.size());
    pending_.clear();
    pendingBytes_ = 0;
  }
  if (lost > 0) publish(CaptureFailureReason::dropped, lost);
  publish(CaptureFailureReason::storeDeleted);
  return false;
}

void TabrelCaptureRecorder::stopForDamage() {
  // Every later copy would fail alike: capturing stops, the file stays as it is.
  {
    MutexLock guard(mutex_);
    stopped_ = true;
    pending_.clear();
    pendingBytes_ = 0;
  }
  publish(CaptureFailureReason::databaseDamaged);
}

std::optional<CaptureFailureReason> TabrelCaptureRecorder::savePending() {
  for (;;) {
    PendingCapture head;
    {
      MutexLock guard(mutex_);
      if (pending_.empty()) return std::nullopt;
      head = std::move(pending_.front());
      pending_.pop_front();
      pendingBytes_ -= head.byteSize;
    }
    const std::optional<CaptureFailureReason> failure = attempt(head.event);
    if (!failure) continue;
    if (*failure == CaptureFailureReason::databaseDamaged) {
      stopForDamage();
      return failure;
    }
    if (!isRetryable(*failure)) {
      // The store refuses this copy itself: keeping it would hold up the rest.
      publish(CaptureFailureReason::saveFailed);
      continue;
    }
    MutexLock guard(mutex_);
    pendingBytes_ += head.byteSize;
    pending_.push_front(std::move(head));
    return failure;
  }
}

std::optional<CaptureFailureReason> TabrelCaptureRecorder::attempt(ClipboardCaptureEvent& event) {
  try {
    // Privacy and retention decline by outcome; only a failed save throws,
    // and it gives the event's bytes back.
    ingestion_->ingest(std::move(event));
    return std::nullopt;
  } catch (...) {
    return captureFailureReason(std::current_exception());
  }
}

void TabrelCaptureRecorder::enqueue(ClipboardCaptureEvent&& event) {
  std::int64_t dropped = 0;
  {
    MutexLock guard(mutex_);
    const std::int64_t bytes = payloadBytes(event);
    pending_.push_back(PendingCapture{std::move(event), bytes});
    pendingBytes_ += bytes;
    while (pending_.size() > 1 && (pending_.size() > limits_.count || pendingBytes_ > limits_.bytes)) {
      pendingBytes_ -= pending_.front().byteSize;
      pending_.pop_front();
      ++dropped;
    }
  }
  if (dropped > 0) publish(CaptureFailureReason::dropped, dropped);
}

void TabrelCaptureRecorder::reap() {
  try {
    retentionController_->automaticReap(now_());
  } catch (...) {
    // The stamp stays, so the next capture or tick reaps again.
    publish(CaptureFailureReason::reapFailed);
  }
}

void TabrelCaptureRecorder::publish(CaptureFailureReason reason, std::int64_t count) {
  diagnostics_.publish(CaptureDiagnostic{.reason = reason, .count = count});
}

}  // namespace pellary::app
