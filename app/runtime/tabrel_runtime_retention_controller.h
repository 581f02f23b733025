#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/clip_store.h"
#include "core/clip/privacy_model.h"
#include "core/clip/retention_model.h"
#include "core/foundation/date.h"
#include "core/foundation/mutex.h"
#include "core/settings/settings_presentation.h"
#include "core/settings/settings_snapshot.h"
#include "core/store/retention/retention_engine.h"

namespace pellary::app {

// Connects the retention settings to the store's retention engine: turns them
// into rules, writes the rules to the store, reaps (at once when asked, and
// after captures at most once a minute) and previews what proposed settings
// would remove. Thread-safe; the lock guards only the settings and the stamp,
// so a reap that arrives while another runs goes ahead too.
class TabrelRuntimeRetentionController {
 public:
  using EngineFactory = std::function<std::shared_ptr<RetentionEngine>(const TabrelRetentionConfiguration&)>;

  static constexpr double automaticReapInterval = 60;     // seconds
  static constexpr double tombstoneLifetime = 7'776'000;  // 90 days

  // `privacyRules` are the user's privacy rules: each one with a lifetime
  // becomes a category rule, so that its lifetime is enforced by reaps.
  TabrelRuntimeRetentionController(std::shared_ptr<ClipStore> store, EngineFactory makeEngine,
                                   TabrelSettingsState settings, std::vector<PrivacyRule> privacyRules,
                                   Clock now = &Date::now);

  // Keeps the settings for later reaps, replaces the store's rules and, with
  // `reap`, reaps at once. Throws the store's or the engine's error; a failed
  // rules write still leaves the new settings in place.
  void apply(const TabrelSettingsState& settings, const std::vector<PrivacyRule>& privacyRules, bool reap);
  // What the given settings would remove now; changes nothing.
  RetentionPreviewResult preview(const TabrelSettingsState& settings, const std::vector<PrivacyRule>& privacyRules);
  // Reaps under the settings last applied unless the last successful reap
  // ended less than a minute before `now` (or after it).
  void automaticReap(Date now);

  // What the kind and application rules in force say about storing a new
  // clip. Privacy categories are left to ingestion, so a category never
  // overrides a kind or application the user chose never to store.
  RetentionAction captureAction(const Clip& clip);
  // The expiry the rules in force give a new clip that no privacy rule
  // gives a lifetime, counted from `from`: the rule a reap applies to it.
  RetentionDecision captureLifetime(const Clip& clip, Date from);

  std::optional<Date> lastAutomaticReap() const;

  // How the history's dates stand to the clock (see lifetimeStart). Every
  // later reap and preview counts lifetimes so.
  void setClockCorrection(ClockCorrection correction);

  // Global rule, kind rules, application rules, then one category rule per
  // privacy rule with a lifetime; each in the order given. A kind that is
  // stored with no lifetime of its own ("never") takes the default lifetime:
  // a kind rule governs its entries, so without it the default lifetime
  // would apply to nothing.
  static std::vector<RetentionRule> retentionRules(const TabrelSettingsState& settings,
                                                   const std::vector<PrivacyRule>& privacyRules);
  // Decimal gigabytes; nothing stays nothing (no limit).
  static std::optional<std::int64_t> maximumStorageBytes(std::optional<double> gigabytes);

 private:
  std::shared_ptr<RetentionEngine> engineFor(const TabrelSettingsState& settings) const;

  const std::shared_ptr<ClipStore> store_;
  const EngineFactory makeEngine_;
  const Clock now_;

  mutable Mutex mutex_;  // guards the four below
  TabrelSettingsState settings_ PELLARY_GUARDED_BY(mutex_);
  std::vector<PrivacyRule> privacyRules_ PELLARY_GUARDED_BY(mutex_);
  std::optional<Date> lastAutomaticReap_ PELLARY_GUARDED_BY(mutex_);
  ClockCorrection clockCorrection_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary::app
