// Finding a tabrel of another computer on the sync server after onboarding,
// and joining it: the discovery looks, the recovery that takes sync down
// until the other computer's words are entered, the connection with this
// computer's own key, and the link that replaces the key once the words have
// opened the record that showed recovery to be required.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/dispatch_queue.h"
#include "app/shell/foundation/on_worker.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "app/shell/sync/shell_sync.h"
#include "app/shell/windows/cloud_tabrel_recovery_window.h"
#include "core/foundation/cancellation.h"
#include "core/foundation/defaults_store.h"
#include "core/settings/settings_snapshot.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/sync/cloud_record.h"
#include "core/sync/cloud_tabrel_discovery.h"

class QTimer;

namespace pellary::ui {
class SettingsViewModel;
}

namespace pellary::app {

// Keys of the application's own flags in the user's defaults.
inline constexpr const char* cloudRecoveryPromptedKey = "pellary.cloud-recovery-prompted.v1";
inline constexpr const char* cloudConnectionOfferedKey = "pellary.cloud-connection-offered.v1";

// GUI thread only. Key and server work runs on the shell's serial worker,
// behind the settings applications that build the sync stack; looks run on
// a worker of their own.
class CloudTabrelLinking : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<TabrelKeyManager> keyManager;
    std::shared_ptr<ShellDiagnostics> diagnostics;
    ui::SettingsViewModel* settings = nullptr;
    ShellSync* sync = nullptr;
    // The sync server's address for the settings; the document's own
    // `sync.serverURL` when absent.
    std::function<std::string(const SettingsSnapshot&)> syncServerURL;
    // connectToSyncServer when absent.
    SyncServerConnector connectSyncServer;
    std::chrono::milliseconds discoveryInterval{60'000};
    // The runtime once it runs, null before.
    std::function<std::shared_ptr<ShellRuntime>()> runtime;
    // Runs a task on the shell's serial worker.
    WorkerPost onWorker;
    // Raised to end a settings application under way.
    std::shared_ptr<std::atomic<std::uint64_t>> applicationGeneration;
    // Re-applies the settings once a link turned sync on.
    std::function<void()> applySettings;
    // Makes the recovery window's view; none without a display.
    CloudTabrelRecoveryWindow::WindowFactory makeRecoveryWindow;
  };
  // Ends with a null error once done; on the GUI thread.
  using CloudLinkCompletion = std::function<void(std::exception_ptr)>;

  explicit CloudTabrelLinking(Dependencies dependencies, QObject* parent = nullptr);
  ~CloudTabrelLinking() override;

  // Looks for an existing tabrel on the sync server, at once and then every
  // discovery interval.
  void startCloudDiscovery();
  // One look at the sync server's tabrel, on the cloud worker; the result is
  // applied on the GUI thread unless a link started meanwhile.
  void discoverCloudTabrel();
  // The server's tabrel is sealed under another key (found by a look or by
  // the sync stack's validator): sync goes down until its words are entered.
  void handleCloudRecoveryRequired(const EncryptedCloudRecord& record);
  // Shows the recovery window once, on its own, when recovery is required
  // after onboarding.
  void promptForCloudRecoveryIfNeeded();
  // Shows the key-entry window for an existing tabrel on the sync server.
  void showCloudRecoveryWindow();
  // The recovery window's restore: with no words and no recovery pending,
  // connects with this computer's key; otherwise links with the words.
  void connectCloudTabrel(std::vector<std::string> words, CloudLinkCompletion done);
  // Replaces this computer's key by the words' once they open the record
  // kept by recovery, then turns sync on.
  void linkCloudTabrel(std::vector<std::string> words, CloudLinkCompletion done);
  // Quitting: no more looks, and a look waiting on a silent server ends.
  void stop();
  // Waits for a look under way; nothing looks after.
  void stopWorker();

  CloudTabrelRecoveryWindow* recoveryWindow() const { return recoveryWindow_; }
  bool isRestoringCloudTabrel() const { return isRestoringCloudTabrel_; }
  std::uint64_t cloudRecoveryGeneration() const { return cloudRecoveryGeneration_; }
  bool hasCloudRecoveryRecord() const { return recoveryRecord_.has_value(); }
  bool hasPromptedForCloudRecovery() const { return hasPromptedForCloudRecovery_; }
  bool hasOfferedCloudConnection() const { return hasOfferedCloudConnection_; }

 Q_SIGNALS:
  // The recovery prompt was shown on its own.
  void cloudRecoveryPrompted();
  // A look at the sync server ended: its result was applied, dropped or failed.
  void cloudDiscoveryFinished();
  // The recovery window was asked to show.
  void cloudRecoveryWindowShown();

 private:
  std::string cloudServerURL(const SettingsSnapshot& snapshot) const;
  SyncServerConnector connector() const;
  void applyCloudDiscovery(std::uint64_t generation, const std::optional<CloudTabrelDiscoveryResult>& result,
                           std::exception_ptr error);
  void closeRecoveryWindow();
  void setRestoringCloudTabrel(bool restoring);
  void updateSyncRecoveryPending();
  void linkValidated(std::vector<std::string> words, std::string serverURL, CloudLinkCompletion done);
  void linkFinished(CloudLinkCompletion done, std::exception_ptr error);

  Dependencies dependencies_;
  bool stopped_ = false;
  bool hasPromptedForCloudRecovery_ = false;
  bool hasOfferedCloudConnection_ = false;
  QTimer* cloudDiscoveryTimer_ = nullptr;
  bool cloudDiscoveryInFlight_ = false;
  // Cancelled at quit, so that a look waiting on a silent server does not
  // hold the program up.
  CancellationToken cloudLooks_;
  // The last failure a look reported, so that a server that stays down is
  // reported once; empty after a look that worked.
  std::string lastCloudDiscoveryFailure_;
  QPointer<CloudTabrelRecoveryWindow> recoveryWindow_;
  // The record that showed recovery to be required, until a link succeeds.
  std::optional<EncryptedCloudRecord> recoveryRecord_;
  bool isRestoringCloudTabrel_ = false;
  // Raised when a link starts replacing the key: looks begun before are dropped.
  std::uint64_t cloudRecoveryGeneration_ = 0;
  // Looks at the sync server, one at a time, off the settings worker.
  std::unique_ptr<ThreadDispatchQueue> cloudWorker_;
};

}  // namespace pellary::app
