/*
 * Judges clipboard reads one at a time: a read is either ignored with a reason or turned into a
 * capture event with its kept representations, a content hash and a new-or-duplicate mark. Both
 * process() forms go through decide(), which first checks change count, policy, markers and own
 * writes, and only then selects types, sums sizes and hashes. What the setters record, such as own
 * change counts and excluded hashes or phrases, has to be in place before the read it concerns is
 * judged. One mutex is held for the whole decision.
 */
#include "core/clip/clipboard_capture_pipeline.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/clip/protected_markers.h"
#include "core/clip/type_identifiers.h"
#include "core/foundation/digest.h"
#include "core/foundation/numbers.h"
#include "core/foundation/text.h"

namespace pellary {
namespace {

constexpr std::string_view utf8PlainTextType = type_identifier::utf8PlainText;
constexpr std::string_view utf8PlainStringType = type_identifier::utf8PlainString;

// Borrows the bytes without copying, so the result is valid only while the vector is neither
// changed nor destroyed.
std::string_view view(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::set<std::string> protectedMarkersIn(const std::set<std::string>& availableTypes) {
  std::set<std::string> present;
  for (std::string_view marker : protectedMarkerTypeList) {
    if (availableTypes.contains(std::string(marker))) present.emplace(marker);
  }
  return present;
}

// The text of the first UTF-8 plain-text representation, else of the first
// plain-string one; nothing when that one has no bytes or invalid UTF-8.
std::optional<std::string_view> plainText(const std::vector<const ClipboardRepresentationRead*>& representations) {
  for (std::string_view type : {utf8PlainTextType, utf8PlainStringType}) {
    for (const ClipboardRepresentationRead* representation : representations) {
      if (representation->uti != type) continue;
      if (!representation->data || !text::isValidUtf8(view(*representation->data))) return std::nullopt;
      return view(*representation->data);
    }
  }
  return std::nullopt;
}

// Lowercases and splits just as recoveryPhraseFingerprint() does, so the count stored for a phrase
// fits the words in its fingerprint.
std::size_t wordCount(std::string_view phrase) {
  return text::splitWords(text::lowercased(phrase)).size();
}

// Whether the UTF-8 text has at most `limit` words (as wordCount() counts
// them: case mapping moves no white space), looking no further than needed.
bool hasAtMostWords(std::string_view text, std::size_t limit) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t words = 0;
  bool inWord = false;
  for (std::int32_t offset = 0; offset < length;) {
    UChar32 c = 0;
    U8_NEXT(text.data(), offset, length, c);
    // An ill-formed byte sequence gives a negative value, which counts as part of a word and never
    // reaches the white-space test.
    const bool space = c >= 0 && text::isUnicodeWhitespace(static_cast<char32_t>(c));
    // Words are counted at their first character. With limit 2, "a b c" reaches 1 at a, 2 at b and
    // returns false at c, leaving the rest unread.
    if (!space && !inWord && ++words > limit) return false;
    inWord = !space;
  }
  return true;
}

}  // namespace

ClipboardCapturePipeline::ClipboardCapturePipeline(ClipboardCapturePolicy policy) : policy_(std::move(policy)) {}

// Marks the clipboard's present state as already seen. After synchronize(7) a read with change
// count 7 is ignored as unchanged, while one with 8 is judged.
void ClipboardCapturePipeline::synchronize(std::int64_t changeCount) {
  MutexLock lock(mutex_);
  lastChangeCount_ = changeCount;
}

void ClipboardCapturePipeline::updatePolicy(ClipboardCapturePolicy policy) {
  MutexLock lock(mutex_);
  policy_ = std::move(policy);
}

ClipboardCapturePolicy ClipboardCapturePipeline::policy() const {
  MutexLock lock(mutex_);
  return policy_;
}

// Has to run before the read with this count is processed; a mark that comes later finds the read
// already judged.
void ClipboardCapturePipeline::markOwnWrite(std::int64_t changeCount) {
  MutexLock lock(mutex_);
  ownChangeCounts_.insert(changeCount);
}

void ClipboardCapturePipeline::excludeContentHash(std::string_view contentHash) {
  std::string lowered = text::lowercased(contentHash);
  MutexLock lock(mutex_);
  excludedContentHashes_.insert(std::move(lowered));
}

void ClipboardCapturePipeline::excludeRecoveryPhrase(std::string_view phrase) {
  // Only the fingerprint and the word count are kept, not the phrase. Both are worked out before
  // the lock is taken, so a concurrent read does not wait for them.
  std::string fingerprint = recoveryPhraseFingerprint(phrase);
  const std::size_t words = wordCount(phrase);
  MutexLock lock(mutex_);
  excludedRecoveryPhraseFingerprints_.insert(std::move(fingerprint));
  // The limit only grows, so it covers every phrase added so far: after phrases of 12 and 24 words
  // it is 24, and a 13-word text still goes on to the fingerprint lookup.
  longestExcludedPhraseWords_ = std::max(longestExcludedPhraseWords_, words);
}

std::optional<ClipboardCaptureIgnoreReason> ClipboardCapturePipeline::earlyIgnoreReason(const ClipboardRead& read) {
  if (policy_.isPaused) return ClipboardCaptureIgnoreReason::paused();
  if (read.source.bundleID && policy_.ignoredSourceBundleIDs.contains(*read.source.bundleID)) {
    return ClipboardCaptureIgnoreReason::ignoredSource();
  }
  // The list is ascending, so the first present marker is the smallest.
  for (std::string_view marker : protectedMarkerTypeList) {
    if (read.availableTypes.contains(std::string(marker))) {
      return ClipboardCaptureIgnoreReason::protectedMarker(std::string(marker));
    }
  }
  // erase() both tests for the mark and spends it, so one markOwnWrite() answers for one read.
  if (ownChangeCounts_.erase(read.changeCount) > 0) return ClipboardCaptureIgnoreReason::ownWrite();
  return std::nullopt;
}

ClipboardCaptureOutcome ClipboardCapturePipeline::process(const ClipboardRead& read) {
  return decide(read, nullptr);
}

ClipboardCaptureOutcome ClipboardCapturePipeline::process(ClipboardRead&& read) {
  // The same object is passed twice: once for the checks, once for taking its bytes. They are
  // taken only when the read is accepted, so an ignored read keeps its data.
  return decide(read, &read);
}

ClipboardCaptureOutcome ClipboardCapturePipeline::decide(const ClipboardRead& read, ClipboardRead* movable) {
  MutexLock lock(mutex_);
  if (lastChangeCount_ == read.changeCount) {
    return ClipboardCaptureOutcome::ignored(ClipboardCaptureIgnoreReason::unchanged());
  }
  // Recorded before the other checks, so that a read ignored here, for instance while paused, is
  // not judged again when the same count comes back.
  lastChangeCount_ = read.changeCount;
  if (auto reason = earlyIgnoreReason(read)) return ClipboardCaptureOutcome::ignored(std::move(*reason));

  std::vector<const ClipboardRepresentationRead*> kept;
  // The outer loop runs over the supported types, so the kept list follows their order and not the
  // read's; the break keeps just the first representation of a type.
  for (const std::string& type : supportedTypes()) {
    for (const ClipboardRepresentationRead& representation : read.representations) {
      if (representation.uti == type) {
        kept.push_back(&representation);
        break;
      }
    }
  }
  // A file manager's form says how files were copied; alone it is no content.
  const bool keepsFiles = std::any_of(kept.begin(), kept.end(), [](const ClipboardRepresentationRead* r) {
    return r->uti == type_identifier::fileURL;
  });
  if (!keepsFiles) {
    std::erase_if(kept, [](const ClipboardRepresentationRead* r) {
      return r->uti == type_identifier::fileManagerFiles || r->uti == type_identifier::cutSelection;
    });
  }
  if (kept.empty()) return ClipboardCaptureOutcome::ignored(ClipboardCaptureIgnoreReason::noSupportedRepresentation());

  std::int64_t total = 0;
  // Only kept representations count. Saturating addition holds a huge total at the limit, where a
  // wrapped negative one would pass the size check.
  for (const ClipboardRepresentationRead* representation : kept) total = saturatingAdd(total, representation->byteSize);
  if (policy_.maximumByteSize < total) {
    return ClipboardCaptureOutcome::ignored(
        ClipboardCaptureIgnoreReason::exceedsMaximumByteSize(total, policy_.maximumByteSize));
  }

  // One representation stands for the whole read, the first by supported-type order: with PNG and
  // plain text both kept, only the PNG is hashed.
  std::string hash = contentHash(*kept.front());
  // A cut of files is another act than a copy of the same files before it:
  // it must not count as a second use of that copy's entry.
  if (isCutOfFiles(kept)) hash = sha256HexOfPieces({std::string_view("cut"), std::string_view("\0", 1), hash});
  if (excludedContentHashes_.contains(hash)) {
    return ClipboardCaptureOutcome::ignored(ClipboardCaptureIgnoreReason::excludedContent());
  }
  // A text with more words than every excluded phrase cannot be one of them;
  // a long text is not taken apart word by word to find that out.
  if (!excludedRecoveryPhraseFingerprints_.empty()) {
    if (auto text = plainText(kept); text && hasAtMostWords(*text, longestExcludedPhraseWords_) &&
                                     excludedRecoveryPhraseFingerprints_.contains(recoveryPhraseFingerprint(*text))) {
      return ClipboardCaptureOutcome::ignored(ClipboardCaptureIgnoreReason::recoveryPhrase());
    }
  }

  const auto [seen, isNew] = seenContentHashes_.insert(hash);
  // Set iterators stay valid while other elements come and go, so the queue can hold them. The
  // 4097th distinct hash pushes out the one at the front; a repeat is not queued again and keeps
  // its old place.
  if (isNew) {
    seenOrder_.push_back(seen);
    if (seenOrder_.size() > seenContentHashCapacity) {
      seenContentHashes_.erase(seenOrder_.front());
      seenOrder_.pop_front();
    }
  }
  ClipboardSnapshot snapshot;
  snapshot.changeCount = read.changeCount;
  snapshot.capturedAt = read.capturedAt;
  snapshot.source = read.source;
  for (const ClipboardRepresentationRead* representation : kept) {
    std::optional<Bytes> data;
    if (movable) {
      // The kept pointers point into read.representations, so the distance from its start is the
      // index of the same element in the movable read.
      const auto index = static_cast<std::size_t>(representation - read.representations.data());
      data = std::move(movable->representations[index].data);
    } else {
      data = representation->data;
    }
    snapshot.representations.push_back(ClipRepresentation{representation->uti, std::move(data), representation->path});
  }
  snapshot.markerTypes = protectedMarkersIn(read.availableTypes);

  ClipboardCaptureEvent event;
  event.snapshot = std::move(snapshot);
  event.contentHash = std::move(hash);
  event.disposition = isNew ? ClipboardCaptureDisposition::newContent : ClipboardCaptureDisposition::duplicate;
  event.byteSize = total;
  return ClipboardCaptureOutcome::captured(std::move(event));
}

const std::vector<std::string>& ClipboardCapturePipeline::plainTextTypes() {
  static const std::vector<std::string> types{std::string(utf8PlainTextType), std::string(utf8PlainStringType)};
  return types;
}

// Changing this order changes which representation is hashed, and so which captures count as
// duplicates. The two file-manager forms come last, so they never outrank the file URL they
// accompany.
const std::vector<std::string>& ClipboardCapturePipeline::supportedTypes() {
  static const std::vector<std::string> types{type_identifier::fileURL,
                                              type_identifier::png,
                                              type_identifier::tiff,
                                              type_identifier::rtf,
                                              type_identifier::html,
                                              std::string(utf8PlainTextType),
                                              std::string(utf8PlainStringType),
                                              type_identifier::fileManagerFiles,
                                              type_identifier::cutSelection};
  return types;
}

bool ClipboardCapturePipeline::isCutOfFiles(const std::vector<const ClipboardRepresentationRead*>& kept) {
  auto startsWith = [](const ClipboardRepresentationRead& representation, std::string_view prefix) {
    if (!representation.data || representation.data->size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), representation.data->begin());
  };
  return std::any_of(kept.begin(), kept.end(), [&](const ClipboardRepresentationRead* representation) {
    if (representation->uti == type_identifier::fileManagerFiles) return startsWith(*representation, "cut\n");
    if (representation->uti == type_identifier::cutSelection) return startsWith(*representation, "1");
    return false;
  });
}

const std::set<std::string>& ClipboardCapturePipeline::protectedMarkerTypes() {
  static const std::set<std::string> types(protectedMarkerTypeList.begin(), protectedMarkerTypeList.end());
  return types;
}

std::string ClipboardCapturePipeline::contentHash(const ClipboardRepresentationRead& representation) {
  std::string_view content;
  if (representation.data) {
    content = view(*representation.data);
  } else if (representation.path) {
    content = *representation.path;
  }
  // The zero byte marks where the type ends: without it type "ab" with content "c" and type "a"
  // with content "bc" would hash alike. Its length is given because a view built from the bare
  // literal would be empty.
  return sha256HexOfPieces({representation.uti, std::string_view("\0", 1), content});
}

std::string ClipboardCapturePipeline::recoveryPhraseFingerprint(std::string_view phrase) {
  std::string joined;
  // Splitting and joining with single spaces evens out the white space: "  Foo   BAR " becomes
  // "foo bar" before hashing.
  for (const std::string& word : text::splitWords(text::lowercased(phrase))) {
    if (!joined.empty()) joined.push_back(' ');
    joined += word;
  }
  return sha256Hex(joined);
}

}  // namespace pellary
