/*
 * Converts between the settings, the store statistics and the forms that the search panel, the
 * snippet store and the settings window take. The conversions are plain functions without shared
 * state. The last two functions work together: one supplies uniform random numbers, the other uses
 * such a source to choose which positions to ask about.
 */
#include "app/shell/settings/shell_settings.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "core/settings/settings_core_mapping.h"
#include "core/store/keys/secure_random.h"

namespace pellary::app {

ui::TabrelSearchPresentation searchPresentation(const SettingsSnapshot& snapshot) {
  QString label = QString::fromUtf8(defaultSearchShortcutLabel);
  const auto search = std::find_if(snapshot.shortcuts.begin(), snapshot.shortcuts.end(),
                                   [](const ShortcutSetting& shortcut) { return shortcut.id == "search"; });
  if (search != snapshot.shortcuts.end() && !search->keyEquivalent.empty()) {
    label = QString::fromStdString(search->keyEquivalent);
  }
  return ui::TabrelSearchPresentation(snapshot.general.rowHeight, label);
}

std::vector<Snippet> snippetSeed(const SettingsSnapshot& snapshot) {
  std::vector<Snippet> seed;
  seed.reserve(snapshot.snippets.size());
  std::int64_t index = 0;
  for (const SnippetSetting& setting : snapshot.snippets) {
    Snippet snippet;
    snippet.id = setting.id;
    snippet.title = setting.title;
    snippet.body = setting.body;
    // The folder is left unset for an empty text, so no folder and a folder with an empty name
    // stay distinct.
    if (!setting.folder.empty()) snippet.folder = setting.folder;
    snippet.sortIndex = index++;
    seed.push_back(std::move(snippet));
  }
  return seed;
}

// Kinds without a settings counterpart are skipped in the breakdown but remain in the total, so
// the parts can add up to less than totalBytes.
TabrelUsagePresentation usagePresentation(const TabrelStoreStatistics& statistics) {
  TabrelUsagePresentation usage;
  usage.entryCount = statistics.entryCount;
  usage.totalBytes = statistics.totalContentBytes;
  for (const auto& [kind, bytes] : statistics.contentBytesByKind) {
    if (const std::optional<SettingsClipKind> settingsKind = settingsClipKind(kind)) {
      usage.bytesByKind[*settingsKind] = bytes;
    }
  }
  return usage;
}

std::vector<SourceAppRetentionSetting> sourceApplicationSettings(const TabrelStoreStatistics& statistics,
                                                                 TabrelDuration defaultDuration) {
  std::vector<SourceAppRetentionSetting> settings;
  settings.reserve(statistics.sourceApplications.size());
  for (const auto& source : statistics.sourceApplications) {
    settings.push_back({source.bundleIdentifier, source.name, PrivacyStorageAction::store, defaultDuration});
  }
  return settings;
}

// The generator sits behind a shared pointer because std::function needs a copyable callable;
// copies share it. Draws at or above the largest usable multiple of the bound are repeated. For
// bound 10 that limit ends in 610 where UINT64_MAX ends in 615, so no remainder is favoured. A
// bound of zero would divide by zero.
BoundedRandom systemBoundedRandom() {
  return [generator = std::make_shared<SystemSecureRandomGenerator>()](std::uint64_t bound) {
    // Rejection sampling keeps the draw uniform.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t value = 0;
    do {
      const Bytes bytes = generator->bytes(sizeof value);
      value = 0;
      for (std::uint8_t byte : bytes) value = (value << 8) | byte;
    } while (value >= limit);
    return value % bound;
  };
}

std::vector<std::size_t> verificationIndices(std::size_t count, const BoundedRandom& random) {
  std::vector<std::size_t> indices(count);
  std::iota(indices.begin(), indices.end(), std::size_t{0});
  // A partial Fisher-Yates shuffle: the first three places are a uniform draw.
  const std::size_t wanted = std::min<std::size_t>(count, 3);
  // Each draw covers only the places not yet fixed, so no index repeats, and the bound is at least
  // 1. With count 12 and draws 4, 3, 9, the swaps use places 4, 4 and 11 and leave 4, 0, 11, which
  // sorts to 0, 4, 11.
  for (std::size_t i = 0; i < wanted; ++i) {
    const std::size_t j = i + static_cast<std::size_t>(random(count - i));
    std::swap(indices[i], indices[j]);
  }
  indices.resize(wanted);
  std::sort(indices.begin(), indices.end());
  return indices;
}

}  // namespace pellary::app
