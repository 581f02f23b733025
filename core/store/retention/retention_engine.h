// core/store/retention: the retention engine, which decides for each clip
// when it expires, previews what the rules would remove and reaps it,
// working on the store only through the three narrow roles of
// retention_roles.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/clip/retention_model.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/store/retention/retention_roles.h"

namespace pellary {

// How the history's dates stand to the clock, once the clock was seen to
// jump. The history's own time runs on as time really passes; the clock may
// be behind it (`shift`), and where the history's time had to leap forward
// with a clock put forward, or was found dated ahead of the clock, no time
// passed over that stretch (`skips`).
struct ClockCorrection {
  struct Skip {
    Date from;
    Date to;

    bool operator==(const Skip&) const = default;
  };

  // New copies are dated this much later than the clock reads.
  double shift = 0;  // seconds, not negative
  // In order, apart from each other.
  std::vector<Skip> skips;

  bool operator==(const ClockCorrection&) const = default;
  bool isNone() const { return shift == 0 && skips.empty(); }
};

// When an entry's lifetime starts, on the clock as it reads now: its date
// less the shift, and later by every stretch of skipped time after that
// date (of a stretch it falls in, by the part after it), never later than
// `now`. So a lifetime counts only time that really passed, whichever way
// the clock went. Without a correction, simply its date.
PELLARY_CORE_EXPORT Date lifetimeStart(Date createdAt, Date now, const ClockCorrection& correction);

struct TabrelRetentionConfiguration {
  std::optional<std::int64_t> maximumStorageBytes;  // absent: no storage limit
  double tombstoneLifetime = 0;                     // seconds
  ClockCorrection clockCorrection = {};

  bool operator==(const TabrelRetentionConfiguration&) const = default;
};

enum class TabrelReaperTrigger { applicationStarted, intervalCompleted, retentionSettingsChanged };

struct PELLARY_CORE_EXPORT TabrelReaperSchedulePolicy {
  double interval = 0;  // seconds

  // A completed interval waits one more interval; the other triggers run at once.
  Date nextRun(Date after, TabrelReaperTrigger trigger) const;

  bool operator==(const TabrelReaperSchedulePolicy&) const = default;
};

// Applies retention rules to the whole history. Every operation may throw
// what the store roles throw; decision never throws.
class RetentionEngine {
 public:
  virtual ~RetentionEngine() = default;

  virtual RetentionDecision decision(const RetentionContext& context, Date now) = 0;
  // Which entries a reap would remove now, and why; changes nothing.
  virtual RetentionPreview preview(const std::vector<RetentionRule>& rules, Date now) = 0;
  // Removes what the preview lists and prunes tombstones older than the
  // configured lifetime.
  virtual ReaperResult reap(const std::vector<RetentionRule>& rules, Date now) = 0;
};

// Reads the history afresh for every operation and keeps no state of its own
// beyond its collaborators, so its operations are safe to call from any
// thread; the store serialises its own work. An inventory that answers
// narrow questions is planned over from those alone (expired entries,
// counts, sizes, and the keys of a limit that is exceeded), with the same
// decisions as over every whole entry; a preview reads whole clips only for
// its candidates.
class PELLARY_CORE_EXPORT TabrelRetentionEngine : public RetentionEngine {
 public:
  TabrelRetentionEngine(std::shared_ptr<TabrelRetentionInventory> inventory,
                        std::shared_ptr<TabrelRetentionDeletionApplying> deletionApplier,
                        TabrelRetentionConfiguration configuration);

  RetentionDecision decision(const RetentionContext& context, Date now) override;
  RetentionPreview preview(const std::vector<RetentionRule>& rules, Date now) override;
  ReaperResult reap(const std::vector<RetentionRule>& rules, Date now) override;

 private:
  std::shared_ptr<TabrelRetentionInventory> inventory_;
  std::shared_ptr<TabrelRetentionDeletionApplying> deletionApplier_;
  const TabrelRetentionConfiguration configuration_;
};

}  // namespace pellary
