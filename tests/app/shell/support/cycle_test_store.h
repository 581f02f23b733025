#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/digest.h"
#include "core/foundation/mutex.h"
#include "core/store/database/database_clip_store.h"
#include "tests/support/temporary_directory.h"

namespace pellary::app::testing {

// An encrypted store in a temporary folder for the cycle hotkeys' tests; a
// hook runs before an entry is loaded, so a test can take it away then.
class CycleTestStore final : public DatabaseClipStore {
 public:
  explicit CycleTestStore(const pellary::testing::TemporaryDirectory& folder)
      : DatabaseClipStore(folder.path() / "tabrel.sqlite", folder.path() / "blobs", Bytes(32, 0x31), Bytes(32, 0x32)) {}

  std::optional<ClipPayload> clip(const Uuid& uuid) override {
    if (beforeLoad) beforeLoad(uuid);
    return DatabaseClipStore::clip(uuid);
  }
  using DatabaseClipStore::clip;

  // Saves a text entry, each a second after the one before.
  Clip add(const std::string& text, bool masked = false, bool pinned = false) {
    Clip clip;
    clip.uuid = Uuid::random();
    clip.createdAt = Date::fromSecondsSince1970(1'700'000'000 + static_cast<double>(++saved_));
    clip.modifiedAt = clip.createdAt;
    clip.kind = ClipKind::text;
    clip.previewText = text;
    clip.fullText = text;
    clip.byteSize = static_cast<std::int64_t>(text.size());
    clip.contentHash = sha256Hex(text);
    clip.isMasked = masked;
    clip.isPinned = pinned;
    return save({clip, {{"public.utf8-plain-text", Bytes(text.begin(), text.end()), std::nullopt}}});
  }

  std::function<void(const Uuid&)> beforeLoad;

 private:
  int saved_ = 0;
};

// Keeps the text of every payload written, in order; fails when told to.
class RecordingClipboardWriter final : public ClipboardWriting {
 public:
  ClipboardWriteReceipt write(const ClipPayload& payload, ClipboardWriteMode mode) override {
    MutexLock lock(mutex_);
    if (fail_) throw std::runtime_error("the clipboard refused the write");
    texts_.push_back(payload.clip.fullText.value_or(""));
    modes_.push_back(mode);
    return {static_cast<std::int64_t>(texts_.size()), Date::now()};
  }
  ClipboardWriteReceipt write(const std::vector<ClipPayload>&, const std::string&, ClipboardWriteMode) override {
    throw std::logic_error("the cycle writes one entry at a time");
  }

  void setFailing(bool fail) {
    MutexLock lock(mutex_);
    fail_ = fail;
  }
  std::vector<std::string> texts() const {
    MutexLock lock(mutex_);
    return texts_;
  }
  std::vector<ClipboardWriteMode> modes() const {
    MutexLock lock(mutex_);
    return modes_;
  }

 private:
  mutable Mutex mutex_;
  bool fail_ PELLARY_GUARDED_BY(mutex_) = false;
  std::vector<std::string> texts_ PELLARY_GUARDED_BY(mutex_);
  std::vector<ClipboardWriteMode> modes_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::app::testing
