// Finding a tabrel of another computer on the sync server after onboarding,
// and joining it: the discovery looks, the recovery that takes sync down
// until the other computer's words are entered, the connection with this
// computer's own key, and the link that replaces the key once the words have
// opened the record that showed recovery to be required.
#include <QCoreApplication>
#include <QTimer>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/cloud_tabrel_link_error.h"
#include "app/shell/cloud_tabrel_recovery_window.h"
#include "app/shell/pellary_app_delegate.h"
#include "app/shell/pellary_application_error.h"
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
  auto stateStore = std::make_shared<DefaultsSyncStateStore>(defaults, std::string(DefaultsSyncStateStore::defaultKey));
  return CouchSyncTransport::make(server.database, std::move(stateStore), server.transport);
}

void onGui(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

std::exception_ptr unavailable() {
  return std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::cloudTabrelUnavailable));
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace

std::string PellaryAppDelegate::cloudServerURL(const ui::SettingsSnapshot& snapshot) const {
  if (dependencies_.syncServerURL) return dependencies_.syncServerURL(snapshot);
  return snapshot.sync.serverURL.value_or(std::string());
}

void PellaryAppDelegate::updateSyncRecoveryPending() {
  sync_->setRecoveryPending(settingsModel_->cloudRecoveryRequired() || isRestoringCloudTabrel_);
}

void PellaryAppDelegate::setRestoringCloudTabrel(bool restoring) {
  isRestoringCloudTabrel_ = restoring;
  updateSyncRecoveryPending();
}

// ---- discovery

void PellaryAppDelegate::startCloudDiscovery() {
  if (cloudDiscoveryTimer_ || terminated_) return;
  cloudDiscoveryTimer_ = new QTimer(this);
  cloudDiscoveryTimer_->setInterval(dependencies_.cloudDiscoveryInterval);
  connect(cloudDiscoveryTimer_, &QTimer::timeout, this, [this] { discoverCloudTabrel(); });
  cloudDiscoveryTimer_->start();
  discoverCloudTabrel();
}

void PellaryAppDelegate::discoverCloudTabrel() {
  const ui::SettingsSnapshot& snapshot = settingsModel_->snapshot();
  if (terminated_ || !runtime_ || !snapshot.hasCompletedOnboarding || isRestoringCloudTabrel_ ||
      settingsModel_->cloudRecoveryRequired()) {
    return;
  }
  const std::string serverURL = cloudServerURL(snapshot);
  // No server, nothing to look at; a look still under way is not doubled.
  if (serverURL.empty() || cloudDiscoveryInFlight_) return;
  cloudDiscoveryInFlight_ = true;
  const std::uint64_t generation = cloudRecoveryGeneration_;
  QPointer<PellaryAppDelegate> self(this);
  cloudWorker_->async([self, generation, serverURL, cancellation = cloudLooks_, keyManager = dependencies_.keyManager,
                       defaults = defaults_,
                       connect = dependencies_.connectSyncServer ? dependencies_.connectSyncServer
                                                                 : SyncServerConnector(&connectToSyncServer)] {
    std::optional<CloudTabrelDiscoveryResult> result;
    std::exception_ptr error;
    try {
      auto transport = bootstrapTransport(connect, defaults, serverURL);
      result = CloudTabrelDiscovery([transport, cancellation] {
                 return transport->firstExistingRecord(cancellation);
               }).inspect(keyManager);
    } catch (...) {
      error = std::current_exception();
    }
    onGui([self, generation, result = std::move(result), error] {
      if (!self) return;
      self->cloudDiscoveryInFlight_ = false;
      self->applyCloudDiscovery(generation, result, error);
      Q_EMIT self->cloudDiscoveryFinished();
    });
  });
}

void PellaryAppDelegate::applyCloudDiscovery(std::uint64_t generation,
                                             const std::optional<CloudTabrelDiscoveryResult>& result,
                                             std::exception_ptr error) {
  if (terminated_) return;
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
    if (failure != lastCloudDiscoveryFailure_) {
      lastCloudDiscoveryFailure_ = failure;
      diagnostics_->report("cloud discovery", error);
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
      if (settingsModel_->snapshot().sync.isEnabled) return;
      settingsModel_->setCloudTabrelAvailable(true);
      if (hasOfferedCloudConnection_) return;
      hasOfferedCloudConnection_ = true;
      try {
        defaults_->set(cloudConnectionOfferedKey, DefaultsValue::fromBoolean(true));
      } catch (...) {
        diagnostics_->report("settings", std::current_exception());
      }
      showCloudRecoveryWindow();
      return;
  }
}

// ---- recovery

void PellaryAppDelegate::handleCloudRecoveryRequired(const EncryptedCloudRecord& record) {
  if (terminated_ || isRestoringCloudTabrel_ || settingsModel_->cloudRecoveryRequired()) return;
  // The next window asks for words.
  closeRecoveryWindow();
  recoveryRecord_ = record;
  settingsModel_->setCloudRecoveryRequired(true);
  ui::SyncRuntimePresentation presentation = settingsModel_->syncPresentation();
  presentation.activity = ui::SyncActivityPresentation::waiting(CloudTabrelLinkError::recoveryRequiredMessage);
  settingsModel_->updateSyncPresentation(presentation);
  // Behind any settings application under way; a link waits for it in turn.
  QPointer<PellaryAppDelegate> self(this);
  onWorker([self] {
    if (self) self->sync_->takeDown();
  });
  promptForCloudRecoveryIfNeeded();
}

// ---- the window

void PellaryAppDelegate::showCloudRecoveryWindow() {
  if (terminated_) return;
  if (!recoveryWindow_) {
    QPointer<PellaryAppDelegate> self(this);
    auto restore = [self](std::vector<std::string> words, CloudLinkCompletion done) {
      if (!self) {
        done(std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::runtimeUnavailable)));
        return;
      }
      self->connectCloudTabrel(std::move(words), std::move(done));
    };
    CloudTabrelRecoveryWindow::WindowFactory makeRecoveryWindow;
    if (dependencies_.showsWindows) {
      makeRecoveryWindow = [this](CloudTabrelRecoveryViewModel* model) {
        return makeWindow(CloudTabrelRecoveryWindow::viewFile, {{"model", QVariant::fromValue<QObject*>(model)}});
      };
    }
    recoveryWindow_ = new CloudTabrelRecoveryWindow(!settingsModel_->cloudRecoveryRequired(), std::move(restore),
                                                    makeRecoveryWindow, this);
  }
  recoveryWindow_->show();
  Q_EMIT cloudRecoveryWindowShown();
}

void PellaryAppDelegate::closeRecoveryWindow() {
  if (!recoveryWindow_) return;
  recoveryWindow_->close();
  recoveryWindow_->deleteLater();
  recoveryWindow_ = nullptr;
}

// ---- connecting and linking

void PellaryAppDelegate::connectCloudTabrel(std::vector<std::string> words, CloudLinkCompletion done) {
  QPointer<PellaryAppDelegate> self(this);
  if (!words.empty() || settingsModel_->cloudRecoveryRequired()) {
    linkCloudTabrel(std::move(words), [self, done = std::move(done)](std::exception_ptr error) {
      done(error);
      if (!error && self) self->closeRecoveryWindow();
    });
    return;
  }
  // This computer's key opens the server's tabrel: sync starts from scratch.
  const std::string serverURL = cloudServerURL(settingsModel_->snapshot());
  if (serverURL.empty() || terminated_) {
    done(unavailable());
    return;
  }
  onWorker([self, serverURL, done = std::move(done), defaults = defaults_,
            connect = dependencies_.connectSyncServer ? dependencies_.connectSyncServer
                                                      : SyncServerConnector(&connectToSyncServer)] {
    std::exception_ptr error;
    try {
      bootstrapTransport(connect, defaults, serverURL)->clearClientState();
      defaults->set(cloudSyncBootstrapKey, DefaultsValue::fromBoolean(false));
    } catch (...) {
      error = std::current_exception();
    }
    onGui([self, error, done] {
      if (!self) {
        done(error ? error : unavailable());
        return;
      }
      if (!error) {
        self->settingsModel_->updateSnapshot([](ui::SettingsSnapshot& s) { s.sync.isEnabled = true; });
        self->settingsModel_->setCloudTabrelAvailable(false);
      }
      done(error);
      if (!error) self->closeRecoveryWindow();
    });
  });
}

void PellaryAppDelegate::linkCloudTabrel(std::vector<std::string> words, CloudLinkCompletion done) {
  const std::string serverURL = cloudServerURL(settingsModel_->snapshot());
  if (!recoveryRecord_ || serverURL.empty() || isRestoringCloudTabrel_ || terminated_) {
    done(unavailable());
    return;
  }
  // Nothing changes until the words open the kept record.
  QPointer<PellaryAppDelegate> self(this);
  onWorker([self, words = std::move(words), serverURL, record = *recoveryRecord_, done = std::move(done)]() mutable {
    std::exception_ptr error;
    try {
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

void PellaryAppDelegate::linkValidated(std::vector<std::string> words, std::string serverURL,
                                       CloudLinkCompletion done) {
  if (terminated_ || isRestoringCloudTabrel_) {
    done(unavailable());
    return;
  }
  setRestoringCloudTabrel(true);
  ++cloudRecoveryGeneration_;
  // Ends a settings application under way at its next check. The worker is
  // serial, so the task below starts once that application and the stop of
  // a session taken down for recovery have finished.
  applicationGeneration_->fetch_add(1);
  QPointer<PellaryAppDelegate> self(this);
  onWorker([self, words = std::move(words), serverURL = std::move(serverURL), done = std::move(done),
            sync = sync_.get(), keyManager = dependencies_.keyManager, runtime = runtime_, defaults = defaults_,
            connect = dependencies_.connectSyncServer ? dependencies_.connectSyncServer
                                                      : SyncServerConnector(&connectToSyncServer)]() mutable {
    std::exception_ptr error;
    try {
      // The delegate outlives its worker, and the stack with it.
      sync->takeDown();
      keyManager->localStorageRoot();
      if (runtime) runtime->excludeRecoveryPhrase(joined(words));
      keyManager->restoreTabrelKey(words);
      bootstrapTransport(connect, defaults, serverURL)->clearClientState();
      // The next sync start uploads every entry into the joined tabrel.
      defaults->set(cloudSyncBootstrapKey, DefaultsValue::fromBoolean(false));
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

void PellaryAppDelegate::linkFinished(CloudLinkCompletion done, std::exception_ptr error) {
  if (error) {
    // What was done stays done: sync stays down and recovery required, for
    // another try with the same words.
    setRestoringCloudTabrel(false);
    done(error);
    return;
  }
  recoveryRecord_.reset();
  settingsModel_->setCloudRecoveryRequired(false);
  settingsModel_->setCloudTabrelAvailable(false);
  settingsModel_->updateSnapshot([](ui::SettingsSnapshot& s) { s.sync.isEnabled = true; });
  setRestoringCloudTabrel(false);
  applySettings();
  done(nullptr);
}

}  // namespace pellary::app
