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

// The clock was seen to go back: at `at` (a reading of the clock as it is
// now) it read `shift` seconds earlier than the newest time the history had
// seen. Entries made since are dated `shift` later than the clock read.
struct ClockWentBack {
  Date at;
  double shift = 0;  // seconds, not negative

  bool operator==(const ClockWentBack&) const = default;
};

// When an entry's lifetime starts: its creation time, except for one dated
// after `now` while the clock is known to have gone back. That one was made
// before the clock went back (its lifetime runs from `at`) or since, by a
// clock then behind it (from its date less the shift), whichever is later,
// and never later than `now`: so neither an entry dated by a clock that ran
// ahead nor one dated after the history's newest time outlives its
// lifetime by the clock's error.
PELLARY_CORE_EXPORT Date lifetimeStart(Date createdAt, Date now, const std::optional<ClockWentBack>& wentBack);

struct TabrelRetentionConfiguration {
  std::optional<std::int64_t> maximumStorageBytes;  // absent: no storage limit
  double tombstoneLifetime = 0;                     // seconds
  std::optional<ClockWentBack> clockWentBack = std::nullopt;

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
