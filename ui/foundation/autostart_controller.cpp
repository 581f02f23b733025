/*
 * Carries the user's choice to the autostart service through the stored callbacks and turns the
 * outcome into two observable values, the message and the approval flag. reconcile clears both,
 * reads the status, registers or unregisters where that status calls for it, and after enabling
 * reads the status again to choose the text. An exception from a register or unregister is caught
 * in change and becomes the message. The shorter constructor connects the callbacks to
 * AutostartEntry.
 */
#include "ui/foundation/autostart_controller.h"

#include <QCoreApplication>
#include <exception>
#include <utility>

#include "ui/foundation/autostart_entry.h"

namespace pellary::ui {
namespace {

QString localized(const char* text) {
  return QCoreApplication::translate("AutostartController", text);
}

// Removable media, and the transient mount an AppImage runs from: an entry
// naming a program there would fail at the next login.
bool runsFromTransientLocation(const QString& path) {
  return path.startsWith(QLatin1String("/media/")) || path.startsWith(QLatin1String("/run/media/")) ||
         path.contains(QLatin1String("/.mount_"));
}

}  // namespace

AutostartController::AutostartController(StatusCallback status, ChangeCallback registerItem,
                                         ChangeCallback unregisterItem, ApplicationUrlCallback applicationURL,
                                         OpenSettingsCallback openSettings, QObject* parent)
    : QObject(parent),
      status_(std::move(status)),
      register_(std::move(registerItem)),
      unregister_(std::move(unregisterItem)),
      applicationURL_(std::move(applicationURL)),
      openSettings_(std::move(openSettings)) {}

AutostartController::AutostartController(QObject* parent)
    : AutostartController(defaultStatus, defaultRegister, defaultUnregister, defaultApplicationURL,
                          defaultOpenSystemSettings, parent) {}

AutostartServiceStatus AutostartController::defaultStatus() {
  return AutostartEntry::status();
}

void AutostartController::defaultRegister() {
  AutostartEntry::registerEntry();
}

void AutostartController::defaultUnregister() {
  AutostartEntry::unregisterEntry();
}

QUrl AutostartController::defaultApplicationURL() {
  return QUrl::fromLocalFile(AutostartEntry::programPath());
}

void AutostartController::defaultOpenSystemSettings() {
  AutostartEntry::openFolder();
}

void AutostartController::reconcile(bool enabled) {
  // Clearing first keeps an old failure from outliving a later success. A failure that repeats
  // therefore signals twice: once for the empty text, once for the same message again.
  setMessage({});
  setNeedsApproval(false);
  const QString path = applicationURL_().toLocalFile();

  if (!enabled) {
    // Only a status that shows a live entry leads to a removal; with the AutostartEntry callbacks
    // a hidden or switched-off entry reports notRegistered and stays on disk.
    const AutostartServiceStatus current = status_();
    if (current == AutostartServiceStatus::enabled || current == AutostartServiceStatus::requiresApproval) {
      change(unregister_);
    }
    return;
  }

  // Tested before registering, so no entry naming a short-lived path gets written; turning the
  // setting off skips this test.
  if (runsFromTransientLocation(path)) {
    setMessage(localized("Move Pellary to the application menu and open it there to enable Open at login."));
    return;
  }
  const AutostartServiceStatus before = status_();
  if (before == AutostartServiceStatus::notRegistered || before == AutostartServiceStatus::notFound) {
    // change has already set the failure text, which the switch below would overwrite.
    if (!change(register_)) return;
  }
  // Asked afresh, since registering can succeed and still leave the item waiting for approval.
  switch (status_()) {
    case AutostartServiceStatus::enabled:
      break;
    case AutostartServiceStatus::requiresApproval:
      setNeedsApproval(true);
      setMessage(localized("Turn Pellary on in your desktop's startup applications to finish enabling Open at login."));
      break;
    case AutostartServiceStatus::notRegistered:
    case AutostartServiceStatus::notFound:
      setMessage(localized(
          "The desktop could not enable Open at login. Open Pellary from the application menu and try again."));
      break;
    default:
      setMessage(
          localized("The desktop could not confirm Open at login. Check Pellary's entry in the autostart folder."));
      break;
  }
}

void AutostartController::openSystemSettings() {
  if (openSettings_) openSettings_();
}

bool AutostartController::change(const ChangeCallback& callback) {
  QString description;
  try {
    callback();
    // An empty callback lands in the handler below too, as std::bad_function_call.
    return true;
  } catch (const std::exception& error) {
    description = QString::fromUtf8(error.what());
  } catch (...) {
    description = localized("An unknown error occurred.");
  }
  setMessage(localized("Open at login could not be updated: ") + description);
  return false;
}

void AutostartController::setMessage(const QString& message) {
  if (message_ == message) return;
  // Stored before the signal, so a handler that reads message() sees the new text.
  message_ = message;
  Q_EMIT messageChanged();
}

void AutostartController::setNeedsApproval(bool needsApproval) {
  if (needsApproval_ == needsApproval) return;
  needsApproval_ = needsApproval;
  Q_EMIT needsApprovalChanged();
}

}  // namespace pellary::ui
