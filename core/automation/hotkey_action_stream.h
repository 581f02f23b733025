#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/automation/hotkey_model.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"

namespace pellary {

class HotkeyActionBroadcaster;

// One subscriber's presses, in the order they came, buffered without limit:
// a consumer that pauses gets every press once it reads again. The stream
// lasts until close() or its destruction, which take it out of the
// broadcaster. next() may wait on one thread while close() is called on
// another.
class PELLARY_CORE_EXPORT HotkeyActionStream {
 public:
  HotkeyActionStream(HotkeyActionStream&& other) noexcept;
  HotkeyActionStream& operator=(HotkeyActionStream&& other) noexcept;
  HotkeyActionStream(const HotkeyActionStream&) = delete;
  HotkeyActionStream& operator=(const HotkeyActionStream&) = delete;
  ~HotkeyActionStream();

  // The oldest press not yet read; waits for one. Nothing once the stream is closed.
  std::optional<HotkeyAction> next();
  // As next(), but nothing either when no press came within the time.
  std::optional<HotkeyAction> next(std::chrono::nanoseconds timeout);
  // The oldest press not yet read, without waiting.
  std::optional<HotkeyAction> tryNext();

  // Ends the stream: presses still buffered are dropped, later ones are not
  // taken, and a next() waiting elsewhere returns nothing. Idempotent.
  void close();
  bool isClosed() const;

 private:
  friend class HotkeyActionBroadcaster;
  struct Buffer;

  HotkeyActionStream(std::shared_ptr<Buffer> buffer, std::weak_ptr<HotkeyActionBroadcaster> broadcaster, Uuid id);

  std::shared_ptr<Buffer> buffer_;
  std::weak_ptr<HotkeyActionBroadcaster> broadcaster_;
  Uuid id_;
};

// The subscribers of one hotkey centre. The centre's handlers hold it, not
// the centre, so that a press reaches the streams while the centre is busy.
// Its lock guards the table only: presses are handed to the streams after it
// is released.
class PELLARY_CORE_EXPORT HotkeyActionBroadcaster : public std::enable_shared_from_this<HotkeyActionBroadcaster> {
 public:
  HotkeyActionStream subscribe();
  void broadcast(HotkeyAction action) const;
  std::size_t subscriberCount() const;

 private:
  friend class HotkeyActionStream;
  void remove(const Uuid& id);

  mutable Mutex mutex_;
  std::unordered_map<Uuid, std::shared_ptr<HotkeyActionStream::Buffer>> buffers_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
