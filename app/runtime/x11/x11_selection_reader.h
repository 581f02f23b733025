#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/runtime/pasteboard.h"

namespace pellary::app {

// Reads the CLIPBOARD selection through an X connection of its own, on a
// worker thread, so that an owner that never answers stalls neither the GUI
// thread nor capture: every conversion is time-boxed, and a newer request
// abandons the read in progress.
class X11SelectionReader {
 public:
  struct Limits {
    // How long one conversion (or one incremental chunk) may take.
    std::chrono::milliseconds stepTimeout{1000};
    // How long one whole read may take.
    std::chrono::milliseconds readTimeout{3000};
    // The largest target read; a larger one abandons the read.
    std::size_t maximumTargetBytes = 256u * 1024 * 1024;
  };
  // Called on the worker with the request's number and the contents read.
  // Not called for an abandoned read.
  using Completion = std::function<void(std::int64_t request, PasteboardContents contents)>;

  // Nothing when no X display can be opened.
  static std::unique_ptr<X11SelectionReader> open(Completion completion, Limits limits);
  static std::unique_ptr<X11SelectionReader> open(Completion completion) { return open(std::move(completion), {}); }
  ~X11SelectionReader();

  X11SelectionReader(const X11SelectionReader&) = delete;
  X11SelectionReader& operator=(const X11SelectionReader&) = delete;

  // Reads the selection for the numbered change, abandoning any read in
  // progress.
  void request(std::int64_t number);
  // Abandons the read in progress and any pending request.
  void cancel();

  struct Connection;  // the X connection and its atoms; opaque

 private:
  X11SelectionReader(std::unique_ptr<Connection> connection, Completion completion, Limits limits);
  void run();
  void wake();

  std::unique_ptr<Connection> connection_;
  Completion completion_;
  Limits limits_;
  int wakeFd_ = -1;

  std::mutex mutex_;
  std::optional<std::int64_t> pending_;
  // Bumped by every request, cancel and shutdown; a read stops once it moved.
  std::atomic<std::uint64_t> generation_{0};
  bool stopping_ = false;
  std::condition_variable wakeUp_;
  std::thread worker_;
};

}  // namespace pellary::app
