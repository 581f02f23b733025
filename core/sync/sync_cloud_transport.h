#pragma once

#include <vector>

#include "core/sync/cloud_record.h"

namespace pellary {

// The cloud side of a sync pass as the coordinator holds it. Every call
// blocks and is safe from any thread.
class SyncCloudTransport {
 public:
  virtual ~SyncCloudTransport() = default;

  virtual void start() = 0;
  virtual void stop() = 0;
  // Sends the records and returns what the cloud holds that is new to this
  // computer, including the merged results of conflicts.
  virtual CloudSyncExchange exchange(const std::vector<EncryptedCloudRecord>& outgoing) = 0;
  // Starts over: forgets what was fetched and sent so far.
  virtual void reset() = 0;
  // The records of the last exchange are applied locally: the fetch position
  // moves past them. Until then every exchange fetches them again (also
  // after a restart), so a pass that fails while applying loses nothing.
  virtual void acknowledgeIncoming() = 0;
};

}  // namespace pellary
