// app/shell/launch: the application around the capture runtime.
// PellaryAppDelegate is the composition root: it builds the shell's parts
// in the order each needs the one before (the settings model, the windows,
// the runtime's start, sync, the settings application, the cloud linking,
// the search panel, the onboarding, the hotkeys, the settings window, the
// recent entries, the tray, the automation and incognito), launches in a
// fixed order, wires a started runtime into every part, and stops what runs
// when the program quits. Beside it: the composition the program builds it
// in (shell_composition.h), the runtime's start, which holds the started
// runtime (shell_runtime_start.h), incognito, the recent entries, the
// command line, the termination signals, the hotkey table, and the
// onboarding and its capabilities.
// The other folders of app/shell hold what it uses and never include this
// one: foundation/ (the runtime as the shell sees it, the diagnostics
// channel, the shell's errors), settings/ (the settings application and the
// values derived from the settings), tray/ (the tray presence and the
// updater), windows/ (shell_windows.h, the search panel, the cycle display,
// a choice's confirmation and the settings window), sync/ and automation/
// (the buses, the URL intake, the single-instance claim).
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/runtime/dispatch_queue.h"
#include "app/runtime/pasteboard.h"
#include "app/shell/automation/shell_automation.h"
#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "app/shell/launch/shell_hotkey_handling.h"
#include "app/shell/launch/shell_hotkeys.h"
#include "app/shell/launch/shell_incognito.h"
#include "app/shell/launch/shell_onboarding.h"
#include "app/shell/launch/shell_recent_entries.h"
#include "app/shell/launch/shell_runtime_start.h"
#include "app/shell/settings/shell_settings.h"
#include "app/shell/settings/shell_settings_application.h"
#include "app/shell/sync/cloud_tabrel_linking.h"
#include "app/shell/sync/shell_sync.h"
#include "app/shell/tray/shell_tray.h"
#include "app/shell/windows/cloud_tabrel_recovery_window.h"
#include "app/shell/windows/shell_choice_confirmation.h"
#include "app/shell/windows/shell_cycle_display.h"
#include "app/shell/windows/shell_search_panel.h"
#include "app/shell/windows/shell_settings_window.h"
#include "app/shell/windows/shell_windows.h"
#include "app/shell/windows/tabrel_search_panel_controller.h"
#include "core/automation/hotkey_center.h"
#include "core/clip/clip.h"
#include "core/clip/privacy_model.h"
#include "core/foundation/cancellation.h"
#include "core/foundation/defaults_store.h"
#include "core/settings/settings_capabilities.h"
#include "core/settings/settings_snapshot.h"
#include "core/settings/settings_store.h"
#include "core/snippets/snippet_library.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "core/sync/cloud_record.h"
#include "core/sync/cloud_tabrel_discovery.h"

class QTimer;

namespace pellary::ui {
class SettingsViewModel;
class TabrelSearchViewModel;
}  // namespace pellary::ui

namespace pellary::app {

// What the delegate is built over.
struct PellaryAppDelegateDependencies {
  std::shared_ptr<DefaultsStore> defaults;
  // The settings document's storage; the defaults' "pellary.settings.v1" when absent.
  std::shared_ptr<SettingsPersisting> settingsPersistence;
  std::shared_ptr<TabrelKeyManager> keyManager;
  // Builds the runtime over the settings and starts capturing, with the
  // privacy rules, default expiry and capture policy in place before the
  // monitor runs. Blocks (keyring, database): it runs on the shell's worker.
  // Throws what the start throws.
  std::function<std::shared_ptr<ShellRuntime>(const SettingsSnapshot&)> startRuntime;
  // What a failed start tells the user; runtimeStartFailureMessage when absent.
  std::function<std::string(std::exception_ptr)> startFailureMessage;
  // Whether a failed start found the history damaged; isDamagedHistoryFailure when absent.
  std::function<bool(std::exception_ptr)> isDamagedHistory;
  // Sets the damaged history aside (blocking, on the worker); throws what
  // stops it. TabrelRuntime::setDamagedHistoryAside over the user's data
  // folder when absent.
  std::function<void()> setDamagedHistoryAside;
  // Null: no global hotkeys (tests).
  std::shared_ptr<HotkeyRegistering> hotkeyCenter;
  // Which way the hotkeys come, and under the portal its client (whose
  // answers name the keys).
  HotkeyPath hotkeyPath = HotkeyPath::x11;
  std::shared_ptr<PortalHotkeyClient> portalHotkeys;
  // The X time of the last hotkey press (0 before any), which the search
  // panel hands the window manager; absent without X11.
  std::function<std::uint32_t()> lastHotkeyPressTime;
  // The desktop clipboard: the search panel writes to it before the runtime
  // runs, and snippets read it. Null: the panel writes nothing (tests).
  std::shared_ptr<Pasteboard> pasteboard;
  std::shared_ptr<ShellDiagnostics> diagnostics;
  // Where "Pellary is keeping the clipboard history." goes once the runtime
  // runs; nowhere when null.
  std::ostream* statusOutput = nullptr;
  // Whether windows are made (false for tests without a display).
  bool showsWindows = true;
  // How long quitting waits for the captures handed over.
  std::chrono::milliseconds stopWait{2'000};
  // How long the onboarding's shortcut practice listens.
  std::chrono::milliseconds shortcutPracticeWait{15'000};
  // How long a copied recovery phrase stays on the clipboard.
  std::chrono::milliseconds recoveryPhraseClearDelay{60'000};
  // Opens a password manager by desktop-entry id, off the GUI thread;
  // openDesktopApplication when absent.
  std::function<bool(const std::string& desktopEntryId)> openApplication;
  // The sync server's address for the settings; the document's own
  // `sync.serverURL` when absent.
  std::function<std::string(const SettingsSnapshot&)> syncServerURL;
  // Reaches the sync server at an address; connectToSyncServer when absent.
  SyncServerConnector connectSyncServer;
  TabrelSyncSession::Options syncSessionOptions;
  // Reads what is selected in any application (X11 PRIMARY); `done` on the
  // GUI thread. A PrimarySelectionReader when absent.
  std::function<void(std::function<void(const PasteboardContents&)> done)> readSelection;
  // Shows a desktop notice; the session bus's notification server when absent.
  std::function<void(const std::string& text)> notify;
  // How often the sync server is looked at for a tabrel of another computer.
  std::chrono::milliseconds cloudDiscoveryInterval{60'000};
};

// The application delegate. GUI thread only; blocking work runs on one
// serial worker and comes back by queued calls.
class PellaryAppDelegate : public QObject {
  Q_OBJECT

 public:
  explicit PellaryAppDelegate(PellaryAppDelegateDependencies dependencies, QObject* parent = nullptr);
  ~PellaryAppDelegate() override;

  // Launch, once the event loop runs: the search model, the session-long
  // tasks, settings observation and a first application, then the runtime
  // (onboarding completed) or the onboarding window.
  void launch();
  // Quit: cancels the shell's tasks, unregisters the hotkeys, stops sync and
  // the monitor, waiting at most `stopWait` (or `wait`) for pending captures.
  void quit();
  void quit(std::chrono::milliseconds wait);

  // ---- the parts, each reached through one accessor
  ui::SettingsViewModel* settingsModel() const { return settingsModel_; }
  const std::shared_ptr<StaticSnippetLibrary>& snippetLibrary() const { return snippetLibrary_; }
  // Starts the runtime, holds where its start stands and, once started, the runtime.
  ShellRuntimeStart& runtimeStart() const { return *runtimeStart_; }
  // Re-applies the settings and says when an application ran to its end.
  ShellSettingsApplication& settingsApplication() const { return *settingsApplication_; }
  // The windows the delegate shows and the controllers keep.
  ShellWindows& windows() const { return *windows_; }
  ShellSettingsWindow& settingsWindow() const { return *settingsWindow_; }
  ShellSearchPanel& searchPanel() const { return *searchPanel_; }
  // The cycle display, which answers the cycle hotkeys and confirms a choice.
  ShellCycleDisplay& cycleDisplay() const { return *cycleDisplay_; }
  // The bindings registered at launch and the presses they bring.
  ShellHotkeyHandling& hotkeys() const { return *hotkeys_; }
  ShellTray& tray() const { return *tray_; }
  ShellRecentEntries& recentEntries() const { return *recentEntries_; }
  ShellIncognito& incognito() const { return *incognito_; }
  ShellAutomation& automation() const { return *automation_; }
  ShellSync& sync() const { return *sync_; }
  CloudTabrelLinking& cloudLinking() const { return *cloudLinking_; }
  ShellOnboarding& onboarding() const { return *onboarding_; }

 private:
  void connectParts();
  void hotkeyPressed(HotkeyAction action, std::uint32_t time);
  // The panel's presentation from the settings, its hint naming the keys that open it.
  ui::TabrelSearchPresentation panelPresentation() const;
  void runtimeDidStart(std::shared_ptr<ShellRuntime> runtime);

  PellaryAppDelegateDependencies dependencies_;
  ui::SettingsViewModel* settingsModel_ = nullptr;
  std::shared_ptr<StaticSnippetLibrary> snippetLibrary_;

  ShellRuntimeStart* runtimeStart_ = nullptr;

  ShellSettingsApplication* settingsApplication_ = nullptr;
  bool terminated_ = false;

  ShellWindows* windows_ = nullptr;
  ShellSettingsWindow* settingsWindow_ = nullptr;
  ShellOnboarding* onboarding_ = nullptr;
  ShellHotkeyHandling* hotkeys_ = nullptr;
  ShellSearchPanel* searchPanel_ = nullptr;
  ShellCycleDisplay* cycleDisplay_ = nullptr;
  ShellRecentEntries* recentEntries_ = nullptr;
  ShellTray* tray_ = nullptr;
  ShellIncognito* incognito_ = nullptr;

  std::unique_ptr<ShellSync> sync_;

  ShellAutomation* automation_ = nullptr;
  CloudTabrelLinking* cloudLinking_ = nullptr;

  // Declared last: destroyed first, so no task outlives what it uses.
  std::unique_ptr<ThreadDispatchQueue> worker_;
};

}  // namespace pellary::app
