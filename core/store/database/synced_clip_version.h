#pragma once

#include <cstdint>

#include "core/foundation/date.h"
#include "core/foundation/uuid.h"

namespace pellary {

// A clip as the sync server was last seen to hold it: its time as sealed
// and use count, or its deletion.
struct SyncedClipVersion {
  Uuid uuid;
  Date modifiedAt;
  std::int64_t useCount = 0;
  bool deleted = false;

  bool operator==(const SyncedClipVersion&) const = default;
};

}  // namespace pellary
