// The running application put together: what the program builds once it is
// the only Pellary of the session and Qt runs, in the order it must happen.
#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/runtime/clipboard_session.h"

class QApplication;

namespace pellary {
class DefaultsStore;
}  // namespace pellary

namespace pellary::app {

class PellaryAppDelegate;
class Pasteboard;
class TerminationSignals;
class WaylandClipboardPasteboard;

// What the command line asks the new instance to do once it has launched.
struct LaunchRequests {
  // pellary:// URLs, handed to the automation after launching.
  std::vector<std::string> urls;
  // `pellary toggle-search` started this process.
  bool toggleSearch = false;
};

class ShellComposition {
 public:
  // The exit status when the session bus went away while running.
  static constexpr int sessionBusLostStatus = 1;
  // The exit status when the Wayland compositor went away while running.
  static constexpr int compositorLostStatus = 1;
  // How long copies still being saved are waited for when a library ends
  // the process: its end comes within a second.
  static constexpr std::chrono::milliseconds foreignExitStopWait{300};

  // Installs the termination signals, reads the settings file, builds the
  // delegate over the runtime, the desktop clipboard and the hotkeys,
  // registers the bus objects and schedules the launch. Null, with the reason
  // written to `output`, when the application cannot start. `session` says
  // which clipboard to record (and what to tell about it, once).
  static std::unique_ptr<ShellComposition> compose(QApplication& application, LaunchRequests requests,
                                                   std::ostream& output,
                                                   const ClipboardSessionChoice& session = {ClipboardPath::x11, "xcb",
                                                                                            "", ""});
  ~ShellComposition();

  ShellComposition(const ShellComposition&) = delete;
  ShellComposition& operator=(const ShellComposition&) = delete;

  // Runs the event loop, then lets the delegate go (which closes the store)
  // and the clipboard; the loop's exit status.
  int run();

 private:
  explicit ShellComposition(std::ostream& output);
  // Registers the bus objects, follows quitting and the session bus, and
  // schedules the launch and what the command line asked for.
  void launch(QApplication& application);

  std::ostream& output_;
  std::unique_ptr<TerminationSignals> terminationSignals_;
  std::shared_ptr<DefaultsStore> defaults_;
  std::shared_ptr<Pasteboard> pasteboard_;
  // The compositor's clipboard when it is the one recorded.
  std::shared_ptr<WaylandClipboardPasteboard> waylandClipboard_;
  // The session is Wayland's, whichever clipboard is recorded.
  bool waylandSession_ = false;
  LaunchRequests requests_;
  std::unique_ptr<PellaryAppDelegate> delegate_;
};

}  // namespace pellary::app
