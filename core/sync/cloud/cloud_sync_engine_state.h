#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/foundation/export.h"
#include "core/foundation/json.h"
#include "core/sync/cloud/cloud_database.h"
#include "core/sync/cloud/cloud_record.h"

namespace pellary {

// What the sync engine still has to do and where it has read up to; handed
// to its owner on every change and given back when an engine is made again.
// Pending changes are sets kept in the order they were added.
struct PELLARY_CORE_EXPORT CloudSyncEngineState {
  std::vector<std::string> pendingZoneSaves;
  std::vector<CloudRecordID> pendingRecordSaves;
  std::map<std::string, CloudChangeToken> changeTokens;  // by zone name
  std::optional<CloudAccountIdentity> account;

  bool operator==(const CloudSyncEngineState&) const = default;

  // Adding what is already pending changes nothing.
  void addZoneSave(const std::string& zoneName);
  void addRecordSave(const CloudRecordID& recordID);
  void removeRecordSave(const CloudRecordID& recordID);
};

template <>
struct PELLARY_CORE_EXPORT JsonCodec<CloudSyncEngineState> {
  static Json encode(const CloudSyncEngineState& state, const JsonCoding& coding);
  // Throws JsonDecodingError for anything that is not such a state.
  static CloudSyncEngineState decode(const Json& json, const JsonCoding& coding);
};

}  // namespace pellary
