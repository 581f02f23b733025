#pragma once

#include <functional>
#include <optional>
#include <utility>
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

  // What the caller does with an exchange as it goes: `received` takes the
  // records that came, a page at a time, so that none waits in memory for
  // the rest; `sent` runs once the outgoing records are on the server,
  // before any record that came after them. What they throw ends the
  // exchange.
  struct Steps {
    std::function<void(std::vector<EncryptedCloudRecord>)> received;
    std::function<void()> sent;
  };
  // The exchange with the records handed over through `steps`; the result
  // holds none of them. By default all of them at the end.
  virtual CloudSyncExchange exchange(const std::vector<EncryptedCloudRecord>& outgoing, const Steps& steps) {
    CloudSyncExchange result = exchange(outgoing);
    if (steps.sent) steps.sent();
    if (steps.received) steps.received(std::exchange(result.records, {}));
    return result;
  }
  // The cloud's time now, as it last said; none when it never did.
  virtual std::optional<Date> serverTime() const { return std::nullopt; }
  // Starts over: forgets what was fetched and sent so far.
  virtual void reset() = 0;
  // The records of the last exchange are applied locally: the fetch position
  // moves past them. Until then every exchange fetches them again (also
  // after a restart), so a pass that fails while applying loses nothing.
  virtual void acknowledgeIncoming() = 0;
};

}  // namespace pellary
