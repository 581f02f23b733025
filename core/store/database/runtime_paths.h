#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "core/foundation/export.h"

namespace pellary {

// Where the tabrel lives on disk: <base>/Pellary/tabrel.sqlite and the blob
// folder <base>/Pellary/blobs, with <base> the XDG data folder.
struct PELLARY_CORE_EXPORT TabrelRuntimePaths {
  std::filesystem::path databaseURL;
  std::filesystem::path blobDirectoryURL;

  // Creates <base>/Pellary (0700, with any missing parents; an existing one
  // open to group or others is set to 0700) but not the blob folder, which
  // the blob store creates. <base> is `applicationSupportURL`
  // when given, else $XDG_DATA_HOME (when absolute), else ~/.local/share.
  // File-system failures throw std::filesystem::filesystem_error.
  static TabrelRuntimePaths resolve(const std::optional<std::filesystem::path>& applicationSupportURL = std::nullopt);

  // The user's data folder as above, without creating anything.
  static std::filesystem::path defaultApplicationSupportDirectory();
  // The user's cache folder: $XDG_CACHE_HOME (when absolute), else ~/.cache;
  // nothing is created.
  static std::filesystem::path defaultCacheDirectory();

  bool operator==(const TabrelRuntimePaths&) const = default;
};

}  // namespace pellary
