// The pellary program: checks that the session can carry it, makes sure it
// is the only Pellary of the session, and hands over to the application
// shell (app/shell/launch/shell_composition.h puts it together), which
// launches once the event loop runs. With a verb
// ("pellary show-menu", "pellary search abc") it asks the running instance
// instead and ends; pellary:// URLs and a verb that must act all the same
// ("pellary toggle-search") go to the running instance, or make this process
// the instance, which acts once it has launched.
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/runtime/clipboard_session.h"
#include "app/runtime/process_hardening.h"
#include "app/shell/automation/single_instance.h"
#include "app/shell/launch/pellary_command_line.h"
#include "app/shell/launch/shell_composition.h"
#include "app/shell/windows/quick_renderer.h"
#include "core/foundation/allocator.h"
#include "ui/foundation/display_format.h"

namespace {

bool hasValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// What the session lacks, asked before Qt or GLib touch it: Qt aborts without
// a display, and GLib (like libdbus) starts a stray bus through dbus-launch
// when no session bus is named.
// The probe connection stays open until Qt holds its own: an X server whose
// last client leaves resets, and refuses connections while it does.
// `needsX`: the windows are drawn through X11 (or Xwayland).
std::optional<std::string> missingSessionRequirement(
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>& probe, bool needsX) {
  if (needsX) {
    if (!hasValue("DISPLAY")) return "Pellary needs an X11 session: DISPLAY is not set.";
    probe.reset(xcb_connect(nullptr, nullptr));
    const bool reachable = xcb_connection_has_error(probe.get()) == 0;
    if (!reachable) {
      return std::string("Pellary needs an X11 session: the X server at DISPLAY=") + std::getenv("DISPLAY") +
             " cannot be reached.";
    }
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

// Whether Qt can draw on Wayland itself: its wayland platform is installed.
bool qtHasWaylandPlatform() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*")}, QDir::Files).isEmpty();
}

// Asks the running instance for a command with arguments; its exit status.
int runInstanceCommand(int argc, char** argv, const pellary::app::InstanceCall& call) {
  QCoreApplication application(argc, argv);
  return pellary::app::runInstanceCall(call, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pellary::app;
  // A command this process performs itself once it has launched.
  std::optional<InstanceCall> launchCall;
  // URLs to hand over once this process is the instance (or to the one that is).
  std::vector<std::string> launchURLs;
  const PellaryCommand command = parsePellaryCommand(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.kind) {
    case PellaryCommand::Kind::launch:
      break;
    case PellaryCommand::Kind::badUsage:
      std::cerr << command.problem << "\n" << commandUsage();
      return commandBadUsage;
    case PellaryCommand::Kind::help:
      std::cout << commandHelp();
      return commandSucceeded;
    case PellaryCommand::Kind::version:
      std::cout << versionText();
      return commandSucceeded;
    case PellaryCommand::Kind::call:
      // The single-instance claim below tells whether to ask or to act.
      if (command.launches) {
        launchCall = command.call;
        break;
      }
      return runInstanceCommand(argc, argv, command.call);
    case PellaryCommand::Kind::openURLs:
      launchURLs = command.urls;
      break;
  }
  pellary::keepWorkingListsInHeap();
  pellary::shareOneHeapAcrossThreads();
  // Before anything secret is in memory: copies and keys never go into a core dump.
  try {
    hardenProcessAgainstDumps();
  } catch (const std::exception& error) {
    std::cerr << "Pellary cannot start: " << error.what() << ".\n";
    return 1;
  }

  // Which clipboard the session offers decides how copies are recorded and
  // where the windows are drawn.
  const ClipboardSessionChoice session = chooseClipboardSession(currentClipboardSessionFacts(qtHasWaylandPlatform()));
  if (!session.path) {
    std::cerr << session.failure << "\n";
    return 1;
  }
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> displayProbe(nullptr, &xcb_disconnect);
  if (const std::optional<std::string> missing = missingSessionRequirement(displayProbe, session.qtPlatform == "xcb")) {
    std::cerr << *missing << "\n";
    return 1;
  }
  // The platform goes on Qt's command line, not into the environment that
  // programs started from here inherit; one the user chose stays theirs.
  std::vector<char*> qtArguments(argv, argv + argc);
  std::string platformOption = "-platform";
  std::string platform = session.qtPlatform;
  if (!hasValue("QT_QPA_PLATFORM")) {
    qtArguments.push_back(platformOption.data());
    qtArguments.push_back(platform.data());
  }
  int qtArgumentCount = static_cast<int>(qtArguments.size());
  qtArguments.push_back(nullptr);
  QApplication application(qtArgumentCount, qtArguments.data());
  displayProbe.reset();
  pellary::app::chooseQuickRenderer();
  QApplication::setApplicationName(QStringLiteral("Pellary"));
  // The interface is English only: its figures and dates are English too.
  QLocale::setDefault(pellary::ui::format::interfaceLocale(QLocale::system()));
  QApplication::setQuitOnLastWindowClosed(false);

  std::string failure;
  switch (claimSingleInstance(failure)) {
    case SingleInstanceClaim::claimed:
      break;
    case SingleInstanceClaim::alreadyRunning:
      if (!launchURLs.empty()) return forwardURLs(launchURLs, std::cerr);
      if (launchCall) return runInstanceCall(*launchCall, std::cout, std::cerr);
      // The instance that runs keeps the history: nothing is wrong.
      std::cerr << "Pellary is already running." << std::endl;
      return 0;
    case SingleInstanceClaim::failed:
      std::cerr << failure << "\n";
      return 1;
  }

  LaunchRequests requests;
  requests.urls = std::move(launchURLs);
  requests.toggleSearch = launchCall.has_value();
  std::unique_ptr<ShellComposition> composition =
      ShellComposition::compose(application, std::move(requests), std::cerr, session);
  if (!composition) return 1;
  return composition->run();
}
