#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/retention_model.h"
#include "core/foundation/date.h"

namespace pellary {

// The entries one rule governs: those of its scope and key that no more
// specific rule claims. A category rule claims entries of its category; an
// application rule those of its application that no category rule claims; a
// kind rule those of its kind that no category or application rule claims;
// the global rule every entry whose kind has no rule and that no category or
// application rule claims. Keys compare with the stored text.
struct TabrelRetentionGovernance {
  RetentionScope scope = RetentionScope::global;
  std::string key;                        // the rule's own key; unused for the global rule
  std::vector<std::string> categoryKeys;  // keys of the category rules
  std::vector<std::string> appKeys;       // keys of the application rules
  std::vector<std::string> kindKeys;      // keys of the kind rules

  bool operator==(const TabrelRetentionGovernance&) const = default;
};

// What planning reads of one entry: never its content.
struct TabrelRetentionEntry {
  std::int64_t rowID = 0;
  Uuid uuid;
  Date createdAt;
  std::optional<Date> expiresAt;
  std::optional<TTLSource> ttlSource;
  std::int64_t byteSize = 0;
  bool isPinned = false;
  bool syncExcluded = false;
  ClipKind kind = ClipKind::text;
  std::optional<std::string> sourceBundleID;
  std::optional<PrivacyCategory> category;

  bool operator==(const TabrelRetentionEntry&) const = default;
};

// An entry's place in an order: its row, creation time and byte size.
struct TabrelRetentionKey {
  std::int64_t rowID = 0;
  Date createdAt;
  std::int64_t byteSize = 0;

  bool operator==(const TabrelRetentionKey&) const = default;
};

// Narrow questions about the history, all answered from one consistent read.
// A null governance asks about every entry; `pinned` narrows to one pin state.
class TabrelRetentionQueries {
 public:
  virtual ~TabrelRetentionQueries() = default;

  virtual std::int64_t entryCount(const TabrelRetentionGovernance* governance, std::optional<bool> pinned) = 0;
  // The byte sizes of every entry summed, at most the largest 64-bit integer.
  virtual std::int64_t byteTotal() = 0;
  // In no particular order.
  virtual std::vector<TabrelRetentionKey> entryKeys(const TabrelRetentionGovernance* governance,
                                                    std::optional<bool> pinned) = 0;
  // Unpinned entries the rule governs whose lifetime is not manual and whose
  // creation time plus `ttl` (not negative) is at or before `now`.
  virtual std::vector<TabrelRetentionEntry> entriesPastLifetime(const TabrelRetentionGovernance& governance, double ttl,
                                                                Date now) = 0;
  // Unpinned entries with a manual lifetime whose stored expiry is at or before `now`.
  virtual std::vector<TabrelRetentionEntry> entriesPastManualExpiry(Date now) = 0;
  // The entries of these rows that can be read, in no particular order.
  virtual std::vector<TabrelRetentionEntry> entries(const std::vector<std::int64_t>& rowIDs) = 0;
  // The whole clips of these rows that can be read, in no particular order.
  virtual std::vector<Clip> clips(const std::vector<std::int64_t>& rowIDs) = 0;
};

// The three narrow views of the store that the retention engine works
// through, called in this order during a reap.

class TabrelRetentionInventory {
 public:
  virtual ~TabrelRetentionInventory() = default;
  // Every entry, oldest first; equal creation times by identity text.
  virtual std::vector<Clip> clipsForRetention() = 0;
  // Runs `plan` over narrow questions answered from one read of the history
  // and returns true, so that planning never loads every entry; false,
  // without calling it, when the inventory cannot answer them.
  virtual bool queryRetention(const std::function<void(TabrelRetentionQueries&)>& plan) {
    static_cast<void>(plan);
    return false;
  }
};

class TabrelRetentionDeletionApplying {
 public:
  virtual ~TabrelRetentionDeletionApplying() = default;
  // In one transaction: prunes tombstones older than the cut-off, then
  // deletes the listed entries (unknown identities are ignored).
  virtual TabrelRetentionDeletionReceipt applyRetentionDeletions(const std::vector<TabrelRetentionDeletion>& deletions,
                                                                 Date removingTombstonesOlderThan) = 0;
};

}  // namespace pellary
