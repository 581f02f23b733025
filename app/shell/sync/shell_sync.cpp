/*
 * Builds, runs and stops the one sync session that matches the current settings. ShellSync::update
 * compares the wanted configuration with the one in effect, then keeps the session, stops it, or
 * replaces it with a new one whose statuses a pump thread passes to the presenter. The mutex
 * guards the session, pump, configuration and terminated flag, and is released before anything is
 * built, stopped or joined. A pending recovery holds updates back, takeDown lets a later update
 * start afresh, and terminate is final.
 */
#include "app/shell/sync/shell_sync.h"

#include <chrono>
#include <utility>

#include "app/shell/foundation/pellary_application_error.h"
#include "core/settings/settings_core_mapping.h"
#include "core/store/database/runtime_paths.h"
#include "core/store/keys/crypto_box.h"
#include "core/sync/cloud/cloud_credentials.h"
#include "core/sync/cloud/http_transport.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/database_sync_repository.h"
#include "core/sync/sync_state_store.h"
#include "core/sync/tabrel_sync_coordinator.h"

namespace pellary::app {

// ---- status pump

SyncStatusPump::SyncStatusPump(SyncStatusStream stream, std::function<void(const TabrelSyncStatus&)> onStatus) {
  // Waiting in slices of 100 ms lets the thread notice cancellation even when no status arrives.
  thread_ = std::thread([this, stream = std::move(stream), onStatus = std::move(onStatus)]() mutable {
    while (!cancelled_.load()) {
      if (auto status = stream.next(std::chrono::milliseconds(100))) {
        // Asked again after the wait, so a status that came in while the pump was being cancelled
        // is dropped.
        if (!cancelled_.load()) onStatus(*status);
      }
    }
  });
}

SyncStatusPump::~SyncStatusPump() {
  // The flag must be set before the join, or the loop would not end. A thread cannot join itself,
  // so the pump must not be destroyed from inside onStatus.
  cancelled_.store(true);
  if (thread_.joinable()) thread_.join();
}

// ---- the program's server

SyncServerConnection connectToSyncServer(const std::string& serverURL) {
  const CloudServerURL server = CloudServerURL::parse(serverURL);
  const SyncCacheFolders folders = SyncCacheFolders::under(TabrelRuntimePaths::defaultCacheDirectory());
  SyncServerConnection connection;
  // The database and the transport must name the same zone. Downloads go to the database's folder
  // and uploads to the transport's, so the two kinds of temporary file stay apart.
  connection.database = std::make_shared<CouchCloudDatabase>(
      CouchCloudDatabaseConfiguration{server, CouchSyncTransport::zoneName, folders.downloads},
      std::make_shared<SecretServiceCloudCredentialStore>(server), std::make_shared<CurlHttpTransport>());
  connection.transport.zoneName = CouchSyncTransport::zoneName;
  connection.transport.temporaryAssetDirectory = folders.uploads;
  return connection;
}

// ---- the stack

ShellSync::ShellSync(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

// Harmless after an explicit terminate: the second stop finds neither pump nor session.
ShellSync::~ShellSync() {
  terminate();
}

// The caller gets its own reference, so the session stays alive during a call even if stopSession
// drops it meanwhile.
std::shared_ptr<TabrelSyncSession> ShellSync::session() const {
  MutexLock lock(mutex_);
  return session_;
}

std::optional<SyncRuntimeConfiguration> ShellSync::configuration() const {
  MutexLock lock(mutex_);
  return configuration_;
}

void ShellSync::report(const char* what, std::exception_ptr error) const {
  if (error && dependencies_.diagnostics) dependencies_.diagnostics->report(what, error);
}

TabrelSyncSession::Completion ShellSync::reportFailure() const {
  // Held by the session's worker, which may outlive this object.
  return [diagnostics = dependencies_.diagnostics, told = toldFailure_](std::exception_ptr error) {
    if (!error || !diagnostics) return;
    std::string text = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& failure) {
      // A pass ended by stopping (quitting, sync turned off) failed nothing.
      if (TabrelSyncCoordinator::isCancellation(failure)) return;
      text = ShellDiagnostics::errorTypeName(failure) + ": " + failure.what();
    } catch (...) {
    }
    {
      // A server that stays down fails every pass alike: told once.
      MutexLock lock(told->mutex);
      // Failures A, A, B give two reports. The text is cleared when a pass goes through, after
      // which A is reported again.
      if (told->text == text) return;
      told->text = text;
    }
    // Reported after the lock is released, so the status pump is not held up by the output.
    diagnostics->report("sync", error);
  };
}

// Used while presenting a state, so a key that cannot be read is reported and shown as unavailable
// instead of throwing into the caller or the pump thread.
TabrelKeyStatus ShellSync::keyStatus() const {
  if (!dependencies_.keyManager) return TabrelKeyStatus::unavailable;
  try {
    return dependencies_.keyManager->tabrelKeyStatus();
  } catch (...) {
    report("sync", std::current_exception());
    return TabrelKeyStatus::unavailable;
  }
}

// Runs in steps between which the lock is released, so termination and recovery are checked again
// after the old session has stopped. An unchanged configuration with a live session only passes on
// the allowlist; otherwise the old session goes before a new one is built.
void ShellSync::update(ShellRuntime& runtime, const SettingsSnapshot& snapshot) {
  if (recoveryPending_) return;
  const std::string serverURL =
      dependencies_.serverURL ? dependencies_.serverURL(snapshot) : snapshot.sync.serverURL.value_or(std::string());
  const SyncRuntimeConfiguration wanted = SyncRuntimeConfiguration::from(snapshot.sync, serverURL);
  std::optional<SyncRuntimeConfiguration> previous;
  std::shared_ptr<TabrelSyncSession> running;
  {
    MutexLock lock(mutex_);
    if (terminated_) return;
    previous = configuration_;
    running = session_;
  }
  // Before the first update and after takeDown the previous value is empty and equals nothing, so
  // a stack is built. The allowlist is not part of the configuration, so changing it alone keeps
  // the session.
  if (previous == wanted) {
    if (running) {
      running->markSettingsChanged(snapshot.privacy.safePatternAllowlist, reportFailure());
      return;
    }
    // Said when it began; nothing can be tried again until an address comes.
    if (!wanted.isEnabled || wanted.serverURL.empty()) return;
  }
  {
    MutexLock lock(mutex_);
    configuration_ = wanted;
  }
  stopSession();
  {
    MutexLock lock(mutex_);
    // terminate may have run while the old session was stopping; without this check a new session
    // would start after the final stop.
    if (terminated_) {
      configuration_.reset();
      return;
    }
  }
  if (!wanted.isEnabled) {
    if (dependencies_.presentStopped) dependencies_.presentStopped(keyStatus());
    return;
  }
  // Recovery may have become required during the stop, and a stack built now would run under the
  // wrong key.
  if (recoveryPending_) return;
  if (wanted.serverURL.empty()) {
    // Its own state, not an unavailable server: once on the output, and on the page.
    if (dependencies_.diagnostics) dependencies_.diagnostics->report("sync", "no server", noSyncServerText);
    if (dependencies_.present) {
      SyncRuntimePresentation noServer;
      noServer.activity = SyncActivityPresentation::waiting(noSyncServerText);
      noServer.keyStatus = keyStatus();
      dependencies_.present(noServer, nullptr);
    }
    return;
  }

  std::shared_ptr<TabrelSyncSession> session;
  try {
    // Built without the lock, so callers of session() do not wait for it.
    session = build(runtime, snapshot, wanted);
  } catch (...) {
    // Nothing runs; the next change of the sync settings tries again.
    report("sync", std::current_exception());
    if (dependencies_.present) {
      SyncRuntimePresentation unavailable;
      unavailable.activity = SyncActivityPresentation::unavailable();
      unavailable.keyStatus = keyStatus();
      dependencies_.present(unavailable, nullptr);
    }
    return;
  }
  {
    MutexLock lock(mutex_);
    session_ = session;
    // The pump's callback holds the session weakly; a strong reference would keep it alive for as
    // long as the pump runs.
    std::weak_ptr<TabrelSyncSession> weakSession = session;
    // The pump is in place before the session starts, so the statuses of the first pass have a
    // listener.
    statusPump_ = std::make_unique<SyncStatusPump>(
        session->coordinator()->status(), [this, weakSession](const TabrelSyncStatus& status) {
          // Idle alone is not proof of success: a pass must have finished at some time, and the
          // message must not be the one for an interrupted pass.
          if (status.state == TabrelSyncState::idle && status.lastSyncAt &&
              status.message != std::string(TabrelSyncCoordinator::interruptedMessage)) {
            // A pass went through: the next failure is news again.
            MutexLock toldLock(toldFailure_->mutex);
            toldFailure_->text.clear();
          }
          auto from = weakSession.lock();
          if (!from || !dependencies_.present) return;
          dependencies_.present(syncPresentation(status, keyStatus()), std::move(from));
        });
  }
  // A configuration that was in effect changed: everything goes up again.
  session->start(previous.has_value(), reportFailure());
}

std::shared_ptr<TabrelSyncSession> ShellSync::build(ShellRuntime& runtime, const SettingsSnapshot& snapshot,
                                                    const SyncRuntimeConfiguration& configuration) {
  // The cast gives null for any other kind of store, and sync then fails with an error that update
  // presents as unavailable.
  auto store = std::dynamic_pointer_cast<DatabaseClipStore>(runtime.store());
  if (!store || !dependencies_.keyManager) throw std::runtime_error("sync needs the encrypted store and its key");
  if (configuration.serverURL.empty()) throw CloudServerURLError("no sync server is set");
  SyncServerConnection server = dependencies_.connect(configuration.serverURL);

  auto repository =
      std::make_shared<DatabaseSyncRepository>(store, snapshot.privacy.safePatternAllowlist, dependencies_.defaults);
  auto stateStore =
      std::make_shared<DefaultsSyncStateStore>(dependencies_.defaults, std::string(DefaultsSyncStateStore::defaultKey));
  // A notice handler set by the connector is kept. This one captures the diagnostics and not this
  // object, which the session's worker may outlive.
  if (!server.transport.notice && dependencies_.diagnostics) {
    server.transport.notice = [diagnostics = dependencies_.diagnostics](const std::string& message) {
      diagnostics->notice("sync", message);
    };
  }
  server.transport.cipher = std::make_shared<const CloudPayloadCipher>(
      dependencies_.keyManager, std::make_shared<OpenSslCryptoBox>(), CloudPayloadCipher::standardAssetThreshold);
  // The validator sees incoming records in batches and is given the recovery callback, which is
  // how a running session can report a foreign key without waiting for a discovery look.
  auto transport =
      CouchSyncTransport::make(server.database, stateStore, server.transport,
                               [keyManager = dependencies_.keyManager, onRecovery = dependencies_.onRecoveryRequired](
                                   const std::vector<EncryptedCloudRecord>& records) {
                                 TabrelSyncSession::validateIncomingRecords(records, keyManager, onRecovery);
                               });
  auto coordinator = std::make_shared<TabrelSyncCoordinator>(
      repository, transport,
      CloudPayloadCipher(dependencies_.keyManager, std::make_shared<OpenSslCryptoBox>(),
                         CloudPayloadCipher::standardAssetThreshold),
      configuration.selectionPolicy(), SyncConflictResolver{});
  // The session's repository wraps the same repository and store the coordinator uses, so both
  // work on the same data.
  return std::make_shared<TabrelSyncSession>(coordinator,
                                             std::make_shared<DatabaseSyncSessionRepository>(repository, store),
                                             dependencies_.defaults, dependencies_.sessionOptions);
}

// Both are moved out under the lock and ended outside it: joining the pump with the mutex held
// could wait for ever if its callback asks for session(). The pump goes first, so statuses caused
// by the stop are not presented.
void ShellSync::stopSession() {
  std::shared_ptr<TabrelSyncSession> session;
  std::unique_ptr<SyncStatusPump> pump;
  {
    MutexLock lock(mutex_);
    session = std::move(session_);
    session_.reset();
    pump = std::move(statusPump_);
  }
  pump.reset();
  if (session) session->stop();
}

// Does nothing while no session runs.
void ShellSync::enqueueChanges() {
  if (auto running = session()) running->enqueueLocalChanges(reportFailure());
}

void ShellSync::rebuild(TabrelSyncSession::Completion done) {
  // The local reference keeps the session alive through the call; without a session the completion
  // is still answered, with an error.
  auto running = session();
  if (!running) {
    done(std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::syncUnavailable)));
    return;
  }
  running->rebuild(std::move(done));
}

void ShellSync::terminate() {
  {
    MutexLock lock(mutex_);
    // Set before the stop, so an update in progress finds it at its next check.
    terminated_ = true;
  }
  stopSession();
}

// Unlike terminate this leaves the object usable. Forgetting the configuration makes the next
// update build again with unchanged settings, and start the session as one without a predecessor.
void ShellSync::takeDown() {
  // Must come before the lock, because stopSession takes the same mutex.
  stopSession();
  MutexLock lock(mutex_);
  configuration_.reset();
}

}  // namespace pellary::app
