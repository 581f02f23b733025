// The clipboard's cycle: each press of a cycle hotkey puts the next older or
// newer entry on the clipboard, and the cycle display shows where it stands
// ("2 of 3"), or "Copied" when an entry was chosen, with a line of the
// entry's content when the user turned that on.
#pragma once

#include <QObject>
#include <QQuickWindow>
#include <QString>
#include <functional>
#include <memory>

#include "app/shell/foundation/shell_diagnostics.h"
#include "app/shell/foundation/shell_runtime.h"
#include "app/shell/windows/clipboard_cycle_controller.h"
#include "app/shell/windows/clipboard_cycle_hud_controller.h"
#include "core/clip/clip.h"
#include "core/settings/settings_snapshot.h"

class QQmlEngine;

namespace pellary::app {

class ShellCycleDisplay : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    // The engine the display's window is made in; absent: no window (tests
    // without a display).
    std::function<QQmlEngine*()> engine;
    // The runtime while it runs; null before and once quitting.
    std::function<std::shared_ptr<ShellRuntime>()> runtime;
    // The general settings as they are now.
    std::function<GeneralSettingsState()> general;
    std::shared_ptr<ShellDiagnostics> diagnostics;
  };

  ShellCycleDisplay(Dependencies dependencies, QObject* parent);

  // One step of the clipboard through the recent entries, shown by the
  // display; nothing without a runtime.
  void cycle(ClipboardCycleDirection direction);
  // "Copied", with the entry's content line when that is on.
  void showConfirmation(const Clip& entry);
  // The content line for an entry: empty unless the user turned it on, and
  // on only where the display is the chosen confirmation.
  QString content(const Clip& entry) const;

  ClipboardCycleHUDController* hud() const { return hud_; }

 private:
  Dependencies dependencies_;
  ClipboardCycleController controller_;
  ClipboardCycleHUDController* hud_ = nullptr;
};

}  // namespace pellary::app
