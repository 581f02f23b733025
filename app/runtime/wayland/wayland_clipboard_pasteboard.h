#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/pasteboard.h"
#include "app/runtime/published_contents.h"
#include "app/runtime/wayland/wayland_data_control.h"
#include "core/foundation/mutex.h"

struct wl_display;
struct wl_registry;
struct wl_proxy;

namespace pellary::app {

// The Wayland clipboard behind the Pasteboard contract, as a data-control
// client on a connection of its own, served by a worker thread: every
// selection change is numbered and read once, as soon as the compositor
// reports it, through pipes with the same time-outs and size limit as the
// X11 reader (an owner that never writes, closes early or sends too much
// stalls nothing); a newer change or a write abandons the read in progress.
// Writes set the selection with a source that serves every type until it is
// replaced; they are counted where they are made, so the compositor's echo of
// them is never taken for another client's change. The primary selection is
// read on request. No source application can be known here. Every function
// may be called from any thread.
class WaylandClipboardPasteboard final : public Pasteboard {
 public:
  struct Limits {
    // How long one type may go without bytes.
    std::chrono::milliseconds stepTimeout{1000};
    // How long one whole read may take.
    std::chrono::milliseconds readTimeout{3000};
    // The most bytes one read takes, all types together, when the size limit
    // allows more (or none is set).
    std::int64_t maximumReadBytes = 256 * 1024 * 1024;
    // How long a reader of our own data may go without taking bytes before
    // it is given up.
    std::chrono::milliseconds serveTimeout{10'000};
  };

  // What another side of the desktop that the compositor bridges to the
  // Wayland clipboard knows of its copies (Xwayland's: see
  // XwaylandClipboardMarks). Used on the worker only.
  struct Bridge {
    // The marker types of the copy bridged since the last call, asked for
    // each change read.
    std::function<std::vector<std::string>()> marksOfNewCopy;
    // Readable when that side has news; -1 for none.
    int descriptor = -1;
    // Whether the program whose copy was bridged last went away since the
    // last call. A compositor may go on offering such a copy, whose every
    // read then gives nothing (KWin does): the clipboard is then taken for
    // empty, as when its owner is gone.
    std::function<bool()> copyGone;
  };

  // Nothing when WAYLAND_DISPLAY cannot be reached or the compositor offers
  // no data-control protocol (or no seat).
  static std::shared_ptr<WaylandClipboardPasteboard> open(Limits limits, Bridge bridge);
  static std::shared_ptr<WaylandClipboardPasteboard> open(Limits limits);
  static std::shared_ptr<WaylandClipboardPasteboard> open() { return open(Limits{}); }
  ~WaylandClipboardPasteboard() override;

  WaylandClipboardPasteboard(const WaylandClipboardPasteboard&) = delete;
  WaylandClipboardPasteboard& operator=(const WaylandClipboardPasteboard&) = delete;

  std::int64_t changeCount() const override;
  std::shared_ptr<const PasteboardContents> contents() const override;
  // Throws PasteboardWriteError: a type without a MIME form, or the
  // compositor gone (ownershipRefused).
  std::int64_t write(const std::vector<PasteboardItem>& items, const OwnChangeMarker& markOwnChange) override;
  bool reportsChanges() const override { return true; }
  Subscription observeChanges(ChangeHandler handler) override;
  void limitReadSize(SizeLimit limit) override;
  // Another client's change of at least keptByteSize bytes is let go once
  // read; contents() reads it again from its owner when asked.
  void releaseBytes(std::int64_t changeCount) override;

  static constexpr std::int64_t keptByteSize = 1024 * 1024;
  // How long contents() waits for bytes it let go to be read again.
  static constexpr std::chrono::milliseconds rereadTimeout{5000};

  // Reads what the primary selection holds (the text selected last) and
  // gives it to `done` on the worker thread: no types when nothing holds it,
  // its owner does not answer in time or the compositor is gone.
  using PrimaryCompletion = std::function<void(PasteboardContents contents)>;
  void readPrimarySelection(PrimaryCompletion done);

  WaylandDataControl protocol() const { return protocol_; }
  // Whether the connection to the compositor was lost: nothing is read or
  // written through it any more.
  bool compositorGone() const { return broken_; }
  // Whether the compositor of WAYLAND_DISPLAY answers a new connection's
  // round trip within `timeout`; it cannot hold the caller longer.
  static bool compositorAnswers(std::chrono::milliseconds timeout);

  // Opaque to users; public so that the protocol's listeners reach it.
  struct Worker;

 private:
  WaylandClipboardPasteboard() = default;
  void run();
  void post(std::function<void()> task);
  void wake();
  std::int64_t nextChange();
  // `rereadable`: read from another client, who can be asked again.
  void publish(PasteboardContents contents, bool rereadable);

  WaylandDataControl protocol_ = WaylandDataControl::none;
  Limits limits_;
  Bridge bridge_;                   // worker thread only
  std::unique_ptr<Worker> worker_;  // touched only by the worker thread once it runs
  int wakeFd_ = -1;
  std::atomic<bool> broken_{false};
  // Writes waiting for the worker: a read in progress gives way to them.
  std::atomic<int> writesWaiting_{0};

  PublishedContents published_{rereadTimeout};
  mutable Mutex mutex_;
  std::int64_t latestChange_ PELLARY_GUARDED_BY(mutex_) = 0;  // the newest change numbered, read or not
  SizeLimit sizeLimit_ PELLARY_GUARDED_BY(mutex_);
  std::deque<std::function<void()>> tasks_ PELLARY_GUARDED_BY(mutex_);
  bool stopping_ PELLARY_GUARDED_BY(mutex_) = false;

  Broadcast<std::shared_ptr<const PasteboardContents>> changes_;
  std::thread thread_;
};

}  // namespace pellary::app
