#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/broadcast.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/json.h"

namespace pellary {

// The application that owned the clipboard when it changed.
struct ClipboardSource {
  std::optional<std::string> bundleID;
  std::optional<std::string> appName;

  bool operator==(const ClipboardSource&) const = default;
};

// One captured clipboard change.
struct ClipboardSnapshot {
  std::int64_t changeCount = 0;
  Date capturedAt;
  ClipboardSource source;
  std::vector<ClipRepresentation> representations;
  std::set<std::string> markerTypes;

  bool operator==(const ClipboardSnapshot&) const = default;
};

enum class ClipboardWriteMode { complete, plainText };

template <>
struct EnumTraits<ClipboardWriteMode> {
  static constexpr std::array table{
      std::pair{ClipboardWriteMode::complete, std::string_view{"complete"}},
      std::pair{ClipboardWriteMode::plainText, std::string_view{"plainText"}},
  };
};

struct ClipboardWriteReceipt {
  std::int64_t changeCount = 0;
  Date writtenAt;

  bool operator==(const ClipboardWriteReceipt&) const = default;
};

class PELLARY_CORE_EXPORT ClipboardWriterError : public std::runtime_error {
 public:
  enum class Code {
    pasteboardRejectedRepresentation,
    noWritableRepresentation,
    plainTextUnavailable,
    clipboardOwnershipRefused,
  };

  static ClipboardWriterError pasteboardRejectedRepresentation(std::string uti);
  // Another application kept the clipboard; nothing of ours is on it.
  static ClipboardWriterError clipboardOwnershipRefused();
  static ClipboardWriterError noWritableRepresentation();
  static ClipboardWriterError plainTextUnavailable();

  Code code() const { return code_; }
  // The refused type identifier (pasteboardRejectedRepresentation only).
  const std::string& uti() const { return uti_; }

  friend bool operator==(const ClipboardWriterError& a, const ClipboardWriterError& b) {
    return a.code_ == b.code_ && a.uti_ == b.uti_;
  }

 private:
  ClipboardWriterError(Code code, std::string uti, const char* message)
      : std::runtime_error(message), code_(code), uti_(std::move(uti)) {}
  Code code_;
  std::string uti_;
};

// What the application's clipboard monitor offers.
class ClipboardMonitoring {
 public:
  using SnapshotHandler = std::function<void(const ClipboardSnapshot&)>;
  virtual ~ClipboardMonitoring() = default;

  // Opens a stream of its own: every captured change reaches the handler until
  // the subscription is dropped.
  virtual Subscription snapshots(SnapshotHandler handler) = 0;
  virtual void start() = 0;  // may throw; the application's monitor never does
  virtual void stop() = 0;
  virtual void excludeContentHash(const std::string& contentHash) = 0;
};

// What the application's clipboard writer offers: replaces the whole
// clipboard with the representations and returns the change count after the
// write.
class ClipboardPasteboardClient {
 public:
  virtual ~ClipboardPasteboardClient() = default;
  virtual std::int64_t write(const std::vector<ClipRepresentation>& representations) = 0;
};

// Puts entries back on the clipboard.
class ClipboardWriting {
 public:
  virtual ~ClipboardWriting() = default;
  virtual ClipboardWriteReceipt write(const ClipPayload& payload, ClipboardWriteMode mode) = 0;
  virtual ClipboardWriteReceipt write(const std::vector<ClipPayload>& payloads, const std::string& separator,
                                      ClipboardWriteMode mode) = 0;
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<ClipboardSource> {
  static Json encode(const ClipboardSource& value, const JsonCoding& coding);
  static ClipboardSource decode(const Json& value, const JsonCoding& coding);
};

}  // namespace pellary
