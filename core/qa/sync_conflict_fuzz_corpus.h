#pragma once

#include <cstdint>
#include <vector>

#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/uuid.h"

namespace pellary {

// A local and a remote version of one clip, as the conflict resolver sees them.
struct QASyncConflictInput {
  Date localModifiedAt;
  Uuid localUUID;
  Date remoteModifiedAt;
  Uuid remoteUUID;
  std::int64_t localUseCount = 0;
  std::int64_t remoteUseCount = 0;

  bool operator==(const QASyncConflictInput&) const = default;
};

// Deterministic version pairs for the conflict resolver: times within about
// 11.6 days either side of 1970, every third pair with equal times, the two
// identities of a pair always different.
class PELLARY_CORE_EXPORT QASyncConflictFuzzCorpus {
 public:
  QASyncConflictFuzzCorpus() = delete;

  // `count` inputs; the same seed gives the same inputs, and a shorter
  // count a prefix. The count must not be negative.
  static std::vector<QASyncConflictInput> make(std::uint64_t seed, std::int64_t count);
};

}  // namespace pellary
