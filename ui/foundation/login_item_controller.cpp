/*
 * Brings the login entry in line with a wanted on or off state and publishes the outcome as a
 * message and a needs-approval flag. reconcile clears the old outcome, reads the status, registers
 * or unregisters through change only where the status calls for it, and after enabling reads the
 * status again to choose the message. The desktop is reached through five callbacks, which the
 * second constructor fills with LoginItemAutostart's functions.
 */
#include "ui/foundation/login_item_controller.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

#include "ui/foundation/login_item_autostart.h"

namespace pellary::ui {
namespace {

QString localized(const char* text) {
  return QCoreApplication::translate("LoginItemController", text);
}

// Removable media, and the transient mount an AppImage runs from: an entry
// naming a program there would fail at the next login.
bool runsFromTransientLocation(const QString& path) {
  // The closing slash keeps a path such as "/mediaplayer/bin" from matching. The mount name is
  // searched for anywhere, since its parent directory can differ: "/tmp/.mount_abc/usr/bin/app"
  // matches.
  return path.startsWith(QLatin1String("/media/")) || path.startsWith(QLatin1String("/run/media/")) ||
         path.contains(QLatin1String("/.mount_"));
}

}  // namespace

LoginItemController::LoginItemController(StatusCallback status, ChangeCallback registerItem,
                                         ChangeCallback unregisterItem, ApplicationUrlCallback applicationURL,
                                         OpenSettingsCallback openSettings, QObject* parent)
    : QObject(parent),
      status_(std::move(status)),
      register_(std::move(registerItem)),
      unregister_(std::move(unregisterItem)),
      applicationURL_(std::move(applicationURL)),
      openSettings_(std::move(openSettings)) {}

LoginItemController::LoginItemController(QObject* parent)
    : LoginItemController(defaultStatus, defaultRegister, defaultUnregister, defaultApplicationURL,
                          defaultOpenSystemSettings, parent) {}

LoginItemServiceStatus LoginItemController::defaultStatus() {
  return LoginItemAutostart::status();
}

void LoginItemController::defaultRegister() {
  LoginItemAutostart::registerEntry();
}

void LoginItemController::defaultUnregister() {
  LoginItemAutostart::unregisterEntry();
}

QUrl LoginItemController::defaultApplicationURL() {
  return QUrl::fromLocalFile(LoginItemAutostart::programPath());
}

void LoginItemController::defaultOpenSystemSettings() {
  LoginItemAutostart::openFolder();
}

void LoginItemController::reconcile(bool enabled) {
  setMessage({});
  setNeedsApproval(false);
  const QString path = applicationURL_().toLocalFile();

  if (!enabled) {
    const LoginItemServiceStatus current = status_();
    // An entry that still waits for approval is registered too, so turning the setting off must
    // remove it as well.
    if (current == LoginItemServiceStatus::enabled || current == LoginItemServiceStatus::requiresApproval) {
      change(unregister_);
    }
    return;
  }

  // Tested only when enabling, so an entry can still be removed while the program runs from such a
  // place.
  if (runsFromTransientLocation(path)) {
    setMessage(localized("Move Pellary to the application menu and open it there to enable Open at login."));
    return;
  }
  const LoginItemServiceStatus before = status_();
  if (before == LoginItemServiceStatus::notRegistered || before == LoginItemServiceStatus::notFound) {
    // change has already set a message with the error's text; going on to the switch would replace
    // it with a general one.
    if (!change(register_)) return;
  }
  // The status is read anew because a registration that did not throw may still wait for approval
  // or not have taken effect.
  switch (status_()) {
    case LoginItemServiceStatus::enabled:
      break;
    case LoginItemServiceStatus::requiresApproval:
      setNeedsApproval(true);
      setMessage(localized("Turn Pellary on in your desktop's startup applications to finish enabling Open at login."));
      break;
    case LoginItemServiceStatus::notRegistered:
    case LoginItemServiceStatus::notFound:
      setMessage(localized(
          "The desktop could not enable Open at login. Open Pellary from the application menu and try again."));
      break;
    default:
      setMessage(
          localized("The desktop could not confirm Open at login. Check Pellary's entry in the autostart folder."));
      break;
  }
}

void LoginItemController::openSystemSettings() {
  if (openSettings_) openSettings_();
}

bool LoginItemController::change(const ChangeCallback& callback) {
  QString description;
  try {
    callback();
    return true;
  } catch (const std::exception& error) {
    description = QString::fromUtf8(error.what());
  } catch (...) {
    // A thrown value that is not a std::exception has no text to show.
    description = localized("An unknown error occurred.");
  }
  setMessage(localized("Open at login could not be updated: ") + description);
  return false;
}

void LoginItemController::setMessage(const QString& message) {
  // An equal value sends no signal. The field is set before the signal, so a slot that reads it
  // back gets the new text.
  if (message_ == message) return;
  message_ = message;
  Q_EMIT messageChanged();
}

void LoginItemController::setNeedsApproval(bool needsApproval) {
  if (needsApproval_ == needsApproval) return;
  needsApproval_ = needsApproval;
  Q_EMIT needsApprovalChanged();
}

}  // namespace pellary::ui
