#pragma once

#include <atomic>
#include <thread>

namespace pellary {

// Marks `running` with the calling thread for its scope and clears it however
// the scope ends, so that a call the marked work makes back into its owner
// can tell it is already inside and must not wait for itself.
class ThreadMark {
 public:
  explicit ThreadMark(std::atomic<std::thread::id>& running) : running_(running) {
    running_.store(std::this_thread::get_id());
  }
  ~ThreadMark() { running_.store(std::thread::id()); }
  ThreadMark(const ThreadMark&) = delete;
  ThreadMark& operator=(const ThreadMark&) = delete;

 private:
  std::atomic<std::thread::id>& running_;
};

}  // namespace pellary
