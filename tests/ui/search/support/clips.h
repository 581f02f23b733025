/*
 * Builds Clip values for the search tests. Ages count back from one fixed moment, so date groups
 * and expiry texts do not hang on the day of the run. The helpers take a clip by value, change one
 * field and return it, so calls can be nested.
 */
#pragma once

#include <optional>
#include <string>

#include "core/clip/clip.h"
#include "core/foundation/date.h"
#include "core/foundation/uuid.h"

namespace pellary::ui::search_test {

inline constexpr double day = 86400;
inline const Date referenceNow = Date::fromSecondsSince1970(1'750'000'000);

// A stored entry with the fields the search panel reads.
inline Clip clip(std::optional<std::string> fullText, ClipKind kind = ClipKind::text, double ageSeconds = 60) {
  Clip c;
  c.uuid = Uuid::random();
  c.createdAt = referenceNow - ageSeconds;
  c.modifiedAt = c.createdAt;
  c.kind = kind;
  c.fullText = std::move(fullText);
  // Taken from the random uuid and not from the text, so equal texts have different hashes unless
  // a test copies one.
  c.contentHash = c.uuid.lowercased();
  c.byteSize = c.fullText ? static_cast<std::int64_t>(c.fullText->size()) : 0;
  return c;
}

inline Clip withPin(Clip c, bool pinned = true) {
  c.isPinned = pinned;
  return c;
}

inline Clip withSource(Clip c, std::string name) {
  c.sourceAppName = std::move(name);
  return c;
}

inline Clip masked(Clip c) {
  c.isMasked = true;
  return c;
}

}  // namespace pellary::ui::search_test
