#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/runtime/pasteboard.h"
#include "core/foundation/mutex.h"

namespace pellary::app {

// Reads the CLIPBOARD selection (or PRIMARY, the text selected last) through
// an X connection of its own, on a worker thread, so that an owner that never answers stalls neither the GUI
// thread nor capture: every conversion is time-boxed, and a newer request
// abandons the read in progress. It can also watch the selection's owner on
// that connection (XFixes), so that a change is read as soon as the server
// reports it, without a round trip through the GUI thread. A read the former
// owner was already asked for when a new owner came is finished first, within
// formerOwnerTimeout, and only then is the new owner read.
class X11SelectionReader {
 public:
  struct Limits {
    // How long one conversion (or one incremental chunk) may take.
    std::chrono::milliseconds stepTimeout{1000};
    // How long one whole read may take.
    std::chrono::milliseconds readTimeout{3000};
    // How long an owner that lost the selection in the middle of a read may
    // still take to answer what it was asked before: it holds up the read of
    // the change that replaced it.
    std::chrono::milliseconds formerOwnerTimeout{250};
    // The most bytes one read takes, all targets together, when the size
    // limit allows more (or none is set).
    std::int64_t maximumReadBytes = 256 * 1024 * 1024;
  };
  // Called on the worker with the request's number and the contents read.
  // Not called for an abandoned read.
  using Completion = std::function<void(std::int64_t request, PasteboardContents contents)>;
  // Watching the selection's owner: every change the server reports is read
  // at once, unless it is this process's own (counted where it is made).
  struct OwnerWatch {
    // Called on the worker for each change made by another client (or by
    // none: the selection cleared, its owner gone); gives the number to read
    // it under.
    std::function<std::int64_t()> numberChange;
    // Whether an owner window belongs to this process.
    std::function<bool(std::uint32_t window)> isOwn;
    // Called on the worker for each change this process made (a copy in one
    // of its own text fields, or a write).
    std::function<void()> ownChange;
  };

  enum class Selection { clipboard, primary };

  // Nothing when no X display can be opened. With a watch, the owner is
  // watched when the server offers XFixes (see watchesOwner()).
  static std::unique_ptr<X11SelectionReader> open(Completion completion, Limits limits,
                                                  std::optional<OwnerWatch> watch = std::nullopt,
                                                  Selection selection = Selection::clipboard);
  static std::unique_ptr<X11SelectionReader> open(Completion completion) { return open(std::move(completion), {}); }
  ~X11SelectionReader();

  X11SelectionReader(const X11SelectionReader&) = delete;
  X11SelectionReader& operator=(const X11SelectionReader&) = delete;

  // Whether the owner is watched: false without a watch or without XFixes.
  bool watchesOwner() const;
  // Reads the selection for the numbered change, abandoning any read in
  // progress.
  void request(std::int64_t number);
  // Abandons the read in progress and any pending request.
  void cancel();
  // Asked at the start of every read: once the bytes received for one read
  // pass it, the transfer stops and the contents say so (Pasteboard).
  void setSizeLimit(Pasteboard::SizeLimit limit);
  // Plays the desktop's clipboard manager (takes CLIPBOARD_MANAGER) while
  // the query is set: a program about to quit asks it to save the clipboard
  // (SAVE_TARGETS), and the answer is the query's. An empty query gives the
  // part up.
  void acceptHandOvers(Pasteboard::HandOverQuery keepsCurrent);

  struct Connection;  // the X connection and its atoms; opaque
  // What became of an event the reader was shown.
  enum class EventUse { notTaken, taken, numberedChange };

 private:
  X11SelectionReader(std::unique_ptr<Connection> connection, Completion completion, Limits limits,
                     std::optional<OwnerWatch> watch);
  void run();
  bool awaitRequest(std::int64_t& number, std::uint64_t& generation, std::int64_t& limit);
  EventUse noteOwnerChange(const void* event);
  void answerHandOver(const void* request);
  bool ownerIsOwn();
  void wake();

  std::unique_ptr<Connection> connection_;
  Completion completion_;
  Limits limits_;
  std::optional<OwnerWatch> watch_;
  int wakeFd_ = -1;

  Mutex mutex_;
  std::optional<std::int64_t> pending_ PELLARY_GUARDED_BY(mutex_);
  Pasteboard::SizeLimit sizeLimit_ PELLARY_GUARDED_BY(mutex_);
  Pasteboard::HandOverQuery keepsCurrent_ PELLARY_GUARDED_BY(mutex_);
  // Bumped by every request, cancel and shutdown; a read stops once it moved.
  std::atomic<std::uint64_t> generation_{0};
  bool stopping_ PELLARY_GUARDED_BY(mutex_) = false;
  std::condition_variable_any wakeUp_;
  std::thread worker_;
};

}  // namespace pellary::app
