/*
 * Looks for a tabrel on the sync server and joins this computer to it. A timed look on the cloud
 * worker posts its result to the GUI thread, where it is dropped, offered as a connection, or
 * turned into a required recovery that takes sync down. The window's answer then either resets the
 * sync state under the present key or goes through linkCloudTabrel, linkValidated and
 * linkFinished, which check the words, replace the key and turn sync on. Flags and the kept record
 * change on the GUI thread, while key and server work runs on workers with copied inputs. The
 * generation counter separates looks begun before a link from later ones.
 */
#include "app/shell/sync/cloud_tabrel_linking.h"

#include <QCoreApplication>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/foundation/pellary_application_error.h"
#include "app/shell/sync/cloud_tabrel_link_error.h"
#include "app/shell/windows/cloud_tabrel_recovery_window.h"
#include "core/store/keys/crypto_box.h"
#include "core/sync/cloud_payload_cipher.h"
#include "core/sync/couch_sync_transport.h"
#include "core/sync/sync_state_store.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

// The transport that only reads the first record and forgets the client
// state; it is never started. Building it does no input or output.
std::shared_ptr<CouchSyncTransport> bootstrapTransport(const SyncServerConnector& connect,
                                                       const std::shared_ptr<DefaultsStore>& defaults,
                                                       const std::string& serverURL) {
  SyncServerConnection server = connect(serverURL);
  // This is the state key the sync stack in ShellSync::build uses too, so clearing the client
  // state here also clears what the next session would resume from.
  auto stateStore = std::make_shared<DefaultsSyncStateStore>(defaults, std::string(DefaultsSyncStateStore::defaultKey));
  // No validator is passed, unlike in the stack: a record under another key has to reach the
  // caller, which judges it itself.
  return CouchSyncTransport::make(server.database, std::move(stateStore), server.transport);
}

// The event goes to the application object and not to the linking object, so the work runs even
// when the latter is gone. This is why the callers test their QPointer first, and still answer a
// waiting completion.
void onGui(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Packed as an exception_ptr, not thrown, because link completions take their failure as an
// argument.
std::exception_ptr unavailable() {
  return std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::cloudTabrelUnavailable));
}

// Puts one space between words and none at the ends: {"a", "b"} gives "a b", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace

CloudTabrelLinking::CloudTabrelLinking(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      cloudWorker_(std::make_unique<ThreadDispatchQueue>("com.norvik.pellary.cloud")) {
  // Both flags outlive the process, so a prompt or an offer already made in an earlier run is not
  // repeated. A flag that was not stored counts as false.
  hasPromptedForCloudRecovery_ = dependencies_.defaults->boolean(cloudRecoveryPromptedKey).value_or(false);
  hasOfferedCloudConnection_ = dependencies_.defaults->boolean(cloudConnectionOfferedKey).value_or(false);
  // The signal connected below tells of later changes only, so the present state is handed to the
  // sync stack once here.
  updateSyncRecoveryPending();
  connect(dependencies_.settings, &ui::SettingsViewModel::cloudRecoveryRequiredChanged, this,
          [this] { updateSyncRecoveryPending(); });
}

CloudTabrelLinking::~CloudTabrelLinking() {
  stopWorker();
}

// Call this before stopWorker: the cancelled token is the one each look carries, so a look waiting
// on the server can end and the worker can be joined soon.
void CloudTabrelLinking::stop() {
  stopped_ = true;
  if (cloudDiscoveryTimer_) cloudDiscoveryTimer_->stop();
  cloudLooks_.cancel();
}

// The null pointer left behind is also what makes a later discoverCloudTabrel return without
// posting work.
void CloudTabrelLinking::stopWorker() {
  cloudWorker_.reset();
}

SyncServerConnector CloudTabrelLinking::connector() const {
  return dependencies_.connectSyncServer ? dependencies_.connectSyncServer : SyncServerConnector(&connectToSyncServer);
}

// An empty answer means that no server is set; the callers test for it before they connect.
std::string CloudTabrelLinking::cloudServerURL(const SettingsSnapshot& snapshot) const {
  if (dependencies_.syncServerURL) return dependencies_.syncServerURL(snapshot);
  return snapshot.sync.serverURL.value_or(std::string());
}

// The two reasons overlap during a link, so sync is held back until both are gone. Clearing one
// alone does not let ShellSync::update build a stack.
void CloudTabrelLinking::updateSyncRecoveryPending() {
  dependencies_.sync->setRecoveryPending(dependencies_.settings->cloudRecoveryRequired() || isRestoringCloudTabrel_);
}

// Change the flag through here, so that the sync stack hears of it in the same step.
void CloudTabrelLinking::setRestoringCloudTabrel(bool restoring) {
  isRestoringCloudTabrel_ = restoring;
  updateSyncRecoveryPending();
}

// ---- discovery

void CloudTabrelLinking::startCloudDiscovery() {
  // The timer doubles as the mark that discovery has begun: a second call neither adds a timer nor
  // looks again.
  if (cloudDiscoveryTimer_ || stopped_) return;
  cloudDiscoveryTimer_ = new QTimer(this);
  cloudDiscoveryTimer_->setInterval(dependencies_.discoveryInterval);
  connect(cloudDiscoveryTimer_, &QTimer::timeout, this, [this] { discoverCloudTabrel(); });
  cloudDiscoveryTimer_->start();
  discoverCloudTabrel();
}

// A look needs a running runtime and finished onboarding, and is pointless while recovery is
// required or a link is running, since the answer is then known or about to change. The timer
// keeps ticking, so a skipped look is made up for at a later tick.
void CloudTabrelLinking::discoverCloudTabrel() {
  const SettingsSnapshot& snapshot = dependencies_.settings->snapshot();
  if (stopped_ || !dependencies_.runtime() || !snapshot.hasCompletedOnboarding || isRestoringCloudTabrel_ ||
      dependencies_.settings->cloudRecoveryRequired()) {
    return;
  }
  const std::string serverURL = cloudServerURL(snapshot);
  // No server, nothing to look at; a look still under way is not doubled.
  if (serverURL.empty() || cloudDiscoveryInFlight_ || !cloudWorker_) return;
  cloudDiscoveryInFlight_ = true;
  // Taken before the look leaves the GUI thread. If a link raises the counter from 0 to 1
  // meanwhile, the result comes back with 0 and is dropped.
  const std::uint64_t generation = cloudRecoveryGeneration_;
  QPointer<CloudTabrelLinking> self(this);
  // The task gets copies of what it needs and touches the linking object only after returning to
  // the GUI thread.
  cloudWorker_->async([self, generation, serverURL, cancellation = cloudLooks_, keyManager = dependencies_.keyManager,
                       defaults = dependencies_.defaults, connect = connector()] {
    std::optional<CloudTabrelDiscoveryResult> result;
    std::exception_ptr error;
    try {
      auto transport = bootstrapTransport(connect, defaults, serverURL);
      result = CloudTabrelDiscovery([transport, cancellation] {
                 return transport->keyCheckRecords(cancellation);
               }).inspect(keyManager);
    } catch (...) {
      // The exception is carried over to the GUI thread; it must not leave the task, and the
      // in-flight mark has to be cleared on failure too.
      error = std::current_exception();
    }
    onGui([self, generation, result = std::move(result), error] {
      if (!self) return;
      // Cleared before the result is applied and whatever the outcome, or no further look would
      // start.
      self->cloudDiscoveryInFlight_ = false;
      self->applyCloudDiscovery(generation, result, error);
      Q_EMIT self->cloudDiscoveryFinished();
    });
  });
}

void CloudTabrelLinking::applyCloudDiscovery(std::uint64_t generation,
                                             const std::optional<CloudTabrelDiscoveryResult>& result,
                                             std::exception_ptr error) {
  if (stopped_) return;
  if (error) {
    // The next look is a minute away; a failure that repeats is told once.
    std::string failure;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      failure = ShellDiagnostics::errorTypeName(e) + ": " + e.what();
    } catch (...) {
      failure = "unknown error";
    }
    // Compared with the last failure only: A, A, B, A is reported as A, B, A. A look that works
    // clears the text, so the same failure after it is reported again.
    if (failure != lastCloudDiscoveryFailure_) {
      lastCloudDiscoveryFailure_ = failure;
      dependencies_.diagnostics->report("cloud discovery", error);
    }
    return;
  }
  lastCloudDiscoveryFailure_.clear();
  // A link started after this look began: what it saw is out of date.
  if (generation != cloudRecoveryGeneration_ || !result) return;
  switch (result->kind()) {
    case CloudTabrelDiscoveryResult::Kind::recoveryRequired:
      handleCloudRecoveryRequired(*result->record());
      return;
    case CloudTabrelDiscoveryResult::Kind::empty:
      return;
    case CloudTabrelDiscoveryResult::Kind::matching:
      // With sync already on and the key matching there is nothing to offer.
      if (dependencies_.settings->snapshot().sync.isEnabled) return;
      dependencies_.settings->setCloudTabrelAvailable(true);
      // The settings learn of the tabrel on each such look, but the window opens on its own just
      // once.
      if (hasOfferedCloudConnection_) return;
      hasOfferedCloudConnection_ = true;
      // The flag in memory is already set, so a failed write costs at most another offer in a
      // later run.
      try {
        dependencies_.defaults->set(cloudConnectionOfferedKey, DefaultsValue::fromBoolean(true));
      } catch (...) {
        dependencies_.diagnostics->report("settings", std::current_exception());
      }
      showCloudRecoveryWindow();
      return;
  }
}

// ---- recovery

void CloudTabrelLinking::handleCloudRecoveryRequired(const EncryptedCloudRecord& record) {
  // Looks and the stack's validator can both report the same foreign record; the first report wins
  // and the others change nothing.
  if (stopped_ || isRestoringCloudTabrel_ || dependencies_.settings->cloudRecoveryRequired()) return;
  // The next window asks for words.
  closeRecoveryWindow();
  // Kept because linkCloudTabrel tries the entered words on this very record and refuses to start
  // without one.
  recoveryRecord_ = record;
  // The change signal marks recovery as pending in ShellSync before the take-down is queued, so a
  // settings application that runs afterwards does not bring the stack back up.
  dependencies_.settings->setCloudRecoveryRequired(true);
  SyncRuntimePresentation presentation = dependencies_.settings->syncPresentation();
  presentation.activity = SyncActivityPresentation::waiting(CloudTabrelLinkError::recoveryRequiredMessage);
  dependencies_.settings->updateSyncPresentation(presentation);
  // Behind any settings application under way; a link waits for it in turn.
  QPointer<CloudTabrelLinking> self(this);
  dependencies_.onWorker([self] {
    if (self) self->dependencies_.sync->takeDown();
  });
  promptForCloudRecoveryIfNeeded();
}

// ---- the window

void CloudTabrelLinking::promptForCloudRecoveryIfNeeded() {
  // Before onboarding is complete this returns without setting the flag, so a later call can still
  // prompt.
  if (!dependencies_.settings->cloudRecoveryRequired() || hasPromptedForCloudRecovery_ ||
      !dependencies_.settings->snapshot().hasCompletedOnboarding) {
    return;
  }
  hasPromptedForCloudRecovery_ = true;
  try {
    dependencies_.defaults->set(cloudRecoveryPromptedKey, DefaultsValue::fromBoolean(true));
  } catch (...) {
    dependencies_.diagnostics->report("settings", std::current_exception());
  }
  showCloudRecoveryWindow();
  Q_EMIT cloudRecoveryPrompted();
}

void CloudTabrelLinking::showCloudRecoveryWindow() {
  if (stopped_) return;
  // An open window is reused with the mode it was made for. That is why a required recovery closes
  // the old one first, and why the pointer is checked instead of a flag.
  if (!recoveryWindow_) {
    QPointer<CloudTabrelLinking> self(this);
    // The window holds this callback, and the completion must be answered even if the linking
    // object has gone by then.
    auto restore = [self](std::vector<std::string> words, CloudLinkCompletion done) {
      if (!self) {
        done(std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable)));
        return;
      }
      self->connectCloudTabrel(std::move(words), std::move(done));
    };
    // The first argument is true when no recovery is required, that is, when this computer's own
    // key can connect without words.
    recoveryWindow_ = new CloudTabrelRecoveryWindow(!dependencies_.settings->cloudRecoveryRequired(),
                                                    std::move(restore), dependencies_.makeRecoveryWindow, this);
  }
  recoveryWindow_->show();
  Q_EMIT cloudRecoveryWindowShown();
}

// Deletion waits for the event loop, since the window's own code may still be on the call stack.
// The pointer is cleared at once, so the next show makes a new window.
void CloudTabrelLinking::closeRecoveryWindow() {
  if (!recoveryWindow_) return;
  recoveryWindow_->close();
  recoveryWindow_->deleteLater();
  recoveryWindow_ = nullptr;
}

// ---- connecting and linking

void CloudTabrelLinking::connectCloudTabrel(std::vector<std::string> words, CloudLinkCompletion done) {
  QPointer<CloudTabrelLinking> self(this);
  // With recovery required even an empty word list takes the link path, so the present key cannot
  // be used to get round the check of the kept record.
  if (!words.empty() || dependencies_.settings->cloudRecoveryRequired()) {
    // The caller is answered before the window closes; after an error it stays open for another
    // try.
    linkCloudTabrel(std::move(words), [self, done = std::move(done)](std::exception_ptr error) {
      done(error);
      if (!error && self) self->closeRecoveryWindow();
    });
    return;
  }
  // This computer's key opens the server's tabrel: sync starts from scratch.
  const std::string serverURL = cloudServerURL(dependencies_.settings->snapshot());
  if (serverURL.empty() || stopped_) {
    done(unavailable());
    return;
  }
  dependencies_.onWorker(
      [self, serverURL, done = std::move(done), defaults = dependencies_.defaults, connect = connector()] {
        std::exception_ptr error;
        try {
          // If clearing throws, the bootstrap flag stays as it was, and sync is not turned on
          // below.
          bootstrapTransport(connect, defaults, serverURL)->clearClientState();
          defaults->set(TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(false));
        } catch (...) {
          error = std::current_exception();
        }
        onGui([self, error, done] {
          if (!self) {
            // Even when the worker's part succeeded this is a failure to the caller, because
            // nobody is left to turn sync on.
            done(error ? error : unavailable());
            return;
          }
          if (!error) {
            self->dependencies_.settings->updateSnapshot([](SettingsSnapshot& s) { s.sync.isEnabled = true; });
            self->dependencies_.settings->setCloudTabrelAvailable(false);
          }
          done(error);
          if (!error) self->closeRecoveryWindow();
        });
      });
}

void CloudTabrelLinking::linkCloudTabrel(std::vector<std::string> words, CloudLinkCompletion done) {
  const std::string serverURL = cloudServerURL(dependencies_.settings->snapshot());
  // Words can be checked only against a record kept by recovery; without one, or while another
  // link runs, the request is refused at once.
  if (!recoveryRecord_ || serverURL.empty() || isRestoringCloudTabrel_ || stopped_) {
    done(unavailable());
    return;
  }
  // Nothing changes until the words open the kept record.
  QPointer<CloudTabrelLinking> self(this);
  dependencies_.onWorker([self, words = std::move(words), serverURL, record = *recoveryRecord_,
                          done = std::move(done)]() mutable {
    std::exception_ptr error;
    try {
      // The cipher is built from the key the words give, not from the key manager, so wrong words
      // fail here while the stored key is still untouched.
      const CloudPayloadCipher cipher(TabrelKeyManager::recoveredTabrelKey(words), std::make_shared<OpenSslCryptoBox>(),
                                      CloudPayloadCipher::standardAssetThreshold);
      cipher.validate(record);
    } catch (...) {
      error = std::current_exception();
    }
    onGui([self, words = std::move(words), serverURL, error, done = std::move(done)]() mutable {
      if (!self) {
        done(error ? error : unavailable());
        return;
      }
      if (error) {
        done(error);
        return;
      }
      self->linkValidated(std::move(words), std::move(serverURL), std::move(done));
    });
  });
}

void CloudTabrelLinking::linkValidated(std::vector<std::string> words, std::string serverURL,
                                       CloudLinkCompletion done) {
  // Checked again because time has passed on the worker. Two quick requests can both pass the
  // first check and both validate; the first to arrive here sets the restoring flag and the second
  // is refused.
  if (stopped_ || isRestoringCloudTabrel_) {
    done(unavailable());
    return;
  }
  // Set before the task is posted, so that no settings application rebuilds the stack while the
  // key is being replaced.
  setRestoringCloudTabrel(true);
  ++cloudRecoveryGeneration_;
  // Ends a settings application under way at its next check. The worker is
  // serial, so the task below starts once that application and the stop of
  // a session taken down for recovery have finished.
  dependencies_.applicationGeneration->fetch_add(1);
  QPointer<CloudTabrelLinking> self(this);
  dependencies_.onWorker([self, words = std::move(words), serverURL = std::move(serverURL), done = std::move(done),
                          sync = dependencies_.sync, keyManager = dependencies_.keyManager,
                          runtime = dependencies_.runtime(), defaults = dependencies_.defaults,
                          connect = connector()]() mutable {
    std::exception_ptr error;
    try {
      // The stack outlives the shell's worker.
      sync->takeDown();
      keyManager->localStorageRoot();
      // The phrase is excluded before the key is replaced, so a failure here leaves the old key in
      // place.
      if (runtime) runtime->excludeRecoveryPhrase(joined(words));
      // From here on the new key is in place even if a later step throws. A retry runs all the
      // steps again.
      keyManager->restoreTabrelKey(words);
      bootstrapTransport(connect, defaults, serverURL)->clearClientState();
      // The next sync start uploads every entry into the joined tabrel.
      defaults->set(TabrelSyncSession::bootstrapKey, DefaultsValue::fromBoolean(false));
    } catch (...) {
      error = std::current_exception();
    }
    onGui([self, error, done = std::move(done)] {
      if (!self) {
        done(error ? error : unavailable());
        return;
      }
      self->linkFinished(done, error);
    });
  });
}

void CloudTabrelLinking::linkFinished(CloudLinkCompletion done, std::exception_ptr error) {
  if (error) {
    // What was done stays done: sync stays down and recovery required, for
    // another try with the same words.
    setRestoringCloudTabrel(false);
    done(error);
    return;
  }
  // The record is dropped only on success; a failed link needs it for the next try.
  recoveryRecord_.reset();
  dependencies_.settings->setCloudRecoveryRequired(false);
  dependencies_.settings->setCloudTabrelAvailable(false);
  dependencies_.settings->updateSnapshot([](SettingsSnapshot& s) { s.sync.isEnabled = true; });
  // Comes after recovery is cleared and sync is enabled, because this call lifts the last hold on
  // ShellSync::update. Applying the settings any earlier would return without building a stack.
  setRestoringCloudTabrel(false);
  // The take-down forgot the configuration in effect, so this application builds a new stack even
  // if the sync settings read the same as before.
  dependencies_.applySettings();
  done(nullptr);
}

}  // namespace pellary::app
