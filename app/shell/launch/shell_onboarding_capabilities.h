// What the first-run window makes happen outside the settings document: the
// shortcut practice, the recovery phrase (key, clipboard, password manager)
// and the encrypted tabrel on the sync server (inspect, unlock, erase).
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/pasteboard.h"
#include "app/shell/foundation/on_worker.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "app/shell/sync/shell_sync.h"
#include "core/foundation/defaults_store.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/sync/couch_sync_transport.h"
#include "ui/onboarding/onboarding_capabilities.h"
#include "ui/onboarding/onboarding_types.h"

namespace pellary::ui {
class SettingsViewModel;
}

namespace pellary::app {

// The password managers the phrase is offered to, by desktop-entry id.
const std::vector<std::string>& recoveryPhraseDestinationIds();

// The ones of them installed here, by the name a person reads, in table
// order. `locate` answers the entry's file, empty when it is not installed;
// `name` its name for the current locale, when it has one.
std::vector<ui::RecoveryPhraseDestination> installedRecoveryPhraseDestinations(
    const std::function<std::string(const std::string& id)>& locate,
    const std::function<std::optional<std::string>(const std::string& id)>& name);
// The same over the XDG application folders.
std::vector<ui::RecoveryPhraseDestination> installedRecoveryPhraseDestinations();

// Launches an installed application by its desktop-entry id, without a
// shell; true when it started. Blocks until the launcher has answered: call
// it off the GUI thread.
bool openDesktopApplication(const std::string& desktopEntryId);

// The application's capabilities. Each holds the shell's lifetime weakly:
// once it is gone they fail with PellaryApplicationError or answer "no".
// Called on the GUI thread; keyring and server calls run on the shell's
// worker, in order with the settings applications that build the sync stack.
class ShellOnboardingCapabilities final : public ui::OnboardingCapabilities {
 public:
  struct Options {
    // How long the practice listens for the search shortcut.
    std::chrono::milliseconds practiceWait{15'000};
    // How long the copied phrase stays on the clipboard.
    std::chrono::milliseconds clipboardClearDelay{60'000};
    // Opens a password manager; openDesktopApplication when absent. Runs
    // off the GUI thread.
    std::function<bool(const std::string& desktopEntryId)> openApplication;
  };

  // What the capabilities act through; the pointers stay valid while
  // `lifetime` lives.
  struct Shell {
    QPointer<QObject> lifetime;
    std::shared_ptr<TabrelKeyManager> keyManager;
    std::shared_ptr<ShellDiagnostics> diagnostics;
    // The desktop clipboard, to see whether the copied phrase is still on it.
    std::shared_ptr<Pasteboard> pasteboard;
    std::shared_ptr<DefaultsStore> defaults;
    ui::SettingsViewModel* settings = nullptr;
    ShellSync* sync = nullptr;
    // The sync server's address for the settings; the document's own
    // `sync.serverURL` when absent.
    std::function<std::string(const SettingsSnapshot&)> syncServerURL;
    // connectToSyncServer when absent.
    SyncServerConnector connectSyncServer;
    // The runtime once it runs, null before.
    std::function<std::shared_ptr<ShellRuntime>()> runtime;
    // Runs a task on the shell's serial worker.
    WorkerPost onWorker;
    std::function<void()> startRuntime;
    std::function<void()> applySettings;
    // Calls `pressed` at the next toggle-search request, while `context` lives.
    std::function<void(QObject* context, std::function<void()> pressed)> onNextSearchToggle;
    // The keys that open the search panel now, from the stored shortcut
    // (empty where none does); the stored shortcut when absent.
    std::function<QString(const std::string& storedShortcut)> searchShortcutKeys;
  };

  ShellOnboardingCapabilities(Shell shell, Options options);

  QFuture<bool> practiceShortcut() override;
  QFuture<QStringList> createRecoveryPhrase() override;
  QFuture<ui::RecoveryPhraseCopyOutcome> copyRecoveryPhrase(
      const QString& phrase, const std::optional<ui::RecoveryPhraseDestination>& destination) override;
  QFuture<ui::OnboardingCloudTabrelState> inspectCloudTabrel() override;
  QFuture<void> restoreCloudTabrel(const QStringList& words) override;
  QFuture<QStringList> resetCloudTabrel() override;
  bool hasSyncServer() const override;
  QString searchShortcutKeys(const QString& storedShortcut) const override;

 private:
  // The sync server as the settings name it, and how to reach it.
  struct Server {
    std::string url;
    SyncServerConnector connect;
    std::shared_ptr<DefaultsStore> defaults;

    std::shared_ptr<CouchSyncTransport> transport() const;
  };
  static Server server(const Shell& shell);
  static void turnSyncOn(const Shell& shell);
  // After a new key: recovery is over, sync is on, the runtime runs and
  // the sync stack comes up again.
  static void linked(const Shell& shell);
  // A failure after the stack went down: it comes up again as before.
  static void notLinked(const Shell& shell);
  template <class T, class Value, class Work, class Then>
  static void settleOnWorker(std::shared_ptr<const Shell> shell, std::shared_ptr<QPromise<Value>> promise, Work work,
                             Then then);

  std::shared_ptr<const Shell> shell_;
  Options options_;
};

}  // namespace pellary::app
