#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clip/clip_enums.h"
#include "core/clip/privacy_model.h"
#include "core/foundation/date.h"

namespace pellary {

// One (bundle identifier, application name) pair as stored with clips;
// either may be absent.
struct ClipSourceApplication {
  std::optional<std::string> bundleID;
  std::optional<std::string> name;

  bool operator==(const ClipSourceApplication&) const = default;
};

// Conditions a candidate fetch narrows the clips to. Every value is bound
// to the statement, never written into it. Empty sets and absent values
// leave their column free.
struct ClipCandidateFilter {
  std::set<ClipKind> kinds;
  // Only clips from one of these sources; nothing at all when empty.
  std::optional<std::vector<ClipSourceApplication>> sources;
  std::optional<bool> pinned;
  std::optional<bool> masked;
  std::optional<bool> expiring;
  std::set<PrivacyCategory> categories;
  std::optional<Date> createdFrom;    // inclusive
  std::optional<Date> createdBefore;  // exclusive

  bool operator==(const ClipCandidateFilter&) const = default;
};

}  // namespace pellary
