/*
 * Keeps the newest snapshot behind a mutex and swaps the pointer, so readers keep what they took.
 * releaseBytes() puts a byteless copy under the same change count. contents() then calls the
 * reread callback and sleeps until publish() swaps the pointer and wakes it, or the timeout
 * passes.
 */
#include "app/runtime/published_contents.h"

#include <utility>

namespace pellary::app {

PublishedContents::PublishedContents(std::chrono::milliseconds rereadTimeout)
    : rereadTimeout_(rereadTimeout), contents_(std::make_shared<PasteboardContents>()) {}

std::int64_t PublishedContents::changeCount() const {
  MutexLock lock(mutex_);
  return contents_->changeCount;
}

std::shared_ptr<const PasteboardContents> PublishedContents::current() const {
  MutexLock lock(mutex_);
  return contents_;
}

std::shared_ptr<const PasteboardContents> PublishedContents::contents(const Reread& reread) const {
  MutexLock lock(mutex_);
  if (!bytesReleased_) return contents_;
  const std::shared_ptr<const PasteboardContents> released = contents_;
  // Set before unlocking, so concurrent callers share one reread; the callback runs unlocked
  // because it may publish at once.
  if (!rereadRequested_) {
    rereadRequested_ = true;
    lock.unlock();
    reread(released->changeCount);
    lock.lock();
  }
  // Compares pointers, as a reread keeps the change count; holding `released` prevents reuse of
  // its address.
  if (!published_.wait_for(lock, rereadTimeout_, [&]() PELLARY_REQUIRES(mutex_) { return contents_ != released; })) {
    rereadRequested_ = false;
  }
  return contents_;
}

PublishedContents::Outcome PublishedContents::publish(std::shared_ptr<const PasteboardContents> contents,
                                                      bool rereadable) {
  bool again = false;
  {
    MutexLock lock(mutex_);
    if (contents->changeCount < contents_->changeCount) return Outcome::stale;
    // Needs the old state, so it precedes the swap: with 7 released, publishing 7 gives
    // bytesAgain, 8 newChange.
    again = bytesReleased_ && contents_->changeCount == contents->changeCount;
    contents_ = std::move(contents);
    rereadable_ = rereadable;
    bytesReleased_ = false;
  }
  published_.notify_all();
  return again ? Outcome::bytesAgain : Outcome::newChange;
}

void PublishedContents::releaseBytes(std::int64_t changeCount, std::int64_t keptByteSize) {
  std::shared_ptr<const PasteboardContents> released;  // freed after unlocking
  MutexLock lock(mutex_);
  if (!rereadable_ || bytesReleased_ || contents_->changeCount != changeCount) return;
  if (contents_->byteSize() < keptByteSize) return;
  released = std::exchange(contents_, contents_->withoutBytes());
  bytesReleased_ = true;
  rereadRequested_ = false;
}

}  // namespace pellary::app
