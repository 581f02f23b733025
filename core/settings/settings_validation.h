#pragma once

#include <string>
#include <vector>

#include "core/foundation/export.h"
#include "core/settings/settings_snapshot.h"

namespace pellary {

// Puts right the values of a stored document that the program cannot use,
// each in the way that loses nothing and never weakens privacy:
// - tabrel.maximumEntryMegabytes below 1 becomes 50, above 500 becomes 500;
// - a count or size limit below 1 (or not a number) becomes no limit, so no
//   entry is removed because of it;
// - a privacy rule, per-application rule or kind rule repeated for the same
//   category, application or kind is kept once, the strictest one.
// Returns one sentence per setting changed, naming it; none when all is well.
PELLARY_CORE_EXPORT std::vector<std::string> correctInvalidSettings(SettingsSnapshot& snapshot);

}  // namespace pellary
