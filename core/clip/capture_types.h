#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/bytes.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"

namespace pellary {

struct ClipboardCapturePolicy {
  static constexpr std::int64_t defaultMaximumByteSize = 52'428'800;  // 50 MiB

  bool isPaused = false;
  std::set<std::string> ignoredSourceBundleIDs;
  // The largest total size of the kept representations of one read.
  std::int64_t maximumByteSize = defaultMaximumByteSize;

  bool operator==(const ClipboardCapturePolicy&) const = default;
};

// One representation as read from the clipboard.
struct PELLARY_CORE_EXPORT ClipboardRepresentationRead {
  std::string uti;
  std::optional<Bytes> data;
  std::optional<std::string> path;
  std::int64_t byteSize = 0;

  // The size is the one given (even 0 or negative); else the data's length;
  // else the path's UTF-8 length; else 0.
  ClipboardRepresentationRead(std::string uti, std::optional<Bytes> data = std::nullopt,
                              std::optional<std::string> path = std::nullopt,
                              std::optional<std::int64_t> byteSize = std::nullopt);

  bool operator==(const ClipboardRepresentationRead&) const = default;
};

struct ClipboardRead {
  std::int64_t changeCount = 0;
  Date capturedAt;
  ClipboardSource source;
  std::vector<ClipboardRepresentationRead> representations;
  std::set<std::string> availableTypes;

  bool operator==(const ClipboardRead&) const = default;
};

enum class ClipboardCaptureDisposition { newContent, duplicate };

struct ClipboardCaptureEvent {
  ClipboardSnapshot snapshot;
  std::string contentHash;
  ClipboardCaptureDisposition disposition = ClipboardCaptureDisposition::newContent;
  std::int64_t byteSize = 0;

  bool operator==(const ClipboardCaptureEvent&) const = default;
};

// Why a read is not captured; the cases in the order the pipeline tests them.
struct ClipboardCaptureIgnoreReason {
  enum class Kind {
    unchanged,
    paused,
    ignoredSource,
    protectedMarker,
    ownWrite,
    noSupportedRepresentation,
    exceedsMaximumByteSize,
    excludedContent,
    recoveryPhrase,
  };

  Kind kind = Kind::unchanged;
  std::string markerType;   // protectedMarker
  std::int64_t actual = 0;  // exceedsMaximumByteSize
  std::int64_t maximum = 0;

  static ClipboardCaptureIgnoreReason unchanged() { return make(Kind::unchanged); }
  static ClipboardCaptureIgnoreReason paused() { return make(Kind::paused); }
  static ClipboardCaptureIgnoreReason ignoredSource() { return make(Kind::ignoredSource); }
  static ClipboardCaptureIgnoreReason protectedMarker(std::string type) {
    return make(Kind::protectedMarker, std::move(type));
  }
  static ClipboardCaptureIgnoreReason ownWrite() { return make(Kind::ownWrite); }
  static ClipboardCaptureIgnoreReason noSupportedRepresentation() { return make(Kind::noSupportedRepresentation); }
  static ClipboardCaptureIgnoreReason exceedsMaximumByteSize(std::int64_t actual, std::int64_t maximum) {
    return make(Kind::exceedsMaximumByteSize, {}, actual, maximum);
  }
  static ClipboardCaptureIgnoreReason excludedContent() { return make(Kind::excludedContent); }
  static ClipboardCaptureIgnoreReason recoveryPhrase() { return make(Kind::recoveryPhrase); }

  bool operator==(const ClipboardCaptureIgnoreReason&) const = default;

 private:
  static ClipboardCaptureIgnoreReason make(Kind kind, std::string markerType = {}, std::int64_t actual = 0,
                                           std::int64_t maximum = 0) {
    ClipboardCaptureIgnoreReason reason;
    reason.kind = kind;
    reason.markerType = std::move(markerType);
    reason.actual = actual;
    reason.maximum = maximum;
    return reason;
  }
};

// Either a captured event or the reason the read was ignored.
class ClipboardCaptureOutcome {
 public:
  static ClipboardCaptureOutcome captured(ClipboardCaptureEvent event) {
    return ClipboardCaptureOutcome(std::move(event));
  }
  static ClipboardCaptureOutcome ignored(ClipboardCaptureIgnoreReason reason) {
    return ClipboardCaptureOutcome(std::move(reason));
  }

  bool isCaptured() const { return std::holds_alternative<ClipboardCaptureEvent>(value_); }
  // Only valid for the matching case.
  const ClipboardCaptureEvent& event() const& { return std::get<ClipboardCaptureEvent>(value_); }
  ClipboardCaptureEvent event() && { return std::move(std::get<ClipboardCaptureEvent>(value_)); }
  const ClipboardCaptureIgnoreReason& reason() const { return std::get<ClipboardCaptureIgnoreReason>(value_); }

  bool operator==(const ClipboardCaptureOutcome&) const = default;

 private:
  explicit ClipboardCaptureOutcome(ClipboardCaptureEvent event) : value_(std::move(event)) {}
  explicit ClipboardCaptureOutcome(ClipboardCaptureIgnoreReason reason) : value_(std::move(reason)) {}
  std::variant<ClipboardCaptureEvent, ClipboardCaptureIgnoreReason> value_;
};

}  // namespace pellary

template <>
struct std::hash<pellary::ClipboardCapturePolicy> {
  std::size_t operator()(const pellary::ClipboardCapturePolicy& p) const noexcept {
    return pellary::hashFields(p.isPaused, p.ignoredSourceBundleIDs, p.maximumByteSize);
  }
};
