#include "app/shell/launch/shell_hotkey_handling.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <optional>
#include <string>
#include <utility>

#include "core/automation/hotkey_bindings.h"

namespace pellary::app {

ShellHotkeyHandling::ShellHotkeyHandling(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {}

ShellHotkeyHandling::~ShellHotkeyHandling() {
  stopReading();
}

void ShellHotkeyHandling::start(const std::vector<ShortcutSetting>& shortcuts) {
  if (!dependencies_.center || stream_) return;
  stream_ = std::make_shared<HotkeyActionStream>(dependencies_.center->actions());
  reader_ = std::thread(
      [stream = stream_, self = QPointer<ShellHotkeyHandling>(this), pressTime = dependencies_.lastPressTime] {
        while (std::optional<HotkeyAction> action = stream->next()) {
          const std::uint32_t time = pressTime ? pressTime() : 0;
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [self, action = *action, time] {
                if (self) Q_EMIT self->pressed(action, time);
              },
              Qt::QueuedConnection);
        }
      });

  bindings_ = shellHotkeyBindings(shortcuts);
  std::vector<HotkeyRegistration> table;
  for (const ShellHotkeyBinding& binding : bindings_) table.push_back(binding.registration);
  ShellDiagnostics& diagnostics = *dependencies_.diagnostics;
  try {
    const std::vector<HotkeyBindingOutcome> outcomes = registerBindings(*dependencies_.center, table);
    bool reportedNoSession = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].bound()) {
        bound_.push_back(outcomes[i].registration);
        continue;
      }
      // Without X11 every binding fails alike: one report says it.
      if (needsX11Session(outcomes[i])) {
        if (!std::exchange(reportedNoSession, true)) {
          diagnostics.report("hotkeys", "no X11 session", hotkeysNeedX11Message);
        }
        continue;
      }
      if (std::optional<std::string> problem = hotkeyBindingProblem(outcomes[i], bindings_[i].keyNames)) {
        diagnostics.report("hotkeys", "unavailable", *problem);
      }
    }
  } catch (...) {
    diagnostics.report("hotkeys", std::current_exception());
  }
}

void ShellHotkeyHandling::stopReading() {
  if (stream_) stream_->close();
  if (reader_.joinable()) reader_.join();
}

void ShellHotkeyHandling::unregisterAll() {
  if (!dependencies_.center) return;
  try {
    dependencies_.center->unregisterAll();
  } catch (...) {
    dependencies_.diagnostics->report("hotkeys", std::current_exception());
  }
}

}  // namespace pellary::app
