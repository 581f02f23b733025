/*
 * Bridges the hotkey centre to Qt signals. start() opens an action stream, hands it to a reader
 * thread that queues each press onto the application's thread as pressed(), then registers the
 * bindings and keeps those that hold in bound_. workingKeys() answers from that list under X11 and
 * from the client's state under the portal, and searchShortcutHint() builds on it. A portal state
 * change enters at portalAnswered() and leaves as keysChanged(), which whenKeysKnown() waits on.
 * The reader is joined before destruction, since destroying a joinable std::thread ends the
 * program.
 */
#include "app/shell/launch/shell_hotkey_handling.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "core/automation/hotkey_bindings.h"

namespace pellary::app {

ShellHotkeyHandling::ShellHotkeyHandling(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)) {
  if (dependencies_.portal) {
    connect(dependencies_.portal.get(), &PortalHotkeyClient::stateChanged, this, &ShellHotkeyHandling::portalAnswered);
  }
}

ShellHotkeyHandling::~ShellHotkeyHandling() {
  stopReading();
}

void ShellHotkeyHandling::start(const std::vector<ShortcutSetting>& shortcuts) {
  if (!dependencies_.center || stream_) return;
  say(hotkeyPathLine(dependencies_.path));
  // No key reaches the program: the desktop's own settings run the command.
  if (dependencies_.path == HotkeyPath::none) return;
  stream_ = std::make_shared<HotkeyActionStream>(dependencies_.center->actions());
  // The thread holds its own share of the stream and only a QPointer to this object. The pointer
  // is tested inside the queued call, on the application's thread, so a press still in the queue
  // when this object is destroyed is dropped.
  reader_ = std::thread(
      [stream = stream_, self = QPointer<ShellHotkeyHandling>(this), pressTime = dependencies_.lastPressTime] {
        while (std::optional<HotkeyAction> action = stream->next()) {
          // Read here, before the press is queued, because a later press could change the time
          // while the event waits.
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
    // Outcome i is taken to belong to bindings_[i]: the key names in the report below are looked
    // up by that index, so the table must keep the order of bindings_.
    const std::vector<HotkeyBindingOutcome> outcomes = registerBindings(*dependencies_.center, table);
    bool reportedNoSession = false;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].bound()) {
        bound_.push_back(outcomes[i].registration);
        continue;
      }
      // Without X11 every binding fails alike: one report says it.
      if (needsX11Session(outcomes[i])) {
        // std::exchange returns the old flag and sets it in one step, so only the first such
        // outcome is reported.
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
    // A throw while registering ends in the diagnostics; the reader keeps running and bound_ keeps
    // what was added before it.
    diagnostics.report("hotkeys", std::current_exception());
  }
}

void ShellHotkeyHandling::stopReading() {
  // Closing comes first: it lets next() return nothing and the loop end, without which join()
  // would wait forever. The reader only posts queued calls, so joining from the GUI thread does
  // not deadlock on them. A second call finds nothing to join.
  if (stream_) stream_->close();
  if (reader_.joinable()) reader_.join();
}

void ShellHotkeyHandling::unregisterAll() {
  if (!dependencies_.center) return;
  try {
    dependencies_.center->unregisterAll();
  } catch (...) {
    // Caught here so that a failed release still reaches the closing of the portal below.
    dependencies_.diagnostics->report("hotkeys", std::current_exception());
  }
  if (dependencies_.portal) dependencies_.portal->close();
}

std::optional<std::string> ShellHotkeyHandling::workingKeys(HotkeyAction action) const {
  switch (dependencies_.path) {
    case HotkeyPath::none:
      return std::nullopt;
    case HotkeyPath::portal: {
      if (!dependencies_.portal) return std::nullopt;
      const PortalBindingState& state = dependencies_.portal->state();
      if (state.phase != PortalBindingState::Phase::bound) return std::nullopt;
      auto it = state.triggers.find(action);
      // A trigger present but empty means a bound key the desktop did not name; there is nothing
      // to show, so it counts as unknown.
      if (it == state.triggers.end() || it->second.empty()) return std::nullopt;
      return it->second;
    }
    case HotkeyPath::x11:
      break;
  }
  // bindings_ also lists refused combinations, so bound_ decides first and bindings_ only supplies
  // the text.
  const bool holds =
      std::any_of(bound_.begin(), bound_.end(), [action](const HotkeyRegistration& r) { return r.action == action; });
  if (!holds) return std::nullopt;
  for (const ShellHotkeyBinding& binding : bindings_) {
    if (binding.registration.action == action) return binding.keyNames;
  }
  return std::nullopt;
}

QString ShellHotkeyHandling::searchShortcutHint(const std::string& storedShortcut) const {
  if (!dependencies_.center) return QString::fromStdString(storedShortcut);
  const std::optional<std::string> keys = workingKeys(HotkeyAction::toggleSearch);
  if (!keys) return {};
  // Under X11 the stored glyphs, which the hint's keycaps read.
  if (dependencies_.path == HotkeyPath::x11) return QString::fromStdString(storedShortcut);
  return QString::fromStdString(*keys);
}

std::map<std::string, std::string> ShellHotkeyHandling::rowMessages() const {
  std::map<std::string, std::string> messages;
  for (HotkeyAction action : {HotkeyAction::toggleSearch, HotkeyAction::toggleIncognito, HotkeyAction::cycleOlder,
                              HotkeyAction::cycleNewer}) {
    const std::string id = portalShortcutId(action).toStdString();
    if (dependencies_.path == HotkeyPath::none) {
      messages[id] = noGlobalShortcutsRowMessage;
    } else if (dependencies_.path == HotkeyPath::portal && dependencies_.portal) {
      // While the portal is still binding, the row gets an entry with empty text rather than no
      // entry.
      messages[id] = portalRowMessage(dependencies_.portal->state(), action);
    }
  }
  return messages;
}

void ShellHotkeyHandling::whenKeysKnown(QObject* context, std::function<void()> done, std::chrono::milliseconds limit) {
  const bool pending = dependencies_.center && dependencies_.path == HotkeyPath::portal && dependencies_.portal &&
                       dependencies_.portal->state().phase == PortalBindingState::Phase::binding;
  if (!pending) {
    done();
    return;
  }
  // Whichever comes first: the answer, or the limit.
  auto once = std::make_shared<std::function<void()>>(std::move(done));
  // Shared and filled in afterwards, because `fire` must hold the connection before connect() has
  // returned it.
  auto connection = std::make_shared<QMetaObject::Connection>();
  auto fire = [once, connection] {
    QObject::disconnect(*connection);
    // Emptying the function before calling it makes a later firing do nothing: when the answer
    // arrives first, the timer still runs and finds no call left.
    if (auto call = std::exchange(*once, {})) call();
  };
  *connection = connect(this, &ShellHotkeyHandling::keysChanged, context, [this, fire] {
    // keysChanged() is emitted on each portal state change, so one that leaves the phase at
    // binding must not end the wait.
    if (dependencies_.portal->state().phase != PortalBindingState::Phase::binding) fire();
  });
  QTimer::singleShot(limit, context, fire);
}

void ShellHotkeyHandling::portalAnswered() {
  std::vector<HotkeyAction> asked;
  for (const HotkeyRegistration& registration : bound_) asked.push_back(registration.action);
  const std::string line = portalStateLine(dependencies_.portal->state(), asked);
  // A repeated state change with the same text is not printed twice, but keysChanged() still goes
  // out below, as listeners may depend on more than the line.
  if (!line.empty() && line != saidLine_) {
    saidLine_ = line;
    say(line);
  }
  Q_EMIT keysChanged();
}

void ShellHotkeyHandling::say(const std::string& line) {
  if (!line.empty() && dependencies_.output) *dependencies_.output << line << std::endl;
}

}  // namespace pellary::app
