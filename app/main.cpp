// The pellary program. Until the application shell exists it runs the
// capture runtime with the default settings over the desktop clipboard and
// stops cleanly on SIGINT or SIGTERM.
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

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

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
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
