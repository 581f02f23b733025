#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/retention_model.h"
#include "core/foundation/broadcast.h"
#include "core/foundation/uuid.h"

namespace pellary {

// How the rest of the system keeps the clip history. A clip's identity is its
// uuid; its id is the store's row number, assigned on the first save and
// ignored whenever a clip is handed in. Every operation may be called from
// any thread, also concurrently; all but observeRecent may throw.
class ClipStore {
 public:
  virtual ~ClipStore() = default;

  // Stores the clip with its representations. A stored clip with the same
  // contentHash is bumped instead (dates taken over, useCount + 1) and
  // returned; otherwise the new clip comes back with its id and, when its
  // first representation went to a blob file, that file's path.
  virtual Clip save(const ClipPayload& payload) = 0;
  // As save(), but the store may let go of representation bytes it no longer
  // needs during the save (a capture can be tens of megabytes), and may move
  // the payload's clip into what it returns; a clip it bumped may carry its
  // text as lists do. Whenever the save fails, the payload is as it was given.
  virtual Clip saveReleasingBytes(ClipPayload& payload) { return save(payload); }
  // The clip with all its representations (bytes loaded, sorted by type) and
  // its whole text.
  virtual std::optional<ClipPayload> clip(const Uuid& uuid) = 0;
  // As above, for the newest clip with that content hash.
  virtual std::optional<ClipPayload> clip(const std::string& contentHash) = 0;
  // Rewrites every field but id and uuid; an unknown uuid changes nothing.
  virtual void update(const Clip& clip) = 0;
  // Deletes the clip and the blob files nothing else uses; an unknown uuid is no failure.
  virtual void deleteClip(const Uuid& uuid, bool createTombstone) = 0;
  // Deletes every clip of that source application, pinned ones too.
  virtual std::vector<Uuid> deleteAll(const std::string& sourceBundleID, bool createTombstones) = 0;
  // Pinned clips first, then newest first; empty for a limit below 1. Lists
  // carry a text longer than listedTextHeadBytes by its start (Clip::wholeText).
  virtual std::vector<Clip> recent(std::int64_t limit) = 0;

  using ClipListHandler = std::function<void(const std::vector<Clip>&)>;
  // Called once when the stream ends: nullptr when it finished, else the failure.
  using StreamCompletionHandler = std::function<void(std::exception_ptr)>;
  // The current recent list at once, then a fresh one after every committed
  // change of the clips, until the subscription is dropped.
  virtual Subscription observeRecent(std::int64_t limit, ClipListHandler onList,
                                     StreamCompletionHandler onCompletion = {}) = 0;

  // In the order in which they were last stored.
  virtual std::vector<RetentionRule> retentionRules() = 0;
  // Atomically; the ids of the given rules are ignored and fresh ones assigned.
  virtual void replaceRetentionRules(const std::vector<RetentionRule>& rules) = 0;

  // Gives memory the store keeps only to be faster (cached pages) back; for
  // when nothing will read for a while.
  virtual void releaseCachedMemory() {}
  // Searches typed one after another read mostly the same pages: the cache
  // may keep more of them until releaseCachedMemory.
  virtual void widenCacheForSearching() {}
};

}  // namespace pellary
