// The global hotkeys while the application runs: registration from the
// settings' shortcut rows, the reader of their presses, and the release at
// the end. Presses come as a signal, so that whatever answers them may be
// made after the hotkeys.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/launch/shell_hotkeys.h"
#include "core/automation/hotkey_center.h"
#include "core/settings/settings_snapshot.h"

namespace pellary::app {

class ShellHotkeyHandling : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    // Null: no global hotkeys (tests).
    std::shared_ptr<HotkeyRegistering> center;
    // The X time of the last press (0 before any); absent without X11.
    std::function<std::uint32_t()> lastPressTime;
    std::shared_ptr<ShellDiagnostics> diagnostics;
    // Which way the hotkeys come; with `portal`, the client whose answers
    // name the keys.
    HotkeyPath path = HotkeyPath::x11;
    std::shared_ptr<PortalHotkeyClient> portal;
    // Where the path's lines go, each said once; nowhere when null.
    std::ostream* output = nullptr;
  };

  ShellHotkeyHandling(Dependencies dependencies, QObject* parent);
  ~ShellHotkeyHandling() override;

  ShellHotkeyHandling(const ShellHotkeyHandling&) = delete;
  ShellHotkeyHandling& operator=(const ShellHotkeyHandling&) = delete;

  // Registers the four global hotkeys from the shortcut rows, each on its own
  // (a taken one goes to the diagnostics and stops none of the others), and
  // reads their presses. Once only.
  void start(const std::vector<ShortcutSetting>& shortcuts);
  // Ends the reader of the presses.
  void stopReading();
  // Lets go of every hotkey (and the portal's session); a failure goes to
  // the diagnostics.
  void unregisterAll();

  HotkeyPath path() const { return dependencies_.path; }
  // The keys that run the action now, as a person reads them: the X11
  // binding's, or the trigger the desktop says it assigned; nothing when no
  // key does (or none is known to).
  std::optional<std::string> workingKeys(HotkeyAction action) const;
  // The search panel's own hint: the stored shortcut while it holds (as
  // stored, in glyphs), the desktop's description of its trigger, or empty
  // when no key opens the panel. Without a hotkey centre (tests) the stored
  // shortcut as it is.
  QString searchShortcutHint(const std::string& storedShortcut) const;
  // What the Shortcuts page shows under each row (by row id) for what the
  // desktop says; empty under X11, whose registrations speak for themselves.
  std::map<std::string, std::string> rowMessages() const;
  // Calls `done` once the keys are known: at once, or under the portal once
  // it has answered (or `limit` passed), while `context` lives.
  void whenKeysKnown(QObject* context, std::function<void()> done,
                     std::chrono::milliseconds limit = std::chrono::seconds(5));

  const std::shared_ptr<HotkeyRegistering>& center() const { return dependencies_.center; }
  // The bindings registered at start, in order, whether they hold or not.
  const std::vector<ShellHotkeyBinding>& bindings() const { return bindings_; }
  // The registrations that hold.
  const std::vector<HotkeyRegistration>& bound() const { return bound_; }

 Q_SIGNALS:
  // One press, on the GUI thread; `time` is its X time, 0 when unknown.
  void pressed(HotkeyAction action, std::uint32_t time);
  // The keys that run the actions changed (the desktop answered).
  void keysChanged();

 private:
  Dependencies dependencies_;
  // Subscribed before registering, so that no press is missed.
  std::shared_ptr<HotkeyActionStream> stream_;
  std::thread reader_;
  std::vector<ShellHotkeyBinding> bindings_;
  std::vector<HotkeyRegistration> bound_;
  // The last line said for the portal's answer.
  std::string saidLine_;

  void portalAnswered();
  void say(const std::string& line);
};

}  // namespace pellary::app
