#include "app/runtime/clipboard_keeper.h"

#include <utility>

namespace pellary::app {
namespace {

// Captures are noted a little after their change was seen; a few suffice.
constexpr std::size_t keptCaptures = 8;

}  // namespace

ClipboardKeeper::ClipboardKeeper(std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<ClipStore> store,
                                 std::shared_ptr<DispatchQueue> worker)
    : pasteboard_(std::move(pasteboard)), store_(std::move(store)), worker_(std::move(worker)) {}

void ClipboardKeeper::start(std::shared_ptr<ClipboardWriting> writer) {
  std::weak_ptr<ClipboardKeeper> weak = weak_from_this();
  Subscription changes = pasteboard_->observeChanges([weak](const std::shared_ptr<const PasteboardContents>& contents) {
    if (auto self = weak.lock()) self->changed(*contents);
  });
  stopped_->store(false);
  Subscription replaced;
  {
    MutexLock lock(mutex_);
    writer_ = std::move(writer);
    replaced = std::exchange(changes_, std::move(changes));
  }
  pasteboard_->acceptHandOvers([weak] {
    auto self = weak.lock();
    return self && self->keepsCurrent();
  });
}

void ClipboardKeeper::stop() {
  stopped_->store(true);
  pasteboard_->acceptHandOvers(nullptr);
  Subscription changes;
  MutexLock lock(mutex_);
  changes = std::move(changes_);
  writer_.reset();
  gone_.reset();
}

void ClipboardKeeper::noteCapture(std::int64_t changeCount, const std::string& contentHash) {
  {
    MutexLock lock(mutex_);
    captured_[changeCount] = contentHash;
    while (captured_.size() > keptCaptures) captured_.erase(captured_.begin());
  }
  putBackWhenKnown();
}

bool ClipboardKeeper::keepsCurrent() const {
  MutexLock lock(mutex_);
  return captured_.contains(current_);
}

void ClipboardKeeper::changed(const PasteboardContents& contents) {
  {
    MutexLock lock(mutex_);
    if (!contents.types.empty() || contents.oversize) {
      current_ = contents.changeCount;
      gone_.reset();
      return;
    }
    // The owner went away (or cleared the clipboard).
    if (current_ < 0) return;
    gone_ = Gone{contents.changeCount, current_};
    current_ = contents.changeCount;
  }
  putBackWhenKnown();
}

void ClipboardKeeper::putBackWhenKnown() {
  std::string contentHash;
  std::int64_t emptyChange = 0;
  std::shared_ptr<ClipboardWriting> writer;
  {
    MutexLock lock(mutex_);
    if (!gone_ || !writer_) return;
    auto found = captured_.find(gone_->heldChange);
    if (found == captured_.end()) return;
    contentHash = found->second;
    emptyChange = gone_->emptyChange;
    writer = writer_;
    gone_.reset();
  }
  // Behind the save of that capture on the same worker, so the entry is there.
  worker_->async([pasteboard = pasteboard_, store = store_, writer = std::move(writer), stopped = stopped_,
                  contentHash = std::move(contentHash), emptyChange] {
    // A copy made since has the clipboard now.
    if (stopped->load() || pasteboard->changeCount() != emptyChange) return;
    try {
      std::optional<ClipPayload> entry = store->clip(contentHash);
      if (!entry) return;  // declined, deleted or expired: nothing to put back
      writer->write(*entry, ClipboardWriteMode::complete);
    } catch (...) {
      // The clipboard stays empty, as it would without a keeper.
    }
  });
}

}  // namespace pellary::app
