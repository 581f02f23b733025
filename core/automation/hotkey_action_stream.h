#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>

#include "core/automation/hotkey_model.h"
#include "core/foundation/broadcast.h"
#include "core/foundation/export.h"

namespace pellary {

// One subscriber's presses, in the order they came, buffered without limit:
// a consumer that pauses gets every press once it reads again. The stream
// lasts until close() or its destruction, which take it out of the
// broadcaster. next() may wait on one thread while close() is called on
// another.
class PELLARY_CORE_EXPORT HotkeyActionStream {
 public:
  HotkeyActionStream(HotkeyActionStream&& other) noexcept = default;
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

  HotkeyActionStream(std::shared_ptr<Buffer> buffer, Subscription subscription);

  std::shared_ptr<Buffer> buffer_;
  Subscription subscription_;
};

// The subscribers of one hotkey centre. The centre's handlers hold it, not
// the centre, so that a press reaches the streams while the centre is busy.
// A press is handed to the streams outside the subscriber table's lock.
class PELLARY_CORE_EXPORT HotkeyActionBroadcaster {
 public:
  HotkeyActionStream subscribe();
  void broadcast(HotkeyAction action) const { presses_.publish(action); }
  std::size_t subscriberCount() const { return presses_.subscriberCount(); }

 private:
  Broadcast<HotkeyAction> presses_;
};

}  // namespace pellary
