// The pellary program. Until the application shell exists it runs the
// capture runtime with the default settings over the desktop clipboard,
// reports failed captures on standard error and stops cleanly on SIGINT or
// SIGTERM.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime/capture_diagnostics.h"
#include "app/runtime/data_folder_lock.h"
#include "app/runtime/process_hardening.h"
#include "app/runtime/qt_clipboard_pasteboard.h"
#include "app/runtime/tabrel_runtime.h"
#include "core/store/keys/tabrel_key_manager.h"
#include "ui/settings-model/settings_snapshot.h"

namespace {

int signalSockets[2] = {-1, -1};

// Only async-signal-safe work here: the event loop picks the byte up.
void onTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(signalSockets[0], &byte, 1);
}

bool installTerminationHandlers(QGuiApplication& application) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) return false;
  auto* notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, &application);
  QObject::connect(notifier, &QSocketNotifier::activated, &application, [notifier] {
    notifier->setEnabled(false);
    char byte = 0;
    [[maybe_unused]] const auto read = ::read(signalSockets[1], &byte, 1);
    QGuiApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool hasValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// What the session lacks, asked before Qt or GLib touch it: Qt aborts without
// a display, and GLib (like libdbus) starts a stray bus through dbus-launch
// when no session bus is named.
// The probe connection stays open until Qt holds its own: an X server whose
// last client leaves resets, and refuses connections while it does.
std::optional<std::string> missingSessionRequirement(
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>& probe) {
  if (!hasValue("DISPLAY")) return "Pellary needs an X11 session: DISPLAY is not set.";
  probe.reset(xcb_connect(nullptr, nullptr));
  const bool reachable = xcb_connection_has_error(probe.get()) == 0;
  if (!reachable) {
    return std::string("Pellary needs an X11 session: the X server at DISPLAY=") + std::getenv("DISPLAY") +
           " cannot be reached.";
  }
  if (hasValue("DBUS_SESSION_BUS_ADDRESS")) return std::nullopt;
  // The user bus socket is what GLib and libdbus use next, before autolaunch.
  if (hasValue("XDG_RUNTIME_DIR")) {
    const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
    struct stat status {};
    if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid()) {
      return std::nullopt;
    }
  }
  return "Pellary needs a D-Bus session bus for the Secret Service: DBUS_SESSION_BUS_ADDRESS is not set.";
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything secret is in memory: copies and keys never go into a core dump.
  try {
    pellary::app::hardenProcessAgainstDumps();
  } catch (const std::exception& error) {
    std::cerr << "Pellary cannot start: " << error.what() << ".\n";
    return 1;
  }

  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> displayProbe(nullptr, &xcb_disconnect);
  if (const std::optional<std::string> missing = missingSessionRequirement(displayProbe)) {
    std::cerr << *missing << "\n";
    return 1;
  }
  QGuiApplication application(argc, argv);
  displayProbe.reset();
  QGuiApplication::setApplicationName(QStringLiteral("Pellary"));
  QGuiApplication::setQuitOnLastWindowClosed(false);

  if (!installTerminationHandlers(application)) {
    std::cerr << "Pellary cannot start: the termination signals could not be handled.\n";
    return 1;
  }
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::cerr << "Pellary: this is not an X11 session; copies made in other applications may not be seen.\n";
  }

  const pellary::ui::SettingsSnapshot settings = pellary::ui::SettingsSnapshot::defaultSnapshot();
  auto pasteboard = std::make_shared<pellary::app::QtClipboardPasteboard>();
  std::shared_ptr<pellary::app::TabrelRuntime> runtime;
  try {
    pellary::app::TabrelRuntimeEnvironment environment;
    environment.pasteboard = pasteboard;
    runtime = pellary::app::TabrelRuntime::make(pellary::TabrelKeyManager::makeForSystem(), settings, environment);
  } catch (const pellary::app::AlreadyRunningError& error) {
    // The instance that runs keeps the history: nothing is wrong.
    std::cerr << error.what() << "\n";
    return 0;
  } catch (...) {
    std::cerr << pellary::app::runtimeStartFailureMessage(std::current_exception()) << "\n";
    return 1;
  }

  pellary::app::CaptureDiagnosticsLog diagnosticsLog(std::cerr);
  const pellary::Subscription diagnostics =
      runtime->observeCaptureDiagnostics([&diagnosticsLog, &application](const pellary::app::CaptureDiagnostic& d) {
        diagnosticsLog.report(d);
        if (d.reason == pellary::app::CaptureFailureReason::storeDeleted) {
          QMetaObject::invokeMethod(
              &application, [] { QGuiApplication::exit(1); }, Qt::QueuedConnection);
        }
      });
  try {
    runtime->start(settings);
  } catch (...) {
    std::cerr << pellary::app::runtimeStartFailureMessage(std::current_exception()) << "\n";
    return 1;
  }
  std::cerr << "Pellary is keeping the clipboard history. Press Ctrl+C to stop.\n";

  const int status = QGuiApplication::exec();

  runtime->stop();
  runtime.reset();  // closes the store
  pasteboard.reset();
  std::cerr << "Pellary stopped.\n";
  return status;
}
