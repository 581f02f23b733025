#pragma once

#include <atomic>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "app/shell/sync/sync_runtime_configuration.h"
#include "app/shell/sync/tabrel_sync_session.h"
#include "core/foundation/defaults_store.h"
#include "core/foundation/mutex.h"
#include "core/settings/settings_presentation.h"
#include "core/settings/settings_snapshot.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/sync/cloud/cloud_database.h"
#include "core/sync/couch_sync_transport.h"
#include "core/sync/sync_status_hub.h"

namespace pellary::app {

// Reads a sync status stream on a thread of its own and hands each status
// on, until it is destroyed.
class SyncStatusPump {
 public:
  SyncStatusPump(SyncStatusStream stream, std::function<void(const TabrelSyncStatus&)> onStatus);
  ~SyncStatusPump();
  SyncStatusPump(const SyncStatusPump&) = delete;
  SyncStatusPump& operator=(const SyncStatusPump&) = delete;

 private:
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

// The sync server's database for an address; what the program uses unless
// the shell is given another.
struct SyncServerConnection {
  std::shared_ptr<CloudDatabase> database;
  CouchSyncTransportConfiguration transport;
};
using SyncServerConnector = std::function<SyncServerConnection(const std::string& serverURL)>;

// The program's connection: the login of that address in the Secret Service,
// assets in a private cache folder. Throws CloudServerURLError for an address
// that may not be used.
SyncServerConnection connectToSyncServer(const std::string& serverURL);

// The sync stack as the settings want it: builds the repository, transport,
// cipher, coordinator and session over the running store when sync is on,
// tells the session about settings changes, takes it down when sync goes off
// or its configuration changes, rebuilds on request, and turns the
// coordinator's statuses into the Sync page's presentation. update() runs on
// the settings worker only (one at a time); the rest from any thread.
// Callbacks run on the session's or the pump's threads.
class ShellSync {
 public:
  struct Dependencies {
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<KeyManaging> keyManager;
    std::shared_ptr<ShellDiagnostics> diagnostics;
    SyncServerConnector connect = connectToSyncServer;
    // The sync server's address for the settings; the document's own
    // `sync.serverURL` when absent.
    std::function<std::string(const SettingsSnapshot&)> serverURL;
    // A new presentation from the session's status; `from` is the session
    // whose status it is (it may have been replaced meanwhile).
    std::function<void(const SyncRuntimePresentation&, std::shared_ptr<TabrelSyncSession> from)> present;
    // Sync went off: the presentation shows stopped with this key status.
    std::function<void(TabrelKeyStatus)> presentStopped;
    // A record sealed under another key arrived.
    std::function<void(const EncryptedCloudRecord&)> onRecoveryRequired;
    TabrelSyncSession::Options sessionOptions;
  };

  explicit ShellSync(Dependencies dependencies);
  ~ShellSync();

  // Brings the stack in line with the settings.
  void update(ShellRuntime& runtime, const SettingsSnapshot& snapshot);
  // The store changed.
  void enqueueChanges();
  // Fails with PellaryApplicationError::syncUnavailable without a session.
  void rebuild(TabrelSyncSession::Completion done);
  // Stops the session for good: quitting.
  void terminate();
  // Takes the stack down so that the next update builds it again (a tabrel
  // of another key was found).
  void takeDown();
  // While set, update() builds, stops and tells nothing.
  void setRecoveryPending(bool pending) { recoveryPending_ = pending; }

  std::shared_ptr<TabrelSyncSession> session() const;
  std::optional<SyncRuntimeConfiguration> configuration() const;

 private:
  std::shared_ptr<TabrelSyncSession> build(ShellRuntime& runtime, const SettingsSnapshot& snapshot,
                                           const SyncRuntimeConfiguration& configuration);
  void stopSession();
  void report(const char* what, std::exception_ptr error) const;
  TabrelSyncSession::Completion reportFailure() const;
  TabrelKeyStatus keyStatus() const;

  // The last failure of a pass told on the output: the same one again is
  // not told until a pass has gone through.
  struct ToldFailure {
    Mutex mutex;
    std::string text PELLARY_GUARDED_BY(mutex);
  };

  const Dependencies dependencies_;
  const std::shared_ptr<ToldFailure> toldFailure_ = std::make_shared<ToldFailure>();
  std::atomic<bool> recoveryPending_{false};

  mutable Mutex mutex_;
  std::optional<SyncRuntimeConfiguration> configuration_ PELLARY_GUARDED_BY(mutex_);
  std::shared_ptr<TabrelSyncSession> session_ PELLARY_GUARDED_BY(mutex_);
  std::unique_ptr<SyncStatusPump> statusPump_ PELLARY_GUARDED_BY(mutex_);
  bool terminated_ PELLARY_GUARDED_BY(mutex_) = false;
};

}  // namespace pellary::app
