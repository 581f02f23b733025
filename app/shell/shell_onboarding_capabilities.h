// What the first-run window makes happen outside the settings document: the
// shortcut practice, the recovery phrase (key, clipboard, password manager)
// and the encrypted tabrel on the sync server (inspect, unlock, erase).
#pragma once

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/shell_sync.h"
#include "core/foundation/defaults_store.h"
#include "core/sync/couch_sync_transport.h"
#include "ui/onboarding/onboarding_capabilities.h"
#include "ui/onboarding/onboarding_types.h"

namespace pellary::app {

class PellaryAppDelegate;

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

// The application's capabilities. Each holds the delegate weakly: once it is
// gone they fail with PellaryApplicationError or answer "no". Called on the
// GUI thread; keyring and server calls run on the delegate's worker, in
// order with the settings applications that build the sync stack.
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

  ShellOnboardingCapabilities(PellaryAppDelegate& delegate, Options options);

  QFuture<bool> practiceShortcut() override;
  QFuture<QStringList> createRecoveryPhrase() override;
  QFuture<ui::RecoveryPhraseCopyOutcome> copyRecoveryPhrase(
      const QString& phrase, const std::optional<ui::RecoveryPhraseDestination>& destination) override;
  QFuture<ui::OnboardingCloudTabrelState> inspectCloudTabrel() override;
  QFuture<void> restoreCloudTabrel(const QStringList& words) override;
  QFuture<QStringList> resetCloudTabrel() override;
  bool hasSyncServer() const override;

 private:
  // The sync server as the settings name it, and how to reach it.
  struct Server {
    std::string url;
    SyncServerConnector connect;
    std::shared_ptr<DefaultsStore> defaults;

    std::shared_ptr<CouchSyncTransport> transport() const;
  };
  static Server server(PellaryAppDelegate& delegate);
  static void turnSyncOn(PellaryAppDelegate& delegate);
  // After a new key: recovery is over, sync is on, the runtime runs and
  // the sync stack comes up again.
  static void linked(PellaryAppDelegate& delegate);
  // A failure after the stack went down: it comes up again as before.
  static void notLinked(PellaryAppDelegate& delegate);
  template <class T, class Value, class Work, class Then>
  static void onWorker(QPointer<PellaryAppDelegate> delegate, std::shared_ptr<QPromise<Value>> promise, Work work,
                       Then then);

  QPointer<PellaryAppDelegate> delegate_;
  Options options_;
};

}  // namespace pellary::app
