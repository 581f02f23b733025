/*
 * Reduces a previewed retention change to the ids of the entries it would remove.
 */
#include "core/settings/settings_presentation.h"

namespace pellary {

std::vector<Uuid> RetentionPreviewResult::removalEntryIDs() const {
  std::vector<Uuid> ids;
  ids.reserve(removals.size());
  for (const auto& item : removals) ids.push_back(item.id);
  return ids;
}

}  // namespace pellary
