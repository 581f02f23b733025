/*
 * Turns retention settings and privacy rules into one ordered rule list, which is written to the
 * store, reaped by, previewed, or asked about a single new clip. A fresh engine is built for each
 * engine call, carrying the storage limit and the current clock correction. The settings last
 * applied, that correction and the reap stamp sit behind one mutex, held just long enough to copy
 * or set them, so store and engine work runs unlocked.
 */
#include "app/runtime/tabrel_runtime_retention_controller.h"

#include <QCoreApplication>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "core/settings/settings_core_mapping.h"

namespace pellary::app {

namespace {

std::string localized(const char* text) {
  return QCoreApplication::translate("TabrelRuntimeRetentionController", text).toStdString();
}

std::string reasonText(RetentionRemovalReason reason) {
  switch (reason) {
    case RetentionRemovalReason::expired:
      return localized("Expired");
    case RetentionRemovalReason::countLimit:
      return localized("Over the entry limit");
    case RetentionRemovalReason::storageLimit:
      return localized("Over the storage limit");
  }
  return localized("Expired");
}

// A stored kind with no lifetime of its own follows the default lifetime.
std::optional<double> kindLifetime(const ClipKindRetentionSetting& kind, const TabrelSettingsState& settings) {
  // The rule of an unstored kind carries the action never, so it gets no lifetime, not even the
  // default.
  if (!kind.isStored) return std::nullopt;
  if (auto own = seconds(kind.duration)) return own;
  return seconds(settings.defaultDuration);
}

}  // namespace

// Nothing is written or reaped here: the store gets its rules with the first apply, while
// automaticReap and the capture queries already work from these settings.
TabrelRuntimeRetentionController::TabrelRuntimeRetentionController(std::shared_ptr<ClipStore> store,
                                                                   EngineFactory makeEngine,
                                                                   TabrelSettingsState settings,
                                                                   std::vector<PrivacyRule> privacyRules, Clock now)
    : store_(std::move(store)),
      makeEngine_(std::move(makeEngine)),
      now_(std::move(now)),
      settings_(std::move(settings)),
      privacyRules_(std::move(privacyRules)) {}

std::vector<RetentionRule> TabrelRuntimeRetentionController::retentionRules(
    const TabrelSettingsState& settings, const std::vector<PrivacyRule>& privacyRules) {
  std::vector<RetentionRule> rules;
  // maximumEntries becomes the global rule's count limit; the storage limit is no rule and reaches
  // the engine through its configuration.
  rules.push_back(RetentionRule{.id = std::nullopt,
                                .scope = RetentionScope::global,
                                .key = std::nullopt,
                                .action = RetentionAction::store,
                                .ttl = seconds(settings.defaultDuration),
                                .maxCount = settings.maximumEntries,
                                .sync = true});
  for (const ClipKindRetentionSetting& kind : settings.kindRules) {
    rules.push_back(RetentionRule{.id = std::nullopt,
                                  .scope = RetentionScope::kind,
                                  .key = std::string(rawValue(toCoreClipKind(kind.kind))),
                                  .action = kind.isStored ? RetentionAction::store : RetentionAction::never,
                                  .ttl = kindLifetime(kind, settings),
                                  .maxCount = kind.maximumCount,
                                  .sync = true});
  }
  for (const SourceAppRetentionSetting& app : settings.appRules) {
    const RetentionAction action = toCoreRetentionAction(app.action);
    // Unlike a stored kind, an application rule without a duration stays without a lifetime; the
    // default is not filled in.
    rules.push_back(RetentionRule{.id = std::nullopt,
                                  .scope = RetentionScope::app,
                                  .key = app.bundleIdentifier,
                                  .action = action,
                                  .ttl = action == RetentionAction::never ? std::nullopt : seconds(app.duration),
                                  .maxCount = std::nullopt,
                                  .sync = true});
  }
  for (const PrivacyRule& privacy : privacyRules) {
    // A category whose action is never comes from the settings without a lifetime, so it yields no
    // rule here even though its action forbids storing.
    if (!privacy.ttl) continue;
    rules.push_back(RetentionRule{.id = std::nullopt,
                                  .scope = RetentionScope::category,
                                  .key = std::string(rawValue(privacy.category)),
                                  .action = privacy.action,
                                  .ttl = privacy.ttl,
                                  .maxCount = std::nullopt,
                                  .sync = privacy.sync});
  }
  return rules;
}

std::optional<std::int64_t> TabrelRuntimeRetentionController::maximumStorageBytes(std::optional<double> gigabytes) {
  if (!gigabytes) return std::nullopt;
  const double g = *gigabytes;
  // An unusable limit becomes 0 bytes rather than no limit. Infinity passes this test and
  // saturates below.
  if (std::isnan(g) || g < 0) return 0;
  const double bytes = g * 1'000'000'000.0;
  // 2^63 is exactly representable; anything at or above it saturates.
  if (bytes >= 9'223'372'036'854'775'808.0) return std::numeric_limits<std::int64_t>::max();
  // The range check above matters because casting a double that does not fit is undefined. 1.5
  // gigabytes give 1,500,000,000; a fraction of a byte is dropped.
  return static_cast<std::int64_t>(std::floor(bytes));
}

std::shared_ptr<RetentionEngine> TabrelRuntimeRetentionController::engineFor(
    const TabrelSettingsState& settings) const {
  ClockCorrection correction;
  {
    MutexLock guard(mutex_);
    correction = clockCorrection_;
  }
  return makeEngine_(TabrelRetentionConfiguration{
      .maximumStorageBytes = maximumStorageBytes(settings.maximumStorageGigabytes),
      .tombstoneLifetime = tombstoneLifetime,
      .clockCorrection = std::move(correction),
  });
}

void TabrelRuntimeRetentionController::apply(const TabrelSettingsState& settings,
                                             const std::vector<PrivacyRule>& privacyRules, bool reap) {
  {
    MutexLock guard(mutex_);
    settings_ = settings;
    privacyRules_ = privacyRules;
  }
  const std::vector<RetentionRule> rules = retentionRules(settings, privacyRules);
  store_->replaceRetentionRules(rules);
  if (!reap) return;
  // The clock is read first: a change of it found by that reading is in the
  // engine's correction.
  const Date now = now_();
  engineFor(settings)->reap(rules, now);
  // Read again so that the minute counts from the end of this reap: one running from second 100 to
  // 130 holds automatic reaps off until 190. A reap that throws leaves the old stamp.
  const Date finished = now_();
  MutexLock guard(mutex_);
  lastAutomaticReap_ = finished;
}

RetentionPreviewResult TabrelRuntimeRetentionController::preview(const TabrelSettingsState& settings,
                                                                 const std::vector<PrivacyRule>& privacyRules) {
  const Date now = now_();
  const RetentionPreview preview = engineFor(settings)->preview(retentionRules(settings, privacyRules), now);
  RetentionPreviewResult result;
  result.totalEntryCount = preview.totalCount;
  for (const RetentionCandidate& candidate : preview.candidates) {
    // A negative size counts as 0, so it cannot lower the total: sizes 500, -1 and 200 reclaim
    // 700.
    const std::int64_t byteSize = candidate.clip.byteSize < 0 ? 0 : candidate.clip.byteSize;
    result.removals.push_back(RetentionPreviewItem{
        .id = candidate.clip.uuid,
        .preview = candidate.clip.previewText ? *candidate.clip.previewText : localized("Untitled"),
        .reason = reasonText(candidate.reason),
        .byteSize = byteSize,
    });
    result.reclaimedBytes += byteSize;
  }
  return result;
}

void TabrelRuntimeRetentionController::automaticReap(Date now) {
  TabrelSettingsState settings;
  std::vector<PrivacyRule> privacyRules;
  {
    MutexLock guard(mutex_);
    // With a stamp of 1000, a `now` of 1059 returns and 1060 reaps; 990 gives -10 and returns as
    // well. With no stamp yet the reap goes ahead.
    if (lastAutomaticReap_ && now - *lastAutomaticReap_ < automaticReapInterval) return;
    settings = settings_;
    privacyRules = privacyRules_;
  }
  engineFor(settings)->reap(retentionRules(settings, privacyRules), now);
  MutexLock guard(mutex_);
  // Stamped with the caller's `now`, not the time the reap ended as in apply. A reap that throws
  // leaves the old stamp, so the next call can try again.
  lastAutomaticReap_ = now;
}

RetentionAction TabrelRuntimeRetentionController::captureAction(const Clip& clip) {
  TabrelSettingsState settings;
  {
    MutexLock guard(mutex_);
    settings = settings_;
  }
  // The empty privacy list leaves out the category rules, and the reset below clears the category
  // on the context's own copy, so neither side can bring a category into the decision.
  RetentionContext context{.clip = clip, .rules = retentionRules(settings, {}), .manualTTL = std::nullopt};
  context.clip.category.reset();
  return engineFor(settings)->decision(context, now_()).action;
}

RetentionDecision TabrelRuntimeRetentionController::captureLifetime(const Clip& clip, Date from) {
  TabrelSettingsState settings;
  {
    MutexLock guard(mutex_);
    settings = settings_;
  }
  RetentionContext context{.clip = clip, .rules = retentionRules(settings, {}), .manualTTL = std::nullopt};
  context.clip.category.reset();
  // Pinning is cleared on the copy so that the answer is the lifetime of an unpinned clip,
  // whatever state the given one is in.
  context.clip.isPinned = false;
  return engineFor(settings)->decision(context, from);
}

void TabrelRuntimeRetentionController::setClockCorrection(ClockCorrection correction) {
  MutexLock guard(mutex_);
  clockCorrection_ = std::move(correction);
}

// Empty until a reap has succeeded, whether through apply or automaticReap.
std::optional<Date> TabrelRuntimeRetentionController::lastAutomaticReap() const {
  MutexLock guard(mutex_);
  return lastAutomaticReap_;
}

}  // namespace pellary::app
