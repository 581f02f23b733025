#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/settings/settings_presentation.h"
#include "core/settings/settings_snapshot.h"
#include "core/snippets/snippet.h"
#include "core/store/database/tabrel_store_statistics.h"
#include "ui/search/tabrel_search_presentation.h"

// What the shell derives from the settings document and hands on: the
// search panel's presentation, the snippet seed, the usage figures and the
// indices of the recovery words a new user is asked to type back.
namespace pellary::app {

// The label shown when the "search" shortcut is missing or empty.
inline constexpr const char* defaultSearchShortcutLabel = "⇧⌥Space";

// Row height, and the "search" shortcut's key text ("⇧⌥Space" when there is
// no such shortcut or its text is empty).
ui::TabrelSearchPresentation searchPresentation(const SettingsSnapshot& snapshot);

// One snippet per snippet setting, in order, numbered from 0; an empty folder
// text means no folder.
std::vector<Snippet> snippetSeed(const SettingsSnapshot& snapshot);

// Entry count, total bytes and the bytes of every kind the settings know
// (snippets left out).
TabrelUsagePresentation usagePresentation(const TabrelStoreStatistics& statistics);
// Each source application in the statistics' order, stored for the default duration.
std::vector<SourceAppRetentionSetting> sourceApplicationSettings(const TabrelStoreStatistics& statistics,
                                                                 TabrelDuration defaultDuration);

// Draws a uniform number below the bound (bound > 0).
using BoundedRandom = std::function<std::uint64_t(std::uint64_t bound)>;
// The system's random numbers.
BoundedRandom systemBoundedRandom();

// min(count, 3) distinct indices below `count`, drawn at random, ascending.
std::vector<std::size_t> verificationIndices(std::size_t count, const BoundedRandom& random);

}  // namespace pellary::app
