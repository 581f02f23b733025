#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip/capture_types.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"

namespace pellary {

// Reverse-DNS form of the domain reserved for examples; every QA corpus names
// its made-up identifiers beneath it.
inline constexpr std::string_view qaExamplePrefix = "com.example";

struct QAClipboardFuzzCase {
  std::int64_t ordinal = 0;
  ClipboardRead read;
  // The marker the capture pipeline reports for the read, if it offers one.
  std::optional<std::string> expectedProtectedMarker;

  bool operator==(const QAClipboardFuzzCase&) const = default;
};

// Deterministic synthetic clipboard reads for testing the capture pipeline:
// supported, unusual, empty, oversize and protected-marker representations.
class PELLARY_CORE_EXPORT QAClipboardFuzzCorpus {
 public:
  QAClipboardFuzzCorpus() = delete;

  // `count` cases with ordinals 0 … count − 1; the same seed gives the same
  // cases, and a shorter count a prefix. The count must not be negative.
  static std::vector<QAClipboardFuzzCase> make(std::uint64_t seed, std::int64_t count);

  // One case per protected marker type, in ascending order of the type,
  // captured at the clock's current time.
  static std::vector<QAClipboardFuzzCase> protectedMarkerCases(const Clock& now = Date::now);
};

}  // namespace pellary
