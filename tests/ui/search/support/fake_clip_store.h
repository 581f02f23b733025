/*
 * Keeps payloads in memory, keyed by the uuid of their clip. Adding, looking up by uuid and
 * deleting work on that map; the other overrides return empty results or do nothing, and save()
 * hands back the clip without storing it. One mutex guards both the map and the failure flag, so
 * calls may come from several threads.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clip/clip_store.h"

namespace pellary::ui::search_test {

// A store that hands out the payloads it was given (image bytes for
// previews) and fails every deletion when asked to.
class FakeClipStore : public ClipStore {
 public:
  void add(ClipPayload payload) {
    std::lock_guard lock(mutex_);
    // The key is read before the payload is moved in. Adding the same uuid again replaces the
    // earlier payload.
    payloads_[payload.clip.uuid] = std::move(payload);
  }
  void failDeletions() {
    std::lock_guard lock(mutex_);
    failDeletions_ = true;
  }

  Clip save(const ClipPayload& payload) override { return payload.clip; }
  std::optional<ClipPayload> clip(const Uuid& uuid) override {
    std::lock_guard lock(mutex_);
    const auto found = payloads_.find(uuid);
    if (found == payloads_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<ClipPayload> clip(const std::string&) override { return std::nullopt; }
  void update(const Clip&) override {}
  void deleteClip(const Uuid& uuid, bool) override {
    std::lock_guard lock(mutex_);
    // Thrown before the erase, so a failed deletion leaves the payload in place. The flag is not
    // cleared again.
    if (failDeletions_) throw std::runtime_error("The database is read-only.");
    payloads_.erase(uuid);
  }
  std::vector<Uuid> deleteAll(const std::string&, bool) override { return {}; }
  std::vector<Clip> recent(std::int64_t) override { return {}; }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override { return {}; }
  std::vector<RetentionRule> retentionRules() override { return {}; }
  void replaceRetentionRules(const std::vector<RetentionRule>&) override {}

 private:
  std::mutex mutex_;
  std::map<Uuid, ClipPayload> payloads_;
  bool failDeletions_ = false;
};

}  // namespace pellary::ui::search_test
