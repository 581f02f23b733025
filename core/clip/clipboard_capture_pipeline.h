#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip/capture_types.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"

namespace pellary {

// Decides for each clipboard read whether it is captured or ignored, and why.
// It classifies and stores nothing. Thread-safe: every operation runs to its
// end under one lock and calls out to nothing.
class PELLARY_CORE_EXPORT ClipboardCapturePipeline {
 public:
  explicit ClipboardCapturePipeline(ClipboardCapturePolicy policy);

  void synchronize(std::int64_t changeCount);
  void updatePolicy(ClipboardCapturePolicy policy);
  ClipboardCapturePolicy policy() const;
  void markOwnWrite(std::int64_t changeCount);
  void excludeContentHash(std::string_view contentHash);
  void excludeRecoveryPhrase(std::string_view phrase);
  ClipboardCaptureOutcome process(const ClipboardRead& read);
  // The same, moving the read's bytes into the event instead of copying them.
  ClipboardCaptureOutcome process(ClipboardRead&& read);

  // The plain-text types, in the order they are looked for.
  static const std::vector<std::string>& plainTextTypes();
  // The kept types, in the order they are kept; the first kept one is hashed.
  static const std::vector<std::string>& supportedTypes();
  // How many of the latest distinct contents a capture is compared with.
  static constexpr std::size_t seenContentHashCapacity = 4096;
  static const std::set<std::string>& protectedMarkerTypes();

  // SHA-256 of the type, one zero byte, then the bytes (else the path's
  // UTF-8, else nothing), as lower-case hex.
  static std::string contentHash(const ClipboardRepresentationRead& representation);
  // Whether the kept representations are a file manager's cut (its form
  // says "cut", or the cut mark is "1").
  static bool isCutOfFiles(const std::vector<const ClipboardRepresentationRead*>& kept);
  // The same for any two texts holding the same words in the same order,
  // whatever their letter case and white space.
  static std::string recoveryPhraseFingerprint(std::string_view phrase);

 private:
  std::optional<ClipboardCaptureIgnoreReason> earlyIgnoreReason(const ClipboardRead& read) PELLARY_REQUIRES(mutex_);
  // `movable`, when given, is `read` itself, whose bytes may be taken.
  ClipboardCaptureOutcome decide(const ClipboardRead& read, ClipboardRead* movable);

  mutable Mutex mutex_;
  ClipboardCapturePolicy policy_ PELLARY_GUARDED_BY(mutex_);
  std::optional<std::int64_t> lastChangeCount_ PELLARY_GUARDED_BY(mutex_);
  std::set<std::int64_t> ownChangeCounts_ PELLARY_GUARDED_BY(mutex_);
  std::set<std::string> excludedContentHashes_ PELLARY_GUARDED_BY(mutex_);
  std::set<std::string> excludedRecoveryPhraseFingerprints_ PELLARY_GUARDED_BY(mutex_);
  std::size_t longestExcludedPhraseWords_ PELLARY_GUARDED_BY(mutex_) = 0;
  // The content hashes of the latest captures, each once, and their order:
  // "duplicate" means a copy of one of these. Bounded, so that a long session
  // does not grow with every copy.
  std::set<std::string> seenContentHashes_;
  std::deque<std::set<std::string>::iterator> seenOrder_;
};

}  // namespace pellary
