#pragma once

#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/automation/hotkey_center.h"
#include "core/automation/hotkey_model.h"
#include "core/settings/settings_snapshot.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// Binds the stored global shortcuts through the hotkey centre: each text is
// read with parseHotkeyShortcut and bound to the action of its row. A
// binding that fails leaves the action's earlier binding in place, and what
// went wrong is kept per row (not stored in the document) for the
// shortcut page to show under it.
//
// The centre is called on a worker, one request at a time and in order; the
// outcome arrives on the GUI thread through messagesChanged. GUI thread only.
class PELLARY_UI_EXPORT GlobalShortcutRegistrar : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application creates the shortcut registrar over its hotkey centre.")
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  explicit GlobalShortcutRegistrar(std::shared_ptr<HotkeyRegistering> center, QObject* parent = nullptr);
  ~GlobalShortcutRegistrar() override;

  // The action a stored shortcut's id stands for ("search", "incognito",
  // "older", "newer"); nothing for any other id.
  static std::optional<HotkeyAction> actionFor(const std::string& id);

  // Reads and binds the text for the row; an unknown id is ignored.
  void bind(const std::string& id, const std::string& keyEquivalent);
  // Each row in order, as bind does.
  void bindAll(const std::vector<ShortcutSetting>& shortcuts);
  // Takes note of a binding the application made itself (at launch), so
  // that an edit that fails brings it back and an unchanged row is not
  // bound again.
  void adopt(HotkeyAction action, const HotkeyCombination& combination);

  // What the desktop says of each row (by id) where it, not a grab, decides
  // the keys: shown while the row's own binding says nothing worse.
  void setDesktopMessages(const std::map<std::string, std::string>& messages);

  // What went wrong with the row's last binding, else what the desktop says
  // of it; empty when neither says anything.
  Q_INVOKABLE QString message(const QString& id) const;
  bool busy() const { return pending_ > 0; }

 Q_SIGNALS:
  void messagesChanged();
  void busyChanged();

 private:
  class Worker;
  enum class Outcome { bound, unreadable, usedByPellary, usedByAnotherApplication, noSession, failed };
  static QString text(Outcome outcome);
  void finish(const QString& id, Outcome outcome);

  std::shared_ptr<Worker> worker_;
  QHash<QString, QString> messages_;
  QHash<QString, QString> desktopMessages_;
  int pending_ = 0;
  // Last: destroyed first, waiting for the request in flight.
  QThreadPool pool_;
};

}  // namespace pellary::ui
