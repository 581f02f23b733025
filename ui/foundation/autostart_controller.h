#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#include "ui/foundation/export.h"

namespace pellary::ui {

// What the autostart entry reports. Any other value is unknown.
enum class AutostartServiceStatus : int {
  notRegistered = 0,
  enabled = 1,
  requiresApproval = 2,
  notFound = 3,
  // An entry is there but could not be read.
  unknown = -1,
};

// Keeps "Open at login" true to the user's choice and says in one message what
// keeps it from holding. The service comes in as callbacks, so the controller
// runs without it in tests; the production ones are the XDG autostart entry
// (AutostartEntry). GUI thread only; the callbacks run synchronously.
class PELLARY_UI_EXPORT AutostartController : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings model owns the autostart controller.")
  // Empty when nothing needs saying.
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
  // Never true on this desktop, which asks for no approval; kept for the views.
  Q_PROPERTY(bool needsApproval READ needsApproval NOTIFY needsApprovalChanged)

 public:
  using StatusCallback = std::function<AutostartServiceStatus()>;
  // Throws on failure; what() is shown after the failure text.
  using ChangeCallback = std::function<void()>;
  using ApplicationUrlCallback = std::function<QUrl()>;
  using OpenSettingsCallback = std::function<void()>;

  // Calls nothing.
  AutostartController(StatusCallback status, ChangeCallback registerItem, ChangeCallback unregisterItem,
                      ApplicationUrlCallback applicationURL,
                      OpenSettingsCallback openSettings = defaultOpenSystemSettings, QObject* parent = nullptr);
  // One over the production callbacks.
  explicit AutostartController(QObject* parent = nullptr);

  static AutostartServiceStatus defaultStatus();
  static void defaultRegister();
  static void defaultUnregister();
  static QUrl defaultApplicationURL();
  static void defaultOpenSystemSettings();

  QString message() const { return message_; }
  bool needsApproval() const { return needsApproval_; }

  // Brings the service in line with `enabled`; never fails, every error
  // becomes the message.
  Q_INVOKABLE void reconcile(bool enabled);
  // The desktop has no settings page for programs started at login: opens
  // the autostart folder.
  Q_INVOKABLE void openSystemSettings();

 Q_SIGNALS:
  void messageChanged();
  void needsApprovalChanged();

 private:
  void setMessage(const QString& message);
  void setNeedsApproval(bool needsApproval);
  // Runs a register or unregister; false after setting the failure message.
  bool change(const ChangeCallback& callback);

  StatusCallback status_;
  ChangeCallback register_;
  ChangeCallback unregister_;
  ApplicationUrlCallback applicationURL_;
  OpenSettingsCallback openSettings_;
  QString message_;
  bool needsApproval_ = false;
};

}  // namespace pellary::ui
