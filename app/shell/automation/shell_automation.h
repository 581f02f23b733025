// What other programs and the desktop ask of the running instance:
// pellary:// URLs, save-selection, the question before another program
// clears the history, the notice of an incognito change made from outside,
// and the two objects that take these asks on the session bus.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/pasteboard.h"
#include "app/shell/automation/automation_failure.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/windows/clear_tabrel_question.h"
#include "core/automation/integration_service.h"

namespace pellary::app {

class ApplicationBus;
class DesktopNotifier;
class IntentsBus;
class PellaryURLCommandIntake;
class PrimarySelectionReader;
class SelectionServicesProvider;

// GUI thread only.
class ShellAutomation : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    // Shows the search panel with a query (a search URL).
    std::function<void(const std::string& query)> showSearch;
    // Opens the tray window at the pointer (`pellary show-menu`).
    std::function<void()> showMenu;
    // A toggle-search from another program (`pellary toggle-search`).
    std::function<void()> toggleSearch;
    // Brings up the settings window (`pellary settings`).
    std::function<void()> showSettings;
    // Reads what is selected in any application (X11 PRIMARY); `done` on the
    // GUI thread. A PrimarySelectionReader when absent.
    std::function<void(std::function<void(const PasteboardContents&)> done)> readSelection;
    // Shows a desktop notice; the session bus's notification server when absent.
    std::function<void(const std::string& text)> notify;
    // Makes the clear question's window; none without a display.
    ClearTabrelQuestion::MakeWindow makeQuestionWindow;
    std::shared_ptr<ShellDiagnostics> diagnostics;
  };

  explicit ShellAutomation(Dependencies dependencies, QObject* parent = nullptr);
  ~ShellAutomation() override;

  // Handles pellary:// URLs in order: a search at once, commands on the
  // integration service or, before the runtime, once it runs. `done` hears
  // how they ended, from any thread.
  void handle(const std::vector<std::string>& urls, std::function<void(std::optional<AutomationFailure>)> done = {});
  // The URL commands waiting for the runtime, oldest first.
  const std::deque<std::string>& pendingCommandURLs() const;
  // The runtime runs: the "save in Pellary" provider goes over its
  // integration service, and the URL commands that came before it run.
  void runtimeStarted(std::shared_ptr<PellaryIntegrationServicing> service);
  // The runtime's integration service; null until it runs.
  const std::shared_ptr<PellaryIntegrationServicing>& integrationService() const { return integrationService_; }
  // Keeps what is selected in another application (`pellary save-selection`);
  // `done` says how it ended, possibly on another thread.
  void saveSelection(std::function<void(std::optional<AutomationFailure>)> done);
  // Asks the person whether another program may clear the history; the
  // answer on the GUI thread.
  void askToClearTabrel(std::function<void(bool clear)> answer);
  // Another program changed incognito: a desktop notice says so.
  void announceIncognitoChange(bool incognito);
  // Exports the application and intents objects on the session bus; what
  // cannot be reached because of it is one line each on `problems`.
  void registerOnSessionBus(std::ostream& problems);
  // Quitting: later asks are refused or dropped.
  void stop() { stopped_ = true; }

  ClearTabrelQuestion* clearTabrelQuestion() const { return clearTabrelQuestion_; }

 private:
  // Made on first use.
  PellaryURLCommandIntake& urlIntake();

  Dependencies dependencies_;
  bool stopped_ = false;
  std::shared_ptr<PellaryIntegrationServicing> integrationService_;
  std::shared_ptr<PellaryURLCommandIntake> urlIntake_;
  std::shared_ptr<const SelectionServicesProvider> servicesProvider_;
  PrimarySelectionReader* selectionReader_ = nullptr;
  ClearTabrelQuestion* clearTabrelQuestion_ = nullptr;
  DesktopNotifier* notifier_ = nullptr;
  std::unique_ptr<ApplicationBus> applicationBus_;
  std::unique_ptr<IntentsBus> intentsBus_;
};

}  // namespace pellary::app
