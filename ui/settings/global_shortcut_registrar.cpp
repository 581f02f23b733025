#include "ui/settings/global_shortcut_registrar.h"

#include <QCoreApplication>
#include <QPointer>
#include <map>
#include <utility>

#include "core/automation/hotkey_shortcut_text.h"
#include "core/foundation/mutex.h"

namespace pellary::ui {

// What the worker thread owns: the centre and the combination each action
// holds now, so that a failed binding can bring the earlier one back.
class GlobalShortcutRegistrar::Worker {
 public:
  explicit Worker(std::shared_ptr<HotkeyRegistering> center) : center_(std::move(center)) {}

  Outcome bind(HotkeyAction action, const std::string& keyEquivalent) {
    const std::optional<HotkeyCombination> combination = parseHotkeyShortcut(keyEquivalent);
    if (!combination) return Outcome::unreadable;
    std::optional<HotkeyCombination> previous;
    {
      MutexLock lock(mutex_);
      if (auto it = bound_.find(action); it != bound_.end()) previous = it->second;
    }
    if (previous == combination) return Outcome::bound;
    Outcome outcome = Outcome::bound;
    try {
      center_->registerBinding({action, *combination});
    } catch (const HotkeyCenterError& error) {
      outcome = error.hotkeyConflict().kind() == HotkeyConflict::Kind::registered ? Outcome::usedByPellary
                                                                                  : Outcome::usedByAnotherApplication;
    } catch (const HotkeySystemError& error) {
      outcome = error.code() == HotkeySystemError::Code::conflict      ? Outcome::usedByAnotherApplication
                : error.status() == HotkeySystemError::noSessionStatus ? Outcome::noSession
                                                                       : Outcome::failed;
    } catch (const std::exception&) {
      outcome = Outcome::failed;
    }
    if (outcome == Outcome::bound) {
      MutexLock lock(mutex_);
      bound_[action] = *combination;
      return outcome;
    }
    // The centre let go of the earlier binding before it tried the new one.
    if (previous && outcome != Outcome::usedByPellary) {
      try {
        center_->registerBinding({action, *previous});
      } catch (const std::exception&) {
        MutexLock lock(mutex_);
        bound_.erase(action);
      }
    }
    return outcome;
  }

  void adopt(HotkeyAction action, const HotkeyCombination& combination) {
    MutexLock lock(mutex_);
    bound_[action] = combination;
  }

 private:
  const std::shared_ptr<HotkeyRegistering> center_;
  Mutex mutex_;
  std::map<HotkeyAction, HotkeyCombination> bound_ PELLARY_GUARDED_BY(mutex_);
};

GlobalShortcutRegistrar::GlobalShortcutRegistrar(std::shared_ptr<HotkeyRegistering> center, QObject* parent)
    : QObject(parent), worker_(std::make_shared<Worker>(std::move(center))) {
  pool_.setMaxThreadCount(1);
}

GlobalShortcutRegistrar::~GlobalShortcutRegistrar() {
  pool_.waitForDone();
}

std::optional<HotkeyAction> GlobalShortcutRegistrar::actionFor(const std::string& id) {
  if (id == "search") return HotkeyAction::toggleSearch;
  if (id == "incognito") return HotkeyAction::toggleIncognito;
  if (id == "older") return HotkeyAction::cycleOlder;
  if (id == "newer") return HotkeyAction::cycleNewer;
  return std::nullopt;
}

void GlobalShortcutRegistrar::bind(const std::string& id, const std::string& keyEquivalent) {
  const std::optional<HotkeyAction> action = actionFor(id);
  if (!action) return;
  if (pending_++ == 0) Q_EMIT busyChanged();
  const QString rowID = QString::fromStdString(id);
  pool_.start([worker = worker_, action = *action, keyEquivalent, rowID, self = QPointer(this)] {
    const Outcome outcome = worker->bind(action, keyEquivalent);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, rowID, outcome] {
          if (self) self->finish(rowID, outcome);
        },
        Qt::QueuedConnection);
  });
}

void GlobalShortcutRegistrar::bindAll(const std::vector<ShortcutSetting>& shortcuts) {
  for (const ShortcutSetting& shortcut : shortcuts) bind(shortcut.id, shortcut.keyEquivalent);
}

void GlobalShortcutRegistrar::adopt(HotkeyAction action, const HotkeyCombination& combination) {
  worker_->adopt(action, combination);
}

void GlobalShortcutRegistrar::setDesktopMessages(const std::map<std::string, std::string>& messages) {
  QHash<QString, QString> next;
  for (const auto& [id, text] : messages) {
    if (!text.empty()) next.insert(QString::fromStdString(id), QString::fromStdString(text));
  }
  if (next == desktopMessages_) return;
  desktopMessages_ = std::move(next);
  Q_EMIT messagesChanged();
}

QString GlobalShortcutRegistrar::message(const QString& id) const {
  const QString own = messages_.value(id);
  // Where the desktop gives no grabs at all, it says better why.
  if (!own.isEmpty() && own != text(Outcome::noSession)) return own;
  return desktopMessages_.value(id, own);
}

void GlobalShortcutRegistrar::finish(const QString& id, Outcome outcome) {
  const QString text = GlobalShortcutRegistrar::text(outcome);
  if (messages_.value(id) != text) {
    if (text.isEmpty()) {
      messages_.remove(id);
    } else {
      messages_.insert(id, text);
    }
    Q_EMIT messagesChanged();
  }
  if (--pending_ == 0) Q_EMIT busyChanged();
}

QString GlobalShortcutRegistrar::text(Outcome outcome) {
  switch (outcome) {
    case Outcome::bound:
      return {};
    case Outcome::unreadable:
      return tr("Pellary cannot read this shortcut.");
    case Outcome::usedByPellary:
      return tr("This shortcut is already used by Pellary.");
    case Outcome::usedByAnotherApplication:
      return tr("Another application already uses this shortcut.");
    case Outcome::noSession:
      return tr("Global shortcuts need an X11 session.");
    case Outcome::failed:
      return tr("This shortcut could not be registered.");
  }
  return {};
}

}  // namespace pellary::ui
