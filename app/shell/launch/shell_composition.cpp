#include "app/shell/launch/shell_composition.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "app/runtime/portal/portal_hotkey_client.h"
#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/runtime/tabrel_runtime.h"
#include "app/runtime/wayland/wayland_clipboard_pasteboard.h"
#include "app/runtime/x11/clipboard_source_resolver.h"
#include "app/runtime/x11/x11_compositor_bridge.h"
#include "app/runtime/x11/x11_hotkey_client.h"
#include "app/shell/launch/exit_guard.h"
#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/launch/termination_signals.h"
#include "app/shell/launch/url_handler_entry.h"
#include "core/foundation/defaults_store.h"
#include "core/store/keys/tabrel_key_manager.h"

namespace pellary::app {

namespace {

constexpr std::chrono::seconds lossCheckInterval{1};

// Checks `lost` every second and, once it holds, ends the program with
// `status`, which run() explains.
void exitOnceLost(QObject* owner, std::function<bool()> lost, int status) {
  auto* timer = new QTimer(owner);
  QObject::connect(timer, &QTimer::timeout, owner, [timer, lost = std::move(lost), status] {
    if (!lost()) return;
    timer->stop();
    QCoreApplication::exit(status);
  });
  timer->start(lossCheckInterval);
}

// Without the session bus there is no keyring to keep keys in and no caller
// can reach the program.
void watchSessionBus(QObject* owner) {
  exitOnceLost(
      owner, [] { return !QDBusConnection::sessionBus().isConnected(); }, ShellComposition::sessionBusLostStatus);
}

// The windows may live on a display that outlasts the compositor whose
// clipboard is recorded: nothing would be recorded any more.
void watchCompositor(QObject* owner, std::shared_ptr<WaylandClipboardPasteboard> waylandClipboard) {
  exitOnceLost(
      owner, [waylandClipboard] { return waylandClipboard->compositorGone(); }, ShellComposition::compositorLostStatus);
}

constexpr const char* compositorLostNotice =
    "Pellary: the Wayland compositor went away, so copies are no longer kept. Start Pellary again in a desktop "
    "session.\n";
// How long a compositor that may have gone is given to answer, when a
// library ends the process.
constexpr std::chrono::milliseconds compositorAnswerWait{200};

// The desktop clipboard to record: the Wayland compositor's when the session
// is Wayland and it opens, null for X11; what the user should know is told.
std::shared_ptr<WaylandClipboardPasteboard> openWaylandClipboard(const ClipboardSessionChoice& session,
                                                                 std::ostream& output) {
  std::shared_ptr<WaylandClipboardPasteboard> waylandClipboard;
  if (session.path == ClipboardPath::wayland) {
    // Its windows are drawn through Xwayland, whose X11 programs' marks the
    // compositor does not hand on.
    std::shared_ptr<XwaylandClipboardMarks> marks = XwaylandClipboardMarks::open();
    WaylandClipboardPasteboard::Bridge bridge;
    if (marks) {
      bridge.marksOfNewCopy = [marks] { return marks->marksOfNewCopy(); };
      bridge.descriptor = marks->descriptor();
      bridge.copyGone = [marks] { return marks->takeCopyGone(); };
    }
    waylandClipboard = WaylandClipboardPasteboard::open({}, std::move(bridge));
    if (!waylandClipboard) {
      output << "Pellary: the Wayland compositor's clipboard could not be opened; copies made in other "
                "applications may not be seen.\n";
    }
  }
  if (waylandClipboard || session.path == ClipboardPath::x11ThroughXwayland) {
    if (!session.notice.empty()) output << session.notice << "\n";
  } else if (QApplication::platformName() != QLatin1String("xcb")) {
    output << "Pellary: this is not an X11 session; copies made in other applications may not be seen.\n";
  }
  return waylandClipboard;
}

// Builds the runtime over the settings and starts capturing, its notices
// going to the diagnostics.
std::function<std::shared_ptr<ShellRuntime>(const SettingsSnapshot&)> runtimeStarter(
    std::shared_ptr<TabrelKeyManager> keyManager, std::shared_ptr<Pasteboard> pasteboard, bool wayland,
    std::shared_ptr<ShellDiagnostics> diagnostics) {
  return [keyManager, pasteboard, wayland, diagnostics](const SettingsSnapshot& settings) {
    TabrelRuntimeEnvironment environment;
    environment.pasteboard = pasteboard;
    // Wayland tells no client which application copied: every source is unknown.
    if (wayland) {
      environment.sourceResolver =
          std::make_shared<const X11ClipboardSourceResolver>(nullptr, DesktopEntryIndex({}, ""));
    }
    environment.notice = [diagnostics](const std::string& notice) {
      diagnostics->report("history", "empty file", notice);
    };
    environment.clockBehind = [diagnostics](const std::string& line) {
      diagnostics->report("clock", "set back", line);
      diagnostics->flush();
    };
    environment.oversizeCopy = [diagnostics](const std::string& line) {
      diagnostics->report("capture", "too large", line);
      diagnostics->flush();  // one line per copy, not one a minute
    };
    std::shared_ptr<TabrelRuntime> runtime = TabrelRuntime::make(keyManager, settings, environment);
    runtime->start(settings);
    return std::make_shared<TabrelShellRuntime>(std::move(runtime));
  };
}

// Where the desktop gives programs no global shortcuts: every registration
// is refused as without an X11 session.
class NoGlobalShortcutsClient final : public HotkeySystemClient {
 public:
  HotkeyToken registerCombination(const HotkeyCombination&, HotkeyAction, Handler) override {
    throw HotkeySystemError::registrationFailed(HotkeySystemError::noSessionStatus);
  }
  void unregister(HotkeyToken) override {}
  bool isAvailable(const HotkeyCombination&) override { return false; }
};

// The hotkeys the session gives: X11 grabs in an X11 session; in a Wayland
// one the desktop portal's shortcuts, or none (X11 grabs through Xwayland
// would hear a key only while one of its windows has the focus).
void chooseHotkeys(PellaryAppDelegateDependencies& dependencies, bool waylandSession) {
  const bool portal = waylandSession && PortalHotkeyClient::offeredBy(QDBusConnection::sessionBus());
  dependencies.hotkeyPath = chooseHotkeyPath(waylandSession, portal);
  switch (dependencies.hotkeyPath) {
    case HotkeyPath::x11: {
      auto client = std::make_shared<X11HotkeyClient>();
      dependencies.hotkeyCenter = std::make_shared<HotkeyCenter>(client);
      dependencies.lastHotkeyPressTime = [client] { return client->lastPressTime(); };
      return;
    }
    case HotkeyPath::portal:
      dependencies.portalHotkeys = std::make_shared<PortalHotkeyClient>();
      dependencies.hotkeyCenter = std::make_shared<HotkeyCenter>(dependencies.portalHotkeys);
      return;
    case HotkeyPath::none:
      dependencies.hotkeyCenter = std::make_shared<HotkeyCenter>(std::make_shared<NoGlobalShortcutsClient>());
      return;
  }
}

// What the program's delegate is built over: the system's keyring, the
// session's hotkeys and the desktop clipboard.
PellaryAppDelegateDependencies programDependencies(std::shared_ptr<DefaultsStore> defaults,
                                                   std::shared_ptr<Pasteboard> pasteboard,
                                                   const std::shared_ptr<WaylandClipboardPasteboard>& waylandClipboard,
                                                   bool waylandSession, std::ostream& output) {
  PellaryAppDelegateDependencies dependencies;
  dependencies.defaults = std::move(defaults);
  dependencies.keyManager = TabrelKeyManager::makeForSystem();
  dependencies.diagnostics = std::make_shared<ShellDiagnostics>(output);
  dependencies.startRuntime = runtimeStarter(dependencies.keyManager, pasteboard, static_cast<bool>(waylandClipboard),
                                             dependencies.diagnostics);
  chooseHotkeys(dependencies, waylandSession);
  dependencies.pasteboard = std::move(pasteboard);
  dependencies.statusOutput = &output;
  if (waylandClipboard) {
    // The primary selection through the same protocol; `done` on the GUI thread.
    dependencies.readSelection = [waylandClipboard](std::function<void(const PasteboardContents&)> done) {
      waylandClipboard->readPrimarySelection([done = std::move(done)](PasteboardContents contents) mutable {
        QMetaObject::invokeMethod(
            qApp, [done = std::move(done), contents = std::move(contents)] { done(contents); }, Qt::QueuedConnection);
      });
    };
  }
  return dependencies;
}

}  // namespace

ShellComposition::ShellComposition(std::ostream& output) : output_(output) {}

ShellComposition::~ShellComposition() = default;

std::unique_ptr<ShellComposition> ShellComposition::compose(QApplication& application, LaunchRequests requests,
                                                            std::ostream& output,
                                                            const ClipboardSessionChoice& session) {
  std::unique_ptr<ShellComposition> composition(new ShellComposition(output));
  composition->terminationSignals_ = std::make_unique<TerminationSignals>();
  if (!composition->terminationSignals_->install()) {
    output << "Pellary cannot start: the termination signals could not be handled.\n";
    return nullptr;
  }
  std::shared_ptr<WaylandClipboardPasteboard> waylandClipboard = openWaylandClipboard(session, output);
  try {
    composition->defaults_ = DefaultsStore::standard();
    // The one instance runs here: a temporary file now is one a write never finished.
    composition->defaults_->removeStaleTemporaryFiles();
  } catch (const std::exception& error) {
    output << "Pellary cannot read its settings file: " << error.what() << "\n";
    return nullptr;
  }
  std::shared_ptr<Pasteboard> pasteboard = waylandClipboard;
  if (!pasteboard) pasteboard = std::make_shared<QtClipboardPasteboard>();
  // Qt's text fields ask the owner of Qt's own clipboard for its types at
  // every change, on the GUI thread, where an owner that hangs (or a source
  // bridged to it) holds everything for five seconds. The Wayland clipboard
  // is read apart: Qt's notices are not needed.
  if (waylandClipboard) QGuiApplication::clipboard()->blockSignals(true);
  composition->pasteboard_ = pasteboard;
  composition->waylandClipboard_ = waylandClipboard;
  composition->waylandSession_ =
      session.path == ClipboardPath::wayland || session.path == ClipboardPath::x11ThroughXwayland;
  composition->requests_ = std::move(requests);
  composition->delegate_ = std::make_unique<PellaryAppDelegate>(
      programDependencies(composition->defaults_, pasteboard, waylandClipboard,
                          session.path && *session.path != ClipboardPath::x11, output));
  composition->launch(application);
  return composition;
}

void ShellComposition::launch(QApplication& application) {
  PellaryAppDelegate* delegate = delegate_.get();
  delegate->automation().registerOnSessionBus(output_);
  std::string failure;
  if (forgetCheckoutUrlHandlerOfUser(failure) == UrlHandlerRepair::failed) output_ << "Pellary: " << failure << ".\n";
  failure.clear();
  if (forgetCheckoutCommandLinkOfUser(failure) == UrlHandlerRepair::failed) output_ << "Pellary: " << failure << ".\n";
  QObject::connect(&application, &QCoreApplication::aboutToQuit, delegate, [delegate] { delegate->quit(); });
  watchSessionBus(delegate);
  if (waylandClipboard_) watchCompositor(delegate, waylandClipboard_);
  QTimer::singleShot(0, delegate, [delegate, requests = &requests_] {
    delegate->launch();
    // After launching built the search panel, so a search URL or the
    // toggle-search verb finds it.
    if (!requests->urls.empty()) delegate->automation().handle(std::exchange(requests->urls, {}));
    if (requests->toggleSearch) delegate->searchPanel().requestToggle();
  });
}

int ShellComposition::run() {
  // A library that ends the process itself (Qt, when the X server goes at
  // the end of a session) ends it only after the workers stopped, soon: what
  // they use is torn down after that. Xwayland ends with its compositor.
  armExitGuard(
      [this] {
        delegate_->quit(foreignExitStopWait);
        if (waylandSession_ && !WaylandClipboardPasteboard::compositorAnswers(compositorAnswerWait)) {
          output_ << compositorLostNotice;
        }
        output_ << "Pellary stopped.\n";
        output_.flush();
      },
      1);
  int status = QApplication::exec();
  disarmExitGuard();
  // Whatever ended the loop, a lost bus is a failure to be named rather than
  // a quiet stop taken for an ordinary quit.
  const bool busLost = !QDBusConnection::sessionBus().isConnected();
  const bool compositorLost = waylandClipboard_ && waylandClipboard_->compositorGone();
  delegate_.reset();  // closes the store once the runtime is let go
  waylandClipboard_.reset();
  pasteboard_.reset();
  if (busLost) {
    output_ << "Pellary: the D-Bus session bus went away, so Pellary cannot reach the keyring or be called by other "
               "programs, and copies are no longer kept. Start Pellary again in a desktop session.\n";
    status = sessionBusLostStatus;
  } else if (compositorLost) {
    output_ << compositorLostNotice;
    status = compositorLostStatus;
  }
  output_ << "Pellary stopped.\n";
  return status;
}

}  // namespace pellary::app
