#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/runtime/pasteboard.h"
#include "core/foundation/mutex.h"

namespace pellary::app {

// What a clipboard that reads other programs' copies published last. A big
// change's bytes are let go once a reader holds its own copy of them, and
// read again from the change's owner when they are asked for. Every function
// may be called from any thread.
class PublishedContents {
 public:
  // How long contents() waits for bytes it let go to be read again.
  explicit PublishedContents(std::chrono::milliseconds rereadTimeout);

  std::int64_t changeCount() const;
  // As published, with or without its bytes.
  std::shared_ptr<const PasteboardContents> current() const;
  // Asks the owner to read the change again.
  using Reread = std::function<void(std::int64_t changeCount)>;
  // The contents with their bytes: where they were let go, `reread` is asked
  // once (until the change is published again) and the answer is awaited.
  // A read that fails publishes nothing: the contents then come without
  // their bytes, and the next call asks again.
  std::shared_ptr<const PasteboardContents> contents(const Reread& reread) const;

  enum class Outcome {
    stale,       // a read older than what was published: dropped
    newChange,   // published, a change to report
    bytesAgain,  // the bytes of the change published before, read again
  };
  // `rereadable`: read from another program, who can be asked again. A read
  // that a newer change overtook still counts (that change comes after it).
  Outcome publish(std::shared_ptr<const PasteboardContents> contents, bool rereadable);
  // Lets the change's bytes go when it is still the one published, read from
  // another program and at least `keptByteSize` bytes.
  void releaseBytes(std::int64_t changeCount, std::int64_t keptByteSize);

 private:
  const std::chrono::milliseconds rereadTimeout_;
  mutable Mutex mutex_;
  std::shared_ptr<const PasteboardContents> contents_ PELLARY_GUARDED_BY(mutex_);
  bool rereadable_ PELLARY_GUARDED_BY(mutex_) = false;
  bool bytesReleased_ PELLARY_GUARDED_BY(mutex_) = false;  // contents_ lacks its change's bytes
  mutable bool rereadRequested_ PELLARY_GUARDED_BY(mutex_) = false;
  mutable std::condition_variable_any published_;
};

}  // namespace pellary::app
