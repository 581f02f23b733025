#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/clip/clip_enums.h"

namespace pellary {

struct TabrelStoreStatistics {
  struct SourceApplication {
    std::string bundleIdentifier;
    std::string name;  // the bundle identifier when no name is stored

    bool operator==(const SourceApplication&) const = default;
  };

  std::int64_t entryCount = 0;
  std::int64_t totalContentBytes = 0;
  std::map<ClipKind, std::int64_t> contentBytesByKind;  // kinds without clips have no entry
  std::vector<SourceApplication> sourceApplications;

  bool operator==(const TabrelStoreStatistics&) const = default;
};

struct WALCheckpointResult {
  std::int64_t frameCount = 0;              // frames in the write-ahead log
  std::int64_t checkpointedFrameCount = 0;  // frames copied back into the database file

  bool operator==(const WALCheckpointResult&) const = default;
};

}  // namespace pellary
