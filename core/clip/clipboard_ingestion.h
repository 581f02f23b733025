#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clip/capture_types.h"
#include "core/clip/clip.h"
#include "core/clip/clip_store.h"
#include "core/clip/privacy_classifier.h"
#include "core/clip/retention_model.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"

namespace pellary {

// What ingestion made of one capture event: the stored clip, or nothing
// because a privacy rule said never (with the category that decided it) or
// because the admission check declined the clip.
class ClipboardIngestionOutcome {
 public:
  static ClipboardIngestionOutcome stored(Clip clip) { return ClipboardIngestionOutcome(std::move(clip), {}, false); }
  static ClipboardIngestionOutcome ignoredByPrivacy(std::optional<PrivacyCategory> category) {
    return ClipboardIngestionOutcome(std::nullopt, category, false);
  }
  static ClipboardIngestionOutcome declinedByAdmission() { return ClipboardIngestionOutcome(std::nullopt, {}, true); }

  bool isStored() const { return clip_.has_value(); }
  const Clip& clip() const { return *clip_; }  // stored only
  std::optional<PrivacyCategory> category() const { return category_; }
  bool isDeclinedByAdmission() const { return declinedByAdmission_; }

  bool operator==(const ClipboardIngestionOutcome&) const = default;

 private:
  ClipboardIngestionOutcome(std::optional<Clip> clip, std::optional<PrivacyCategory> category, bool declined)
      : clip_(std::move(clip)), category_(category), declinedByAdmission_(declined) {}
  std::optional<Clip> clip_;
  std::optional<PrivacyCategory> category_;
  bool declinedByAdmission_;
};

namespace ClipKindDetector {
PELLARY_CORE_EXPORT ClipKind detect(const std::vector<ClipRepresentation>& representations,
                                    const std::optional<std::string>& text);
bool looksLikeColor(std::string_view text);
bool looksLikeURL(std::string_view text);
bool looksLikeCode(std::string_view text);
bool looksLikeStructuredData(std::string_view text);
}  // namespace ClipKindDetector

// Turns capture events into stored clips: classification, privacy action,
// expiry, kind, text and preview.
class PELLARY_CORE_EXPORT ClipboardIngestionService {
 public:
  static constexpr const char* imagePreviewText = "Image";

  // Asked about each clip that privacy lets in, just before it is saved:
  // `never` ends the ingestion without a save, `storeMasked` masks the clip.
  // It judges what the clip is: the clip it is shown carries no full text,
  // which can be tens of megabytes and would be copied with it.
  using Admission = std::function<RetentionAction(const Clip&)>;
  // Asked for the expiry of a clip that no privacy rule gives a lifetime,
  // counted from `from`: the one the retention rules that remove entries
  // give it, so that what is stored and shown is what happens. Shown, as
  // above, without its full text. Without it the default lifetime applies.
  using Lifetime = std::function<RetentionDecision(const Clip&, Date from)>;
  // Told when a capture finds the clock gone back: the clock's reading and
  // how many seconds it is behind the latest time the history has seen.
  using ClockBehind = std::function<void(Date reading, double seconds)>;

  ClipboardIngestionService(std::shared_ptr<ClipStore> store, std::shared_ptr<PrivacyClassifier> classifier,
                            std::vector<PrivacyRule> privacyRules, std::optional<double> defaultTTL,
                            Admission admission = {}, Lifetime lifetime = {});

  void updatePrivacyRules(std::vector<PrivacyRule> rules);
  void updateDefaultTTL(std::optional<double> ttl);

  // The latest time the history has seen (its newest entry's). A capture is
  // dated by the clock plus the shift; one the clock dates before that time
  // finds the clock gone back: the shift becomes how far it went back, so a
  // new copy is never sorted among old ones, and is dated as far as can be
  // told on the clock it was made by before. Each stored clip raises it.
  void raiseLifetimeFloor(Date seen);
  // The shift of a clock that went back before this start, in seconds.
  void setClockShift(double seconds);
  void onClockBehind(ClockBehind handler);

  // Fails only when the store's save fails, with the store's error; a clip
  // that is not to be stored is an outcome, never an error.
  ClipboardIngestionOutcome ingest(const ClipboardCaptureEvent& event);
  // As above, but the event's representations move into the save rather than
  // being copied. A failed save puts them back, so the event can be tried
  // again; once the clip is stored (or turned away) the event is spent.
  ClipboardIngestionOutcome ingest(ClipboardCaptureEvent&& event);

  // The category whose rule decided the read's fate; nothing without matches.
  static std::optional<PrivacyCategory> dominantCategory(const std::vector<PrivacyMatch>& matches,
                                                         const std::vector<PrivacyRule>& rules);
  static std::optional<std::string> extractedText(const std::vector<ClipRepresentation>& representations);
  static std::optional<std::string> previewText(const std::optional<std::string>& text,
                                                const std::vector<ClipRepresentation>& representations);

 private:
  const std::shared_ptr<ClipStore> store_;
  const std::shared_ptr<PrivacyClassifier> classifier_;
  const Admission admission_;
  const Lifetime lifetime_;
  mutable Mutex mutex_;
  std::vector<PrivacyRule> privacyRules_ PELLARY_GUARDED_BY(mutex_);
  std::optional<double> defaultTTL_ PELLARY_GUARDED_BY(mutex_);
  std::optional<Date> lifetimeFloor_ PELLARY_GUARDED_BY(mutex_);
  double clockShift_ PELLARY_GUARDED_BY(mutex_) = 0;
  ClockBehind clockBehind_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
