#pragma once

#include <mutex>

#include "core/foundation/thread_annotations.h"

namespace pellary {

// std::mutex with the annotations Clang's thread-safety analysis reads, so
// that members can be PELLARY_GUARDED_BY it. Two kinds of use, each said at
// the declaration: a state lock guards members and is held only while they
// are read or changed; a serialisation mutex runs one operation at a time
// and may be held across calls to collaborators.
class PELLARY_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() PELLARY_ACQUIRE() { mutex_.lock(); }
  void unlock() PELLARY_RELEASE() { mutex_.unlock(); }
  bool try_lock() PELLARY_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope. A std::condition_variable_any may wait on it:
// the wait releases and retakes the mutex through unlock() and lock().
class PELLARY_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) PELLARY_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() PELLARY_RELEASE() {
    if (locked_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() PELLARY_ACQUIRE() {
    mutex_.lock();
    locked_ = true;
  }
  void unlock() PELLARY_RELEASE() {
    locked_ = false;
    mutex_.unlock();
  }

 private:
  Mutex& mutex_;
  bool locked_ = true;
};

}  // namespace pellary
