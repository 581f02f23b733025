#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime/dispatch_queue.h"
#include "app/runtime/pasteboard.h"
#include "core/clip/clip_store.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/mutex.h"

namespace pellary::app {

// Keeps the clipboard filled when the program that copied quits. The X
// server keeps no clipboard without an owner: when the owner goes away and
// what it held was stored as an entry, that entry is put back, each type
// with its stored bytes. A program about to quit that offers its clipboard
// (the clipboard manager's hand-over) hears that it is kept exactly then.
// Content that was never stored (a password manager's, an ignored copy) is
// not put back, and no older entry takes its place.
class ClipboardKeeper : public std::enable_shared_from_this<ClipboardKeeper> {
 public:
  // Puts back on `worker` (where the store is written) through `writer`.
  ClipboardKeeper(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<ClipStore> store,
                  std::shared_ptr<DispatchQueue> worker);

  // Watches the clipboard and answers hand-overs until stop().
  void start(std::shared_ptr<ClipboardWriting> writer);
  void stop();

  // The change was captured as content with this hash and handed on to be
  // stored (on the worker, ahead of any put-back).
  void noteCapture(std::int64_t changeCount, const std::string& contentHash);
  // Whether the clipboard's current content is one captured.
  bool keepsCurrent() const;

 private:
  // What the clipboard's own thread reads and writes (its change reports and
  // hand-over questions). It holds nothing of the clipboard's, so that thread
  // never ends the clipboard from inside its own reader.
  struct Tracking {
    struct Gone {
      std::int64_t emptyChange = 0;  // the change that left the clipboard empty
      std::int64_t heldChange = 0;   // what it held before
    };
    mutable Mutex mutex;
    std::int64_t current PELLARY_GUARDED_BY(mutex) = -1;                     // the newest change that held content
    std::map<std::int64_t, std::string> captured PELLARY_GUARDED_BY(mutex);  // the last few, by change
    std::optional<Gone> gone PELLARY_GUARDED_BY(mutex);

    // Whether the change left the clipboard empty after content.
    bool changed(const PasteboardContents& contents);
    bool keepsCurrent() const;
  };

  // Puts the gone content back once its hash is known.
  void putBackWhenKnown();

  const std::shared_ptr<Pasteboard> pasteboard_;
  const std::shared_ptr<ClipStore> store_;
  const std::shared_ptr<DispatchQueue> worker_;
  // Set by stop(): a put-back still queued then is dropped, so that stopping
  // on the GUI thread never waits on a write that needs that thread.
  const std::shared_ptr<std::atomic<bool>> stopped_ = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<Tracking> tracking_ = std::make_shared<Tracking>();

  mutable Mutex mutex_;
  std::shared_ptr<ClipboardWriting> writer_ PELLARY_GUARDED_BY(mutex_);
  Subscription changes_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::app
