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
#include "core/automation/hotkey_bindings.h"
#include "core/automation/integration_service.h"
#include "core/clip/type_identifiers.h"
#include "core/settings/settings_core_mapping.h"
#include "ui/foundation/appearance_environment.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

// On the GUI thread: writes the kinds that are due and comes back when the
// next one is, for as long as the owner lives (it writes the rest at its end).
void flushDueDiagnostics(const std::shared_ptr<ShellDiagnostics>& diagnostics, QObject* owner) {
  const std::optional<double> later = diagnostics->flushDue();
  if (!later) return;
  const auto delay = std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(*later * 1000)));
  QTimer::singleShot(delay, owner, [diagnostics, owner] { flushDueDiagnostics(diagnostics, owner); });
}

// A settings document that could not be read or held values that were put
// right: a line on stderr, and for an unreadable one the settings window.
void reportSettingsProblem(ui::SettingsViewModel& settings, ShellDiagnostics& diagnostics,
                           const std::function<void()>& showSettingsWindow) {
  const std::optional<std::string>& problem = settings.persistenceError();
  if (!problem) return;
  diagnostics.report("settings", settings.settingsWereUnreadable() ? "unreadable" : "invalid values", *problem);
  diagnostics.flush();
  if (!settings.settingsWereUnreadable()) return;
  // The privacy choice is the one to make again; the window's banner says why.
  settings.setSelectedSection(SettingsSection::privacy);
  showSettingsWindow();
}

// The sync stack: what it shows goes to the settings on the GUI thread, and
// a tabrel it cannot open goes to the linking.
std::unique_ptr<ShellSync> makeSync(PellaryAppDelegate& delegate, const PellaryAppDelegateDependencies& dependencies) {
  QPointer<PellaryAppDelegate> self(&delegate);
  auto onGui = [](std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
  };
  ShellSync::Dependencies sync;
  sync.defaults = dependencies.defaults;
  sync.keyManager = dependencies.keyManager;
  sync.diagnostics = dependencies.diagnostics;
  if (dependencies.connectSyncServer) sync.connect = dependencies.connectSyncServer;
  sync.serverURL = dependencies.syncServerURL;
  sync.sessionOptions = dependencies.syncSessionOptions;
  sync.present = [self, onGui](const SyncRuntimePresentation& presentation, std::shared_ptr<TabrelSyncSession> from) {
    onGui([self, presentation, from] {
      // An older stack's status never overwrites a newer one's, nor a stack
      // taken down for recovery the recovery text.
      if (!self || (from && self->sync().session() != from)) return;
      if (from && (self->settingsModel()->cloudRecoveryRequired() || self->cloudLinking().isRestoringCloudTabrel()))
        return;
      self->settingsModel()->updateSyncPresentation(presentation);
    });
  };
  sync.presentStopped = [self, onGui](TabrelKeyStatus keyStatus) {
    onGui([self, keyStatus] {
      if (!self) return;
      SyncRuntimePresentation presentation = self->settingsModel()->syncPresentation();
      presentation.activity = SyncActivityPresentation::stopped();
      presentation.keyStatus = keyStatus;
      self->settingsModel()->updateSyncPresentation(presentation);
    });
  };
  sync.onRecoveryRequired = [self, onGui](const EncryptedCloudRecord& record) {
    onGui([self, record] {
      if (self) self->cloudLinking().handleCloudRecoveryRequired(record);
    });
  };
  return std::make_unique<ShellSync>(std::move(sync));
}

CloudTabrelLinking* makeCloudLinking(PellaryAppDelegate& delegate, const PellaryAppDelegateDependencies& dependencies,
                                     WorkerPost onWorker) {
  CloudTabrelLinking::Dependencies cloud;
  cloud.defaults = dependencies.defaults;
  cloud.keyManager = dependencies.keyManager;
  cloud.diagnostics = dependencies.diagnostics;
  cloud.settings = delegate.settingsModel();
  cloud.sync = &delegate.sync();
  cloud.syncServerURL = dependencies.syncServerURL;
  cloud.connectSyncServer = dependencies.connectSyncServer;
  cloud.discoveryInterval = dependencies.cloudDiscoveryInterval;
  cloud.runtime = [&delegate] { return delegate.runtimeStart().runtime(); };
  cloud.onWorker = std::move(onWorker);
  cloud.applicationGeneration = delegate.settingsApplication().generation();
  cloud.applySettings = [&delegate] { delegate.settingsApplication().apply(); };
  if (dependencies.showsWindows) {
    cloud.makeRecoveryWindow = [windows =
                                    QPointer<ShellWindows>(&delegate.windows())](CloudTabrelRecoveryViewModel* model) {
      return windows ? windows->makeRecoveryWindow(model) : nullptr;
    };
  }
  return new CloudTabrelLinking(std::move(cloud), &delegate);
}

ShellAutomation* makeAutomation(PellaryAppDelegate& delegate, const PellaryAppDelegateDependencies& dependencies) {
  QPointer<PellaryAppDelegate> self(&delegate);
  ShellAutomation::Dependencies automation;
  automation.showSearch = [self](const std::string& query) {
    if (self) self->searchPanel().show(QString::fromStdString(query));
  };
  automation.showMenu = [self] {
    if (self) self->tray().showMenuAtPointer();
  };
  automation.toggleSearch = [self] {
    if (self) self->searchPanel().requestToggle();
  };
  automation.showSettings = [self] {
    if (self) self->settingsWindow().show();
  };
  automation.readSelection = dependencies.readSelection;
  automation.notify = dependencies.notify;
  if (dependencies.showsWindows) {
    automation.makeQuestionWindow = [windows = QPointer<ShellWindows>(&delegate.windows())] {
      return windows ? windows->makeClearQuestionWindow() : nullptr;
    };
  }
  automation.diagnostics = dependencies.diagnostics;
  return new ShellAutomation(std::move(automation), &delegate);
}

// The tray and its menu, which follow the recent entries, the runtime's
// start and incognito, and act on the delegate's parts; `choose` confirms a chosen entry.
ShellTray* makeTray(PellaryAppDelegate& delegate, const PellaryAppDelegateDependencies& dependencies,
                    std::function<void(const Clip&)> choose) {
  ShellTray::Dependencies tray;
  tray.diagnostics = dependencies.diagnostics;
  tray.showsWindows = dependencies.showsWindows;
  tray.makeMenuWindow = [windows = QPointer<ShellWindows>(&delegate.windows())](TrayMenuModel* model) {
    return windows ? windows->makeTrayMenuWindow(model) : nullptr;
  };
  tray.makeUpdateWindow = [windows = QPointer<ShellWindows>(&delegate.windows())] {
    return windows ? windows->makeUpdateWindow() : nullptr;
  };
  tray.noticeOutput = dependencies.statusOutput;
  auto* shellTray = new ShellTray(std::move(tray), &delegate);
  TrayMenuModel* menu = shellTray->menu();
  QObject::connect(&delegate.recentEntries(), &ShellRecentEntries::changed, menu,
                   [&delegate, menu] { menu->setRecentClips(delegate.recentEntries().clips()); });
  QObject::connect(&delegate.runtimeStart(), &ShellRuntimeStart::stateChanged, menu, [&delegate, menu] {
    const RuntimeStartState& state = delegate.runtimeStart().state();
    menu->setRuntimeProblem(state.phase == RuntimeStartPhase::failed, QString::fromStdString(state.failureMessage));
    if (const std::shared_ptr<ShellRuntime>& runtime = delegate.runtimeStart().runtime())
      menu->setRuntime(TrayRuntime{runtime->store(), runtime->clipboardWriter()});
  });
  QObject::connect(menu, &TrayMenuModel::searchRequested, &delegate, [&delegate] { delegate.searchPanel().toggle(); });
  QObject::connect(menu, &TrayMenuModel::entryChosen, &delegate, std::move(choose));
  QObject::connect(menu, &TrayMenuModel::settingsRequested, &delegate,
                   [&delegate] { delegate.settingsWindow().show(); });
  QObject::connect(menu, &TrayMenuModel::welcomeRequested, &delegate, [&delegate] { delegate.onboarding().show(); });
  QObject::connect(menu, &TrayMenuModel::tryAgainRequested, &delegate,
                   [&delegate] { delegate.runtimeStart().start(); });
  QObject::connect(menu, &TrayMenuModel::quitRequested, QCoreApplication::instance(), &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // The icon follows the service's state, whatever toggled it.
  QObject::connect(&delegate.incognito(), &ShellIncognito::changed, shellTray, &ShellTray::setIncognito);
  shellTray->apply(delegate.settingsModel()->snapshot().general);
  return shellTray;
}

// Every window follows the theme setting through the shared environment; a
// program without a GUI has no windows to follow it.
void applyTheme(TabrelTheme theme) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  ui::AppearanceEnvironment::shared()->setTheme(theme);
}

}  // namespace

PellaryAppDelegate::PellaryAppDelegate(PellaryAppDelegateDependencies dependencies, QObject* parent)
    : QObject(parent),
      dependencies_(std::move(dependencies)),
      worker_(std::make_unique<ThreadDispatchQueue>("com.norvik.pellary.shell")) {
  if (!dependencies_.diagnostics) dependencies_.diagnostics = std::make_shared<ShellDiagnostics>(std::cerr);
  hotkeys_ = std::make_unique<ShellHotkeyHandling>(
      ShellHotkeyHandling::Dependencies{dependencies_.hotkeyCenter, dependencies_.lastHotkeyPressTime,
                                        dependencies_.diagnostics,
                                        [this](HotkeyAction action, std::uint32_t time) {
                                          if (terminated_) return;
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
                                        }},
      this);
  if (!dependencies_.startFailureMessage) dependencies_.startFailureMessage = &runtimeStartFailureMessage;
  if (!dependencies_.isDamagedHistory) dependencies_.isDamagedHistory = &isDamagedHistoryFailure;
  if (!dependencies_.setDamagedHistoryAside) {
    dependencies_.setDamagedHistoryAside = [] { TabrelRuntime::setDamagedHistoryAside(); };
  }
  // Reports come from any thread; the line is written on the next turn of
  // the event loop, so a burst of equal failures makes one line, and a kind
  // that keeps failing waits for its minute.
  dependencies_.diagnostics->setFlushRequest(
      [diagnostics = dependencies_.diagnostics, self = QPointer<PellaryAppDelegate>(this)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [diagnostics, self] {
              if (self) flushDueDiagnostics(diagnostics, self);
            },
            Qt::QueuedConnection);
      });

  const WorkerPost onWorker = [this](std::function<void()> task) { worker_->async(std::move(task)); };
  auto persistence = dependencies_.settingsPersistence;
  if (!persistence) {
    persistence = std::make_shared<DefaultsSettingsStore>(dependencies_.defaults,
                                                          std::string(DefaultsSettingsStore::standardKey));
  }
  settingsModel_ = new ui::SettingsViewModel(std::move(persistence), SettingsCapabilities{}, std::nullopt, this);
  // Whoever asked for the change (a window, a bus call) may show only that it
  // failed: the cause goes to stderr.
  QObject::connect(settingsModel_, &ui::SettingsViewModel::saveFailed, this,
                   [model = settingsModel_, diagnostics = dependencies_.diagnostics] {
                     diagnostics->report(
                         "settings", "save failed",
                         "The settings could not be saved: " + model->persistenceError().value_or("unknown failure"));
                     diagnostics->flush();
                   });
  applyTheme(settingsModel_->snapshot().general.theme);
  snippetLibrary_ = std::make_shared<StaticSnippetLibrary>(
      snippetSeed(settingsModel_->snapshot()), SnippetExpansionContext::withoutClipboard(),
      std::make_shared<DefaultsSnippetPersistence>(dependencies_.defaults,
                                                   std::string(DefaultsSnippetPersistence::standardKey)));
  QPointer<PellaryAppDelegate> self(this);
  ShellWindows::Dependencies windows;
  windows.diagnostics = dependencies_.diagnostics;
  windows.recoveryPhraseDestinations = [] { return installedRecoveryPhraseDestinations(); };
  windows_ = new ShellWindows(std::move(windows), this);
  connect(windows_, &ShellWindows::tryAgainRequested, this, [this] { runtimeStart_->start(); });
  settingsWindow_ = new ShellSettingsWindow(
      {settingsModel_, snippetLibrary_, hotkeys_.get(), windows_, dependencies_.showsWindows,
       [this] { return terminated_ ? nullptr : runtimeStart_->runtime(); }, onWorker, dependencies_.diagnostics},
      this);
  ShellRuntimeStart::Dependencies start;
  start.startRuntime = dependencies_.startRuntime;
  start.startFailureMessage = dependencies_.startFailureMessage;
  start.isDamagedHistory = dependencies_.isDamagedHistory;
  start.setDamagedHistoryAside = dependencies_.setDamagedHistoryAside;
  start.settings = [this] { return settingsModel_->snapshot(); };
  start.onWorker = onWorker;
  start.diagnostics = dependencies_.diagnostics;
  start.windows = windows_;
  start.showsWindows = dependencies_.showsWindows;
  start.started = [this](std::shared_ptr<ShellRuntime> runtime) { runtimeDidStart(std::move(runtime)); };
  runtimeStart_ = new ShellRuntimeStart(std::move(start), this);
  connect(windows_, &ShellWindows::startNewHistoryRequested, runtimeStart_, &ShellRuntimeStart::startNewHistory);
  ShellCycleDisplay::Dependencies cycle;
  if (dependencies_.showsWindows) {
    cycle.engine = [windows = QPointer<ShellWindows>(windows_)] { return windows ? &windows->engine() : nullptr; };
  }
  cycle.runtime = [this] { return terminated_ ? nullptr : runtimeStart_->runtime(); };
  cycle.general = [this] { return settingsModel_->snapshot().general; };
  cycle.diagnostics = dependencies_.diagnostics;
  cycleDisplay_ = new ShellCycleDisplay(std::move(cycle), this);
  ShellSearchPanel::Dependencies panel;
  panel.snippetLibrary = snippetLibrary_;
  panel.pasteboard = dependencies_.pasteboard;
  // The engine too waits for the first show: it is a few MiB kept for nothing
  // while the panel is never opened.
  if (dependencies_.showsWindows) {
    panel.engine = [windows = QPointer<ShellWindows>(windows_)] { return windows ? &windows->engine() : nullptr; };
  }
  panel.defaults = dependencies_.defaults;
  panel.diagnostics = dependencies_.diagnostics;
  panel.placement = [this] { return settingsModel_->snapshot().general.windowPlacement; };
  panel.snippetPayload =
      [library = snippetLibrary_,
       snippets = SnippetPayloadProvider([pasteboard = dependencies_.pasteboard]() -> std::optional<std::string> {
         if (!pasteboard) return std::nullopt;
         const auto contents = pasteboard->contents();
         return contents ? contents->stringForType(type_identifier::utf8PlainText) : std::nullopt;
       })](const Uuid& uuid) { return snippets.payload(uuid, *library); };
  searchPanel_ = new ShellSearchPanel(std::move(panel), this);
  // A choice from the panel or the tray's menu, confirmed as the settings ask.
  const auto choose = [this,
                       confirmation = std::make_shared<ShellChoiceConfirmation>(ShellChoiceConfirmation::Dependencies{
                           [this] { return settingsModel_->snapshot().general.confirmation; },
                           [this] { return tray_->flashIcon(); }, cycleDisplay_})](const Clip& entry) {
    if (!terminated_) confirmation->confirm(entry);
  };
  connect(searchPanel_, &ShellSearchPanel::entryChosen, this, choose);
  connect(searchPanel_, &ShellSearchPanel::settingsRequested, this, [this] { settingsWindow_->show(); });
  ShellSettingsApplication::Dependencies application;
  application.settings = settingsModel_;
  application.applyAtOnce = [this] {
    cloudLinking_->promptForCloudRecoveryIfNeeded();
    settingsModel_->autostart()->reconcile(settingsModel_->snapshot().general.launchAtLogin);
    searchPanel_->setPresentation(searchPresentation(settingsModel_->snapshot()));
    tray_->apply(settingsModel_->snapshot().general);
    applyTheme(settingsModel_->snapshot().general.theme);
  };
  application.runtime = [this] { return runtimeStart_->runtime(); };
  application.applySync = [this](ShellRuntime& runtime, const SettingsSnapshot& snapshot) {
    sync_->update(runtime, snapshot);
  };
  application.rebuildSync = [this](SettingsActionCompletion done) { sync_->rebuild(std::move(done)); };
  application.onWorker = onWorker;
  application.diagnostics = dependencies_.diagnostics;
  settingsApplication_ = new ShellSettingsApplication(std::move(application), this);
  sync_ = makeSync(*this, dependencies_);
  cloudLinking_ = makeCloudLinking(*this, dependencies_, onWorker);
  automation_ = makeAutomation(*this, dependencies_);
  ShellOnboarding::Dependencies onboarding;
  onboarding.options.practiceWait = dependencies_.shortcutPracticeWait;
  onboarding.options.clipboardClearDelay = dependencies_.recoveryPhraseClearDelay;
  onboarding.options.openApplication = dependencies_.openApplication;
  onboarding.shell.lifetime = this;
  onboarding.shell.keyManager = dependencies_.keyManager;
  onboarding.shell.diagnostics = dependencies_.diagnostics;
  onboarding.shell.pasteboard = dependencies_.pasteboard;
  onboarding.shell.defaults = dependencies_.defaults;
  onboarding.shell.settings = settingsModel_;
  onboarding.shell.sync = sync_.get();
  onboarding.shell.syncServerURL = dependencies_.syncServerURL;
  onboarding.shell.connectSyncServer = dependencies_.connectSyncServer;
  onboarding.shell.runtime = [this] { return runtimeStart_->runtime(); };
  onboarding.shell.onWorker = onWorker;
  onboarding.shell.startRuntime = [this] { runtimeStart_->start(); };
  onboarding.shell.applySettings = [this] { settingsApplication_->apply(); };
  onboarding.shell.onNextSearchToggle = [this](QObject* context, std::function<void()> pressed) {
    connect(searchPanel_, &ShellSearchPanel::toggleRequested, context, std::move(pressed), Qt::SingleShotConnection);
  };
  onboarding.windows = windows_;
  onboarding.showsWindows = dependencies_.showsWindows;
  onboarding_ = new ShellOnboarding(std::move(onboarding), this);
  incognito_ = new ShellIncognito({[this] { return automation_->integrationService(); }, dependencies_.diagnostics,
                                   [this](bool incognito) { automation_->announceIncognitoChange(incognito); }},
                                  this);
  settingsModel_->setOnConnectCloudTabrel([self] {
    if (self) self->cloudLinking_->showCloudRecoveryWindow();
  });
  SettingsCapabilities capabilities;
  capabilities.rebuildSync = [self](SettingsActionCompletion done) {
    if (!self) {
      done(std::make_exception_ptr(PellaryApplicationError(PellaryApplicationErrorCode::syncUnavailable)));
      return;
    }
    self->sync_->rebuild(std::move(done));
  };
  settingsModel_->installCapabilities(std::move(capabilities));
  recentEntries_ = new ShellRecentEntries(dependencies_.diagnostics, this);
  connect(recentEntries_, &ShellRecentEntries::changed, this, [this] {
    searchPanel_->showRecentEntries(recentEntries_->clips());
    sync_->enqueueChanges();
    settingsWindow_->historyChanged();
  });
  tray_ = makeTray(*this, dependencies_, choose);
}

PellaryAppDelegate::~PellaryAppDelegate() {
  hotkeys_->stopReading();
  delete searchPanel_;  // before the engine its window uses
  searchPanel_ = nullptr;
  delete cycleDisplay_;
  cycleDisplay_ = nullptr;
  // The windows before the models their bindings read: children go in the
  // order they were made, and a model made first would leave the bindings
  // reading null.
  delete windows_;
  windows_ = nullptr;
  settingsApplication_->stop();
  recentEntries_->stop();
  incognito_->stop();
  sync_->terminate();           // ends a pass under way, so the worker is not held by it
  cloudLinking_->stopWorker();  // waits for a look under way
  worker_.reset();              // waits for a task under way
  delete runtimeStart_;         // its capture diagnostics end before the runtime goes
  runtimeStart_ = nullptr;
  dependencies_.diagnostics->setFlushRequest({});
  dependencies_.diagnostics->flush();
}

// ---- launch and termination

void PellaryAppDelegate::launch() {
  searchPanel_->build();
  cloudLinking_->startCloudDiscovery();
  hotkeys_->start(settingsModel_->snapshot().shortcuts);
  tray_->start(settingsModel_->snapshot().general, incognito_->isIncognito());
  settingsApplication_->observe();
  settingsApplication_->apply();
  reportSettingsProblem(*settingsModel_, *dependencies_.diagnostics, [this] { settingsWindow_->show(); });
  if (settingsModel_->snapshot().hasCompletedOnboarding) {
    runtimeStart_->start();
  } else {
    onboarding_->show();
  }
}

void PellaryAppDelegate::quit() {
  if (terminated_) return;
  terminated_ = true;
  runtimeStart_->stop();
  searchPanel_->stop();
  settingsApplication_->stop();
  recentEntries_->stop();
  hotkeys_->stopReading();
  incognito_->stop();
  hotkeys_->unregisterAll();
  cloudLinking_->stop();
  automation_->stop();
  sync_->terminate();
  if (const std::shared_ptr<ShellRuntime>& runtime = runtimeStart_->runtime()) {
    // Pending captures get a bounded wait; the process ends after it either way.
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> done = stopped->get_future();
    std::thread([runtime, stopped, diagnostics = dependencies_.diagnostics] {
      try {
        runtime->stop();
      } catch (...) {
        diagnostics->report("capture", std::current_exception());
      }
      stopped->set_value();
    }).detach();
    if (done.wait_for(dependencies_.stopWait) != std::future_status::ready) {
      dependencies_.diagnostics->report("capture", "timeout",
                                        "captures still being saved were given up when Pellary quit");
    }
  }
  dependencies_.diagnostics->flush();
}

// ---- runtime start

void PellaryAppDelegate::runtimeDidStart(std::shared_ptr<ShellRuntime> runtime) {
  if (terminated_) {
    // Quitting came first: the runtime never becomes the application's.
    worker_->async([runtime] { runtime->stop(); });
    return;
  }
  runtimeStart_->adopt(runtime);
  settingsApplication_->installRuntimeCapabilities(runtime);
  std::shared_ptr<PellaryIntegrationServicing> integrationService = runtime->makeIntegrationService(snippetLibrary_);
  PellaryIntentDependencyStore::shared().configure(integrationService);
  automation_->runtimeStarted(std::move(integrationService));
  incognito_->observe();
  searchPanel_->connectRuntime(*runtime);
  recentEntries_->observe(*runtime);
  runtimeStart_->running();
  if (dependencies_.statusOutput)
    *dependencies_.statusOutput << "Pellary is keeping the clipboard history." << std::endl;
  settingsApplication_->apply();
}

}  // namespace pellary::app
