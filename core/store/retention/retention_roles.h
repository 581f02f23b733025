#pragma once

#include <cstdint>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/retention_model.h"
#include "core/foundation/date.h"

namespace pellary {

// The three narrow views of the store that the retention engine works
// through, called in this order during a reap.

class TabrelRetentionInventory {
 public:
  virtual ~TabrelRetentionInventory() = default;
  // Every entry, oldest first; equal creation times by identity text.
  virtual std::vector<Clip> clipsForRetention() = 0;
};

class TabrelRetentionDeletionApplying {
 public:
  virtual ~TabrelRetentionDeletionApplying() = default;
  // In one transaction: prunes tombstones older than the cut-off, then
  // deletes the listed entries (unknown identities are ignored).
  virtual TabrelRetentionDeletionReceipt applyRetentionDeletions(const std::vector<TabrelRetentionDeletion>& deletions,
                                                                 Date removingTombstonesOlderThan) = 0;
};

class TabrelRetentionBlobCleaning {
 public:
  virtual ~TabrelRetentionBlobCleaning() = default;
  // Bytes freed by removing blob files that no entry references.
  virtual std::int64_t removeOrphanedRetentionBlobs() = 0;
};

}  // namespace pellary
