// The global hotkeys while the application runs: registration from the
// settings' shortcut rows, the reader of their presses, and the release at
// the end. Presses come as a signal, so that whatever answers them may be
// made after the hotkeys.
#pragma once

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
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
  // Lets go of every hotkey; a failure goes to the diagnostics.
  void unregisterAll();

  const std::shared_ptr<HotkeyRegistering>& center() const { return dependencies_.center; }
  // The bindings registered at start, in order, whether they hold or not.
  const std::vector<ShellHotkeyBinding>& bindings() const { return bindings_; }
  // The registrations that hold.
  const std::vector<HotkeyRegistration>& bound() const { return bound_; }

 Q_SIGNALS:
  // One press, on the GUI thread; `time` is its X time, 0 when unknown.
  void pressed(HotkeyAction action, std::uint32_t time);

 private:
  Dependencies dependencies_;
  // Subscribed before registering, so that no press is missed.
  std::shared_ptr<HotkeyActionStream> stream_;
  std::thread reader_;
  std::vector<ShellHotkeyBinding> bindings_;
  std::vector<HotkeyRegistration> bound_;
};

}  // namespace pellary::app
