#pragma once

#include "core/sync/sync_model.h"
#include "core/sync/sync_status_hub.h"

namespace pellary {

// A sync engine as the application's sync session drives it. Every call but
// status() may block on the local store or the cloud: run it on a worker.
class SyncEngine {
 public:
  virtual ~SyncEngine() = default;

  virtual void start() = 0;
  // Never fails; waits for a running pass to end.
  virtual void stop() = 0;
  // Records a change for the next pass; never starts one.
  virtual void enqueue(const SyncChange& change) = 0;
  // Records every clip and the settings for the next pass, also those the
  // server was last seen to hold already.
  virtual void enqueueEverything() = 0;
  // Runs a pass, or joins the one under way and asks for one more after it.
  virtual void synchronize() = 0;
  // Like synchronize(), but starts the cloud side over and sends everything.
  virtual void rebuild() = 0;
  // The latest status first, then every later one.
  virtual SyncStatusStream status() = 0;
};

}  // namespace pellary
