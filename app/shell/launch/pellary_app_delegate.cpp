/*
 * Builds the application's parts, connects them and drives launch, the start of the runtime and
 * quitting. The constructor makes the parts in dependency order, and connectParts() then adds the
 * connections that reach forward to later ones. launch() applies the settings and either starts
 * the runtime or shows the onboarding; a started runtime arrives in runtimeDidStart(), which hands
 * it to the parts that need it. The parts share one worker queue for background tasks, and
 * terminated_, set once by quit(), turns away presses, choices and starts that come late. The
 * destructor has its own order, because windows read models and tasks use parts.
 */
#include "app/shell/launch/pellary_app_delegate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <iostream>
#include <optional>
#include <ostream>
#include <thread>
#include <utility>

#include "app/runtime/tabrel_runtime.h"
#include "app/runtime/tabrel_runtime_settings.h"
#include "app/shell/automation/pellary_intent_dependency_store.h"
#include "app/shell/automation/snippet_payload_provider.h"
#include "app/shell/foundation/on_worker.h"
#include "app/shell/foundation/pellary_application_error.h"
#include "app/shell/launch/shell_onboarding_capabilities.h"
#include "app/shell/sync/shell_sync_reports.h"
#include "core/automation/hotkey_bindings.h"
#include "core/automation/integration_service.h"
#include "core/clip/type_identifiers.h"
#include "core/settings/settings_core_mapping.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/settings-model/settings_view_model.h"
#include "ui/settings/global_shortcut_registrar.h"

namespace pellary::app {
namespace {

// On the GUI thread: writes the kinds that are due and comes back when the
// next one is, for as long as the owner lives (it writes the rest at its end).
void flushDueDiagnostics(const std::shared_ptr<ShellDiagnostics>& diagnostics, QObject* owner) {
  const std::optional<double> later = diagnostics->flushDue();
  if (!later) return;
  // Rounded up to whole milliseconds: 12.3401 seconds become 12341. Rounded down, the timer could
  // fire just before the kind is due, write nothing and have to be set again.
  const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(*later * 1000)));
  // The owner is the timer's context, so Qt drops the call once the owner is destroyed and the
  // plain pointer in the lambda is not used after that.
  QTimer::singleShot(delay, owner, [diagnostics, owner] { flushDueDiagnostics(diagnostics, owner); });
}

// A settings document that could not be read or held values that were put
// right: a line on stderr, and for an unreadable one the settings window.
void reportSettingsProblem(ui::SettingsViewModel& settings, ShellDiagnostics& diagnostics,
                           const std::function<void()>& showSettingsWindow) {
  const std::optional<std::string>& problem = settings.persistenceError();
  if (!problem) return;
  diagnostics.report("settings", settings.settingsWereUnreadable() ? "unreadable" : "invalid values", *problem);
  // A report by itself waits for the event loop; flushing here puts the line out before the window
  // below opens.
  diagnostics.flush();
  if (!settings.settingsWereUnreadable()) return;
  // The privacy choice is the one to make again; the window's banner says why.
  settings.setSelectedSection(SettingsSection::privacy);
  showSettingsWindow();
}

// What the delegate is built over, with what an absent dependency stands for.
PellaryAppDelegateDependencies withDefaults(PellaryAppDelegateDependencies dependencies) {
  if (!dependencies.diagnostics) dependencies.diagnostics = std::make_shared<ShellDiagnostics>(std::cerr);
  if (!dependencies.startFailureMessage) dependencies.startFailureMessage = &runtimeStartFailureMessage;
  if (!dependencies.isDamagedHistory) dependencies.isDamagedHistory = &isDamagedHistoryFailure;
  if (!dependencies.setDamagedHistoryAside) {
    dependencies.setDamagedHistoryAside = [] { TabrelRuntime::setDamagedHistoryAside(); };
  }
  return dependencies;
}

// Reports come from any thread; the line is written on the next turn of
// the event loop, so a burst of equal failures makes one line, and a kind
// that keeps failing waits for its minute.
void flushDiagnosticsOnGui(const std::shared_ptr<ShellDiagnostics>& diagnostics, QObject* owner) {
  // The call is posted to the application object because a reporting thread cannot tell whether
  // the owner still lives; the QPointer is looked at only on the GUI thread. The stored function
  // also holds a shared pointer to the very diagnostics that store it, a cycle which the
  // delegate's destructor breaks by setting an empty request.
  diagnostics->setFlushRequest([diagnostics, self = QPointer<QObject>(owner)] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [diagnostics, self] {
          if (self) flushDueDiagnostics(diagnostics, self);
        },
        Qt::QueuedConnection);
  });
}

// The runtime once started; null before, and once the start is gone or
// `quitting` says so.
std::function<std::shared_ptr<ShellRuntime>()> runningRuntime(ShellRuntimeStart& start,
                                                              std::function<bool()> quitting = {}) {
  // The runtime is looked up on every call and not captured, so parts can be given this function
  // before any runtime exists and still see the one adopted later, also after a failed start was
  // tried again.
  return [start = QPointer<ShellRuntimeStart>(&start), quitting]() -> std::shared_ptr<ShellRuntime> {
    if (!start || (quitting && quitting())) return nullptr;
    return start->runtime();
  };
}

// A window the shell's engine makes, or null once the windows are gone.
template <typename Make>
auto windowFrom(ShellWindows& windows, Make make) {
  // The argument pack lets one helper serve makers with a model and makers without. `make` has to
  // return a pointer, since the other branch is nullptr.
  return [windows = QPointer<ShellWindows>(&windows), make](auto... arguments) {
    return windows ? make(*windows, arguments...) : nullptr;
  };
}

// Every window follows the theme setting through the shared environment; a
// program without a GUI has no windows to follow it.
void applyTheme(TabrelTheme theme) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  ui::AppearanceEnvironment::shared()->setTheme(theme);
}

ui::SettingsViewModel* makeSettingsModel(const PellaryAppDelegateDependencies& dependencies, QObject* owner) {
  auto persistence = dependencies.settingsPersistence;
  // A persistence given from outside wins; otherwise the settings live in the defaults under the
  // store's standard key.
  if (!persistence) {
    persistence =
        std::make_shared<DefaultsSettingsStore>(dependencies.defaults, std::string(DefaultsSettingsStore::standardKey));
  }
  // The capabilities start out empty because no runtime exists yet; runtimeDidStart() has them
  // installed. The model becomes the owner's child, so nothing else needs to delete it.
  auto* model = new ui::SettingsViewModel(std::move(persistence), SettingsCapabilities{}, std::nullopt, owner);
  // Whoever asked for the change (a window, a bus call) may show only that it
  // failed: the cause goes to stderr.
  QObject::connect(model, &ui::SettingsViewModel::saveFailed, owner, [model, diagnostics = dependencies.diagnostics] {
    diagnostics->report("settings", "save failed",
                        "The settings could not be saved: " + model->persistenceError().value_or("unknown failure"));
    // Flushed at once, past the interval: each failed save gets its line even when the same
    // failure was written a moment ago.
    diagnostics->flush();
  });
  // Applied here too, so the theme is set before any window is made and not only when the settings
  // are first applied.
  applyTheme(model->snapshot().general.theme);
  return model;
}

std::shared_ptr<StaticSnippetLibrary> makeSnippetLibrary(const PellaryAppDelegateDependencies& dependencies,
                                                         const ui::SettingsViewModel& settings) {
  // The library gets a context without a clipboard; the clipboard's text reaches snippets through
  // the provider that makeSearchPanel() builds.
  return std::make_shared<StaticSnippetLibrary>(
      snippetSeed(settings.snapshot()), SnippetExpansionContext::withoutClipboard(),
      std::make_shared<DefaultsSnippetPersistence>(dependencies.defaults,
                                                   std::string(DefaultsSnippetPersistence::standardKey)));
}

ShellWindows* makeWindows(const PellaryAppDelegateDependencies& dependencies, QObject* owner) {
  ShellWindows::Dependencies windows;
  windows.diagnostics = dependencies.diagnostics;
  // Given as a function, so the destinations are looked up when a window asks and not once at
  // startup.
  windows.recoveryPhraseDestinations = [] { return installedRecoveryPhraseDestinations(); };
  return new ShellWindows(std::move(windows), owner);
}

// The runtime's start, which the problem window can try again or begin anew.
ShellRuntimeStart* makeRuntimeStart(const PellaryAppDelegateDependencies& dependencies, ui::SettingsViewModel& settings,
                                    ShellWindows& windows, WorkerPost onWorker, QObject* owner) {
  ShellRuntimeStart::Dependencies start;
  start.startRuntime = dependencies.startRuntime;
  start.startFailureMessage = dependencies.startFailureMessage;
  start.isDamagedHistory = dependencies.isDamagedHistory;
  start.setDamagedHistoryAside = dependencies.setDamagedHistoryAside;
  // Read through the model at each start, so a second try uses settings changed since the first.
  // The model has to outlive the start, which the destructor ensures by deleting the start itself.
  start.settings = [&settings] { return settings.snapshot(); };
  start.onWorker = std::move(onWorker);
  start.diagnostics = dependencies.diagnostics;
  start.windows = &windows;
  start.showsWindows = dependencies.showsWindows;
  auto* runtimeStart = new ShellRuntimeStart(std::move(start), owner);
  // The windows only send signals and know nothing of the start, which is made after them; trying
  // again is the same start() that launch() calls.
  QObject::connect(&windows, &ShellWindows::tryAgainRequested, runtimeStart, &ShellRuntimeStart::start);
  QObject::connect(&windows, &ShellWindows::startNewHistoryRequested, runtimeStart,
                   &ShellRuntimeStart::startNewHistory);
  return runtimeStart;
}

// The sync stack, whose reports go out through `reports`.
std::unique_ptr<ShellSync> makeSync(const PellaryAppDelegateDependencies& dependencies, ShellSyncReports& reports) {
  ShellSync::Dependencies sync;
  sync.defaults = dependencies.defaults;
  sync.keyManager = dependencies.keyManager;
  sync.diagnostics = dependencies.diagnostics;
  // Assigned only when given: an empty function would overwrite whatever the sync's dependencies
  // begin with.
  if (dependencies.connectSyncServer) sync.connect = dependencies.connectSyncServer;
  sync.serverURL = dependencies.syncServerURL;
  sync.sessionOptions = dependencies.syncSessionOptions;
  // The reports have to be attached before the struct is moved into the sync below, since later
  // changes to it would reach nobody.
  reports.reportTo(sync);
  return std::make_unique<ShellSync>(std::move(sync));
}

ShellSettingsApplication* makeSettingsApplication(const PellaryAppDelegateDependencies& dependencies,
                                                  ui::SettingsViewModel& settings, ShellRuntimeStart& runtimeStart,
                                                  ShellSync& sync, WorkerPost onWorker, QObject* owner) {
  ShellSettingsApplication::Dependencies application;
  application.settings = &settings;
  application.runtime = runningRuntime(runtimeStart);
  // The sync is captured by reference, yet it is a member of the delegate, and members are
  // destroyed before QObject deletes the children. The settings application therefore lives longer
  // than the sync and must not call this after the destructor has stopped it.
  application.applySync = [&sync](ShellRuntime& runtime, const SettingsSnapshot& snapshot) {
    sync.update(runtime, snapshot);
  };
  application.rebuildSync = [&sync](SettingsActionCompletion done) { sync.rebuild(std::move(done)); };
  application.onWorker = std::move(onWorker);
  application.diagnostics = dependencies.diagnostics;
  return new ShellSettingsApplication(std::move(application), owner);
}

// The parts the linking to a cloud tabrel acts on.
struct CloudLinkingParts {
  // References make the caller name every part, since a brace list that leaves one out does not
  // compile. The struct itself is a temporary, but the addresses taken from it are those of the
  // parts, which stay valid after the call.
  ui::SettingsViewModel& settings;
  ShellSync& sync;
  ShellRuntimeStart& runtimeStart;
  ShellSettingsApplication& application;
  ShellWindows& windows;
};

CloudTabrelLinking* makeCloudLinking(const PellaryAppDelegateDependencies& dependencies, CloudLinkingParts parts,
                                     WorkerPost onWorker, QObject* owner) {
  CloudTabrelLinking::Dependencies cloud;
  cloud.defaults = dependencies.defaults;
  cloud.keyManager = dependencies.keyManager;
  cloud.diagnostics = dependencies.diagnostics;
  cloud.settings = &parts.settings;
  cloud.sync = &parts.sync;
  cloud.syncServerURL = dependencies.syncServerURL;
  cloud.connectSyncServer = dependencies.connectSyncServer;
  cloud.discoveryInterval = dependencies.cloudDiscoveryInterval;
  cloud.runtime = runningRuntime(parts.runtimeStart);
  cloud.onWorker = std::move(onWorker);
  // This and the function below come from the settings application, which is why that part is made
  // before the linking.
  cloud.applicationGeneration = parts.application.generation();
  cloud.applySettings = [application = QPointer<ShellSettingsApplication>(&parts.application)] {
    if (application) application->apply();
  };
  // Without windows the maker stays empty, so the linking can tell that there is no window to be
  // had.
  if (dependencies.showsWindows) {
    cloud.makeRecoveryWindow = windowFrom(
        parts.windows,
        [](ShellWindows& windows, CloudTabrelRecoveryViewModel* model) { return windows.makeRecoveryWindow(model); });
  }
  auto* linking = new CloudTabrelLinking(std::move(cloud), owner);
  // Set here and not in makeSettingsModel(), because the model is made long before the linking.
  // The QPointer turns a request that comes after the linking is gone into nothing.
  parts.settings.setOnConnectCloudTabrel([linking = QPointer<CloudTabrelLinking>(linking)] {
    if (linking) linking->showCloudRecoveryWindow();
  });
  return linking;
}

// What the sync stack reports goes to the settings, and a tabrel it cannot
// open to the linking.
void followSyncReports(ShellSyncReports& reports, ui::SettingsViewModel& settings, ShellSync& sync,
                       CloudTabrelLinking& linking) {
  QObject::connect(&reports, &ShellSyncReports::presented, &linking,
                   [&settings, &sync, &linking](const SyncRuntimePresentation& presentation,
                                                const std::shared_ptr<TabrelSyncSession>& from) {
                     // An older stack's status never overwrites a newer one's, nor a stack
                     // taken down for recovery the recovery text.
                     if (from && sync.session() != from) return;
                     // A presentation without a session was not sent by a stack and passes both
                     // checks. One from the current session is still dropped while recovery is
                     // required or a restore runs.
                     if (from && (settings.cloudRecoveryRequired() || linking.isRestoringCloudTabrel())) return;
                     settings.updateSyncPresentation(presentation);
                   });
  QObject::connect(&reports, &ShellSyncReports::stopped, &settings, [&settings](TabrelKeyStatus keyStatus) {
    // Starts from what is shown now and replaces the activity and the key status only, so the
    // other fields keep their last values after the sync has stopped.
    SyncRuntimePresentation presentation = settings.syncPresentation();
    presentation.activity = SyncActivityPresentation::stopped();
    presentation.keyStatus = keyStatus;
    settings.updateSyncPresentation(presentation);
  });
  QObject::connect(&reports, &ShellSyncReports::recoveryRequired, &linking,
                   &CloudTabrelLinking::handleCloudRecoveryRequired);
}

ShellCycleDisplay* makeCycleDisplay(const PellaryAppDelegateDependencies& dependencies, ui::SettingsViewModel& settings,
                                    ShellWindows& windows, std::function<std::shared_ptr<ShellRuntime>()> runtime,
                                    QObject* owner) {
  ShellCycleDisplay::Dependencies cycle;
  // The function returns the engine when it is called, so making the display does not create one.
  // Without windows it stays empty.
  if (dependencies.showsWindows) {
    cycle.engine = [windows = QPointer<ShellWindows>(&windows)] { return windows ? &windows->engine() : nullptr; };
  }
  cycle.runtime = std::move(runtime);
  // Read anew at each call, so a changed setting counts from the next step of the cycle without a
  // connection of its own.
  cycle.general = [&settings] { return settings.snapshot().general; };
  cycle.diagnostics = dependencies.diagnostics;
  return new ShellCycleDisplay(std::move(cycle), owner);
}

ShellSearchPanel* makeSearchPanel(const PellaryAppDelegateDependencies& dependencies, ui::SettingsViewModel& settings,
                                  const std::shared_ptr<StaticSnippetLibrary>& snippetLibrary, ShellWindows& windows,
                                  QObject* owner) {
  ShellSearchPanel::Dependencies panel;
  panel.snippetLibrary = snippetLibrary;
  panel.pasteboard = dependencies.pasteboard;
  // The engine too waits for the first show: it is a few MiB kept for nothing
  // while the panel is never opened.
  if (dependencies.showsWindows) {
    panel.engine = [windows = QPointer<ShellWindows>(&windows)] { return windows ? &windows->engine() : nullptr; };
  }
  panel.defaults = dependencies.defaults;
  panel.diagnostics = dependencies.diagnostics;
  // The placement is asked for when it is needed and follows the settings without being pushed to
  // the panel.
  panel.placement = [&settings] { return settings.snapshot().general.windowPlacement; };
  panel.snippetPayload =
      [library = snippetLibrary,
       snippets = SnippetPayloadProvider([pasteboard = dependencies.pasteboard]() -> std::optional<std::string> {
         // The clipboard is read only when a snippet's payload is asked for, so the text is the
         // current one. No pasteboard, no contents and contents without plain text all give
         // nullopt, and the provider has one case to handle.
         if (!pasteboard) return std::nullopt;
         const auto contents = pasteboard->contents();
         return contents ? contents->stringForType(type_identifier::utf8PlainText) : std::nullopt;
       })](const Uuid& uuid) { return snippets.payload(uuid, *library); };
  return new ShellSearchPanel(std::move(panel), owner);
}

// The parts the first-run window acts through.
struct OnboardingParts {
  ui::SettingsViewModel& settings;
  ShellSync& sync;
  ShellRuntimeStart& runtimeStart;
  ShellSettingsApplication& application;
  ShellSearchPanel& searchPanel;
  ShellWindows& windows;
  ShellHotkeyHandling& hotkeys;
};

ShellOnboarding* makeOnboarding(const PellaryAppDelegateDependencies& dependencies, OnboardingParts parts,
                                WorkerPost onWorker, QObject* owner) {
  ShellOnboarding::Dependencies onboarding;
  onboarding.options.practiceWait = dependencies.shortcutPracticeWait;
  onboarding.options.clipboardClearDelay = dependencies.recoveryPhraseClearDelay;
  onboarding.options.openApplication = dependencies.openApplication;
  // The owner is handed over as the lifetime object, beside the functions below that guard single
  // parts with a QPointer.
  onboarding.shell.lifetime = owner;
  onboarding.shell.keyManager = dependencies.keyManager;
  onboarding.shell.diagnostics = dependencies.diagnostics;
  onboarding.shell.pasteboard = dependencies.pasteboard;
  onboarding.shell.defaults = dependencies.defaults;
  onboarding.shell.settings = &parts.settings;
  onboarding.shell.sync = &parts.sync;
  onboarding.shell.syncServerURL = dependencies.syncServerURL;
  onboarding.shell.connectSyncServer = dependencies.connectSyncServer;
  onboarding.shell.runtime = runningRuntime(parts.runtimeStart);
  onboarding.shell.onWorker = std::move(onWorker);
  // This is how the runtime starts on a first run: launch() then shows the onboarding and leaves
  // the start to it.
  onboarding.shell.startRuntime = [start = QPointer<ShellRuntimeStart>(&parts.runtimeStart)] {
    if (start) start->start();
  };
  onboarding.shell.applySettings = [application = QPointer<ShellSettingsApplication>(&parts.application)] {
    if (application) application->apply();
  };
  onboarding.shell.onNextSearchToggle = [panel = &parts.searchPanel](QObject* context, std::function<void()> pressed) {
    // The connection ends by itself after the first press, so a practised shortcut is counted
    // once. If `context` is destroyed before any press, Qt removes the connection then.
    QObject::connect(panel, &ShellSearchPanel::toggleRequested, context, std::move(pressed), Qt::SingleShotConnection);
  };
  onboarding.shell.searchShortcutKeys = [hotkeys =
                                             QPointer<ShellHotkeyHandling>(&parts.hotkeys)](const std::string& stored) {
    // Once the hotkeys are gone the stored text is shown as it is, which may differ from the keys
    // that really work.
    return hotkeys ? hotkeys->searchShortcutHint(stored) : QString::fromStdString(stored);
  };
  onboarding.windows = &parts.windows;
  onboarding.showsWindows = dependencies.showsWindows;
  return new ShellOnboarding(std::move(onboarding), owner);
}

// The settings window, which the search panel's button shows.
ShellSettingsWindow* makeSettingsWindow(const PellaryAppDelegateDependencies& dependencies,
                                        ui::SettingsViewModel& settings,
                                        const std::shared_ptr<StaticSnippetLibrary>& snippetLibrary,
                                        const ShellHotkeyHandling& hotkeys, ShellWindows& windows,
                                        std::function<std::shared_ptr<ShellRuntime>()> runtime, WorkerPost onWorker,
                                        ShellSearchPanel& searchPanel, QObject* owner) {
  // The list is positional and has to keep the order in which the window's dependencies are
  // declared. The bound keys and row messages are passed as functions because the desktop may
  // answer after this window object is made, while the center is read once here.
  auto* window =
      new ShellSettingsWindow({&settings, snippetLibrary, hotkeys.center(), [&hotkeys] { return hotkeys.bound(); },
                               &windows, dependencies.showsWindows, std::move(runtime), std::move(onWorker),
                               dependencies.diagnostics, [&hotkeys] { return hotkeys.rowMessages(); }},
                              owner);
  QObject::connect(&searchPanel, &ShellSearchPanel::settingsRequested, window, &ShellSettingsWindow::show);
  return window;
}

// The newest entries, which the search panel lists, sync sends and the
// settings window's figures follow.
ShellRecentEntries* makeRecentEntries(const PellaryAppDelegateDependencies& dependencies, ShellSearchPanel& searchPanel,
                                      ShellSync& sync, ShellSettingsWindow& settingsWindow, QObject* owner) {
  auto* recentEntries = new ShellRecentEntries(dependencies.diagnostics, owner);
  // One handler keeps the order the same for each change: the panel gets the new list first, then
  // the sync and the settings window are told, without the list, that something changed.
  QObject::connect(recentEntries, &ShellRecentEntries::changed, owner,
                   [recentEntries, &searchPanel, &sync, &settingsWindow] {
                     searchPanel.showRecentEntries(recentEntries->clips());
                     sync.enqueueChanges();
                     settingsWindow.historyChanged();
                   });
  return recentEntries;
}

// The parts the tray's menu follows and acts on.
struct TrayParts {
  ui::SettingsViewModel& settings;
  ShellWindows& windows;
  ShellRecentEntries& recentEntries;
  ShellRuntimeStart& runtimeStart;
  ShellSearchPanel& searchPanel;
  ShellSettingsWindow& settingsWindow;
  ShellOnboarding& onboarding;
};

ShellTray* makeTray(const PellaryAppDelegateDependencies& dependencies, TrayParts parts, QObject* owner) {
  ShellTray::Dependencies tray;
  tray.diagnostics = dependencies.diagnostics;
  tray.showsWindows = dependencies.showsWindows;
  // Given even when no windows are shown; the tray has showsWindows to decide whether to use it.
  tray.makeMenuWindow = windowFrom(
      parts.windows, [](ShellWindows& windows, TrayMenuModel* model) { return windows.makeTrayMenuWindow(model); });
  tray.makeUpdateWindow = windowFrom(parts.windows, [](ShellWindows& windows) { return windows.makeUpdateWindow(); });
  tray.noticeOutput = dependencies.statusOutput;
  auto* shellTray = new ShellTray(std::move(tray), owner);
  TrayMenuModel* menu = shellTray->menu();
  QObject::connect(&parts.recentEntries, &ShellRecentEntries::changed, menu,
                   [recent = &parts.recentEntries, menu] { menu->setRecentClips(recent->clips()); });
  // Runs at each change of state, so a start tried again after a failure also clears the problem:
  // the phase is no longer failed and the menu is told false.
  QObject::connect(&parts.runtimeStart, &ShellRuntimeStart::stateChanged, menu, [start = &parts.runtimeStart, menu] {
    const RuntimeStartState& state = start->state();
    menu->setRuntimeProblem(state.phase == RuntimeStartPhase::failed, QString::fromStdString(state.failureMessage));
    // There is none while the start is pending or after it failed, and the menu then keeps what it
    // had. When there is one, the menu gets its store and writer, which are all it needs.
    if (const std::shared_ptr<ShellRuntime>& runtime = start->runtime())
      menu->setRuntime(TrayRuntime{runtime->store(), runtime->clipboardWriter()});
  });
  QObject::connect(menu, &TrayMenuModel::searchRequested, &parts.searchPanel,
                   [panel = &parts.searchPanel] { panel->toggle(); });
  QObject::connect(menu, &TrayMenuModel::settingsRequested, &parts.settingsWindow, &ShellSettingsWindow::show);
  QObject::connect(menu, &TrayMenuModel::welcomeRequested, &parts.onboarding, &ShellOnboarding::show);
  QObject::connect(menu, &TrayMenuModel::tryAgainRequested, &parts.runtimeStart, &ShellRuntimeStart::start);
  // Queued, so the menu's own click handler returns before the application begins to quit and take
  // the menu down.
  QObject::connect(menu, &TrayMenuModel::quitRequested, QCoreApplication::instance(), &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // The model already holds the loaded settings, so the tray has them before launch() starts it.
  shellTray->apply(parts.settings.snapshot().general);
  return shellTray;
}

ShellAutomation* makeAutomation(const PellaryAppDelegateDependencies& dependencies, ShellSearchPanel& searchPanel,
                                ShellTray& tray, ShellSettingsWindow& settingsWindow, ShellWindows& windows,
                                QObject* owner) {
  ShellAutomation::Dependencies automation;
  // The functions here may be called from outside at any moment, also during teardown, so each
  // looks at its QPointer first and does nothing when its part is gone.
  automation.showSearch = [panel = QPointer<ShellSearchPanel>(&searchPanel)](const std::string& query) {
    if (panel) panel->show(QString::fromStdString(query));
  };
  automation.showMenu = [tray = QPointer<ShellTray>(&tray)] {
    if (tray) tray->showMenuAtPointer();
  };
  automation.toggleSearch = [panel = QPointer<ShellSearchPanel>(&searchPanel)] {
    // No press time is passed, unlike in hotkeyPressed(), because a call that is no key press has
    // none.
    if (panel) panel->requestToggle();
  };
  automation.showSettings = [window = QPointer<ShellSettingsWindow>(&settingsWindow)] {
    if (window) window->show();
  };
  automation.readSelection = dependencies.readSelection;
  automation.notify = dependencies.notify;
  // Without windows nobody could answer, so no maker for the question is set.
  if (dependencies.showsWindows) {
    automation.makeQuestionWindow =
        windowFrom(windows, [](ShellWindows& shellWindows) { return shellWindows.makeClearQuestionWindow(); });
  }
  automation.diagnostics = dependencies.diagnostics;
  return new ShellAutomation(std::move(automation), owner);
}

// Incognito through the runtime's integration service, which the automation
// holds once the runtime runs, and with the automation's notice; the tray's
// icon follows it, whatever toggled it.
ShellIncognito* makeIncognito(const PellaryAppDelegateDependencies& dependencies, ShellAutomation& automation,
                              ShellTray& tray, QObject* owner) {
  // The automation is made before this part and, as an earlier child of the same owner, is also
  // destroyed before it; both functions below must therefore expect it to be gone.
  const QPointer<ShellAutomation> bus(&automation);
  auto* incognito = new ShellIncognito(
      {[bus]() -> std::shared_ptr<PellaryIntegrationServicing> { return bus ? bus->integrationService() : nullptr; },
       dependencies.diagnostics,
       [bus](bool on) {
         if (bus) bus->announceIncognitoChange(on);
       }},
      owner);
  QObject::connect(incognito, &ShellIncognito::changed, &tray, &ShellTray::setIncognito);
  return incognito;
}

}  // namespace

// The parts in the order each needs the one before: every part is handed
// only parts already made, and what answers a part made later (a hotkey's
// press, an application of the settings, a started runtime) is connected
// in connectParts() once all exist.
PellaryAppDelegate::PellaryAppDelegate(PellaryAppDelegateDependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(withDefaults(std::move(dependencies))),
      worker_(std::make_unique<ThreadDispatchQueue>("com.norvik.pellary.shell")) {
  // The constructor's parameter has been moved from by now, so the parts read the member, with its
  // defaults filled in.
  const PellaryAppDelegateDependencies& d = dependencies_;
  // Comes first, so a failure reported while the parts are being made already has a way to the
  // output.
  flushDiagnosticsOnGui(d.diagnostics, this);
  // Every copy of this function reaches the queue through `this`. A part must post nothing once
  // the destructor has reset worker_, as the call would then go through a null pointer.
  const WorkerPost onWorker = [this](std::function<void()> task) { worker_->async(std::move(task)); };
  // Read at the time of the call: the cycle display and the settings window get null for the
  // runtime as soon as quit() has begun, even while the runtime is still stopping.
  const auto quitting = [this] { return terminated_; };
  settingsModel_ = makeSettingsModel(d, this);
  snippetLibrary_ = makeSnippetLibrary(d, *settingsModel_);
  windows_ = makeWindows(d, this);
  runtimeStart_ = makeRuntimeStart(d, *settingsModel_, *windows_, onWorker, this);
  // No member holds it, because the delegate owns it as a child. It stands between the sync and
  // the linking: the sync needs somewhere to report before the linking exists, and
  // followSyncReports() joins the two afterwards.
  auto* syncReports = new ShellSyncReports(this);
  sync_ = makeSync(d, *syncReports);
  settingsApplication_ = makeSettingsApplication(d, *settingsModel_, *runtimeStart_, *sync_, onWorker, this);
  cloudLinking_ =
      makeCloudLinking(d, {*settingsModel_, *sync_, *runtimeStart_, *settingsApplication_, *windows_}, onWorker, this);
  followSyncReports(*syncReports, *settingsModel_, *sync_, *cloudLinking_);
  cycleDisplay_ = makeCycleDisplay(d, *settingsModel_, *windows_, runningRuntime(*runtimeStart_, quitting), this);
  searchPanel_ = makeSearchPanel(d, *settingsModel_, snippetLibrary_, *windows_, this);
  hotkeys_ = new ShellHotkeyHandling(
      {d.hotkeyCenter, d.lastHotkeyPressTime, d.diagnostics, d.hotkeyPath, d.portalHotkeys, d.statusOutput}, this);
  onboarding_ = makeOnboarding(
      d, {*settingsModel_, *sync_, *runtimeStart_, *settingsApplication_, *searchPanel_, *windows_, *hotkeys_},
      onWorker, this);
  settingsWindow_ = makeSettingsWindow(d, *settingsModel_, snippetLibrary_, *hotkeys_, *windows_,
                                       runningRuntime(*runtimeStart_, quitting), onWorker, *searchPanel_, this);
  recentEntries_ = makeRecentEntries(d, *searchPanel_, *sync_, *settingsWindow_, this);
  tray_ = makeTray(
      d, {*settingsModel_, *windows_, *recentEntries_, *runtimeStart_, *searchPanel_, *settingsWindow_, *onboarding_},
      this);
  automation_ = makeAutomation(d, *searchPanel_, *tray_, *settingsWindow_, *windows_, this);
  incognito_ = makeIncognito(d, *automation_, *tray_, this);
  connectParts();
}

// What answers a part made before the parts it calls.
void PellaryAppDelegate::connectParts() {
  connect(hotkeys_, &ShellHotkeyHandling::pressed, this, &PellaryAppDelegate::hotkeyPressed);
  // A choice from the panel or the tray's menu, confirmed as the settings ask.
  const auto choose = [this,
                       confirmation = std::make_shared<ShellChoiceConfirmation>(ShellChoiceConfirmation::Dependencies{
                           [model = settingsModel_] { return model->snapshot().general.confirmation; },
                           [tray = tray_] { return tray->flashIcon(); }, cycleDisplay_})](const Clip& entry) {
    // A choice made in the last moment before quitting gets no confirmation, since the tray and
    // the display it would use are being stopped.
    if (!terminated_) confirmation->confirm(entry);
  };
  // connect() copies the lambda, but both copies share one confirmation object, so choices from
  // the panel and from the tray go through the same one.
  connect(searchPanel_, &ShellSearchPanel::entryChosen, this, choose);
  connect(tray_->menu(), &TrayMenuModel::entryChosen, this, choose);
  // launch() and runtimeDidStart() both apply, often with nothing changed between them, so each
  // step here has to bear being repeated with the same values.
  connect(settingsApplication_, &ShellSettingsApplication::applying, this, [this] {
    cloudLinking_->promptForCloudRecoveryIfNeeded();
    settingsModel_->autostart()->reconcile(settingsModel_->snapshot().general.launchAtLogin);
    searchPanel_->setPresentation(panelPresentation());
    tray_->apply(settingsModel_->snapshot().general);
    applyTheme(settingsModel_->snapshot().general.theme);
  });
  connect(runtimeStart_, &ShellRuntimeStart::started, this, &PellaryAppDelegate::runtimeDidStart);
  // What the desktop answered names the keys the panel and the settings show.
  connect(hotkeys_, &ShellHotkeyHandling::keysChanged, this, [this] {
    searchPanel_->setPresentation(panelPresentation());
    onboarding_->searchKeysChanged();
    // The registrar may be missing, and then nothing is pushed; the settings window can still get
    // the same messages from the function it was given when made.
    if (ui::GlobalShortcutRegistrar* registrar = windows_->shortcutRegistrar())
      registrar->setDesktopMessages(hotkeys_->rowMessages());
  });
}

ui::TabrelSearchPresentation PellaryAppDelegate::panelPresentation() const {
  ui::TabrelSearchPresentation presentation = searchPresentation(settingsModel_->snapshot());
  // The mapping first fills in the stored shortcut, and the hotkeys turn that into the text to
  // show. Both callers, the settings' handler and the one for changed keys, go through here, so
  // neither overwrites the other's hint with a different one.
  presentation.searchShortcut = hotkeys_->searchShortcutHint(presentation.searchShortcut.toStdString());
  return presentation;
}

void PellaryAppDelegate::hotkeyPressed(HotkeyAction action, std::uint32_t time) {
  // A press may already be on its way when quit() runs; it must not reach parts that have been
  // stopped.
  if (terminated_) return;
  // There is no default case, so a compiler that warns about unhandled enum values points here
  // when an action is added; without a case it would do nothing.
  switch (action) {
    case HotkeyAction::toggleSearch:
      searchPanel_->requestToggle(time);
      return;
    case HotkeyAction::toggleIncognito:
      incognito_->toggle();
      return;
    case HotkeyAction::cycleOlder:
      cycleDisplay_->cycle(ClipboardCycleDirection::older);
      return;
    case HotkeyAction::cycleNewer:
      cycleDisplay_->cycle(ClipboardCycleDirection::newer);
      return;
  }
}

PellaryAppDelegate::~PellaryAppDelegate() {
  // Before anything is deleted, so no press arrives for a panel or a display that is gone.
  hotkeys_->stopReading();
  delete searchPanel_;  // before the engine its window uses
  // Deleting a child takes it off its parent's list, so QObject does not delete it a second time.
  searchPanel_ = nullptr;
  // Also before the windows, since it takes its engine from them.
  delete cycleDisplay_;
  cycleDisplay_ = nullptr;
  // The windows before the models their bindings read: children go in the
  // order they were made, and a model made first would leave the bindings
  // reading null.
  delete windows_;
  windows_ = nullptr;
  // quit() has usually stopped these already, but the delegate may be destroyed without it. Each
  // of these stops must therefore bear a second call.
  settingsApplication_->stop();
  recentEntries_->stop();
  incognito_->stop();
  sync_->terminate();           // ends a pass under way, so the worker is not held by it
  cloudLinking_->stopWorker();  // waits for a look under way
  worker_.reset();              // waits for a task under way
  delete runtimeStart_;         // its capture diagnostics end before the runtime goes
  runtimeStart_ = nullptr;
  // Breaks the cycle between the diagnostics and the request they hold, and keeps later reports
  // from posting to the event loop. The flush after it writes what was still waiting for its
  // interval, as the timers end with this object.
  dependencies_.diagnostics->setFlushRequest({});
  dependencies_.diagnostics->flush();
}

// ---- launch and termination

void PellaryAppDelegate::launch() {
  searchPanel_->build();
  cloudLinking_->startCloudDiscovery();
  hotkeys_->start(settingsModel_->snapshot().shortcuts);
  // The notice of a desktop without a tray names the keys that open the
  // panel, which the desktop portal tells a moment later.
  hotkeys_->whenKeysKnown(this, [this] {
    // This may run well after launch() has returned, so quitting is checked first and the settings
    // are read now, with any change made in between.
    if (terminated_) return;
    tray_->start(settingsModel_->snapshot().general, incognito_->isIncognito(),
                 noTrayNoticeFor(hotkeys_->workingKeys(HotkeyAction::toggleSearch)));
  });
  // Later changes are followed from here on; the call after it puts the loaded settings to use
  // without waiting for a change. No runtime exists yet, so runtimeDidStart() applies them again.
  settingsApplication_->observe();
  settingsApplication_->apply();
  // Comes after the settings are applied, because an unreadable document opens the settings
  // window, which should show the state in use.
  reportSettingsProblem(*settingsModel_, *dependencies_.diagnostics, [this] { settingsWindow_->show(); });
  // On a first run nothing is captured yet: no runtime starts until the onboarding asks for one.
  if (settingsModel_->snapshot().hasCompletedOnboarding) {
    runtimeStart_->start();
  } else {
    onboarding_->show();
  }
}

void PellaryAppDelegate::quit() {
  quit(dependencies_.stopWait);
}

void PellaryAppDelegate::quit(std::chrono::milliseconds wait) {
  // Only the first call does anything, whatever its wait. The mark is set before the parts are
  // stopped, so a callback set off by one of the stops already sees that the application is
  // quitting.
  if (terminated_) return;
  terminated_ = true;
  runtimeStart_->stop();
  searchPanel_->stop();
  settingsApplication_->stop();
  recentEntries_->stop();
  hotkeys_->stopReading();
  incognito_->stop();
  // Reading ends before the keys are given back, so no press is handled while they are being
  // released.
  hotkeys_->unregisterAll();
  cloudLinking_->stop();
  automation_->stop();
  sync_->terminate();
  // The runtime goes last, after the parts that call it have been stopped. It is null when no
  // start succeeded, and then there is nothing to wait for.
  if (const std::shared_ptr<ShellRuntime>& runtime = runtimeStart_->runtime()) {
    // Pending captures get a bounded wait; the process ends after it either way.
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    // A detached thread, because the future from std::async would wait in its destructor and
    // defeat the limit. After a timeout the thread outlives this call, so it holds shared pointers
    // to the runtime, the promise and the diagnostics and never touches the delegate.
    std::thread([runtime, stopped, diagnostics = dependencies_.diagnostics] {
      try {
        runtime->stop();
      } catch (...) {
        diagnostics->report("capture", std::current_exception());
      }
      // Reached after a failure too, so a stop that throws does not cost the full wait. The
      // failure is reported before this, and the flush at the end includes it.
      stopped->set_value();
    }).detach();
    // With a wait of 2000 ms, a stop that takes 300 ms lets quitting go on after 300, and one that
    // takes 5 seconds is given up at 2000 and reported.
    if (done.wait_for(wait) != std::future_status::ready) {
      dependencies_.diagnostics->report("capture", "timeout",
                                        "captures still being saved were given up when Pellary quit");
    }
  }
  // The event loop may not turn again, so the queued flush cannot be relied on for these last
  // reports.
  dependencies_.diagnostics->flush();
}

// ---- runtime start

void PellaryAppDelegate::runtimeDidStart(std::shared_ptr<ShellRuntime> runtime) {
  // quit() had no runtime to stop at that time, so it is stopped here. That may block and is left
  // to the worker; the lambda's shared pointer keeps the runtime alive until it is done.
  if (terminated_) {
    // Quitting came first: the runtime never becomes the application's.
    worker_->async([runtime] { runtime->stop(); });
    return;
  }
  // Adopted first, because the functions from runningRuntime() answer from the start: until this
  // line the parts set up below would still be told there is no runtime.
  runtimeStart_->adopt(runtime);
  settingsApplication_->installRuntimeCapabilities(runtime);
  // One service is shared by the intents and the automation, so both act on the same state; it is
  // copied into the first and moved into the second.
  std::shared_ptr<PellaryIntegrationServicing> integrationService = runtime->makeIntegrationService(snippetLibrary_);
  PellaryIntentDependencyStore::shared().configure(integrationService);
  automation_->runtimeStarted(std::move(integrationService));
  // Has to follow the automation's start: incognito asks the automation for the service and would
  // get null any earlier.
  incognito_->observe();
  searchPanel_->connectRuntime(*runtime);
  recentEntries_->observe(*runtime);
  // Comes after the parts are connected, so whoever follows the start's state finds them ready for
  // use.
  runtimeStart_->running();
  if (dependencies_.statusOutput)
    *dependencies_.statusOutput << "Pellary is keeping the clipboard history." << std::endl;
  // The application at launch had no runtime to act on. This one brings the capture and retention
  // settings to it and lets the sync begin with it.
  settingsApplication_->apply();
}

}  // namespace pellary::app
