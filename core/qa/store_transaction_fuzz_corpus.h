#pragma once

#include <cstdint>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/export.h"

namespace pellary {

enum class QAStoreTransactionExpectation {
  // Saving the payload succeeds and the clip is stored.
  commits,
  // Saving fails and the store keeps nothing of it: the payload repeats a
  // representation type, or has a representation with neither data nor path.
  rejectsBeforeCommit,
};

struct QAStoreTransactionCase {
  std::int64_t ordinal = 0;
  ClipPayload payload;
  QAStoreTransactionExpectation expectation = QAStoreTransactionExpectation::commits;

  bool operator==(const QAStoreTransactionCase&) const = default;
};

// Deterministic clip payloads to save into the store, each with whether the
// save should commit. Every fourth case is one the store must refuse.
class PELLARY_CORE_EXPORT QAStoreTransactionFuzzCorpus {
 public:
  QAStoreTransactionFuzzCorpus() = delete;

  // `count` cases with ordinals 0 … count − 1; the same seed gives the same
  // cases, and a shorter count a prefix. The count must not be negative.
  static std::vector<QAStoreTransactionCase> make(std::uint64_t seed, std::int64_t count);
};

}  // namespace pellary
