/*
 * Exports one object on the session bus and passes each method call on to the handler the shell
 * supplied. Every slot checks that the caller is this user before it acts. ShowMenu, ToggleSearch
 * and ShowSettings are answered by Qt when the slot returns, while OpenURLs and SaveSelection
 * switch that reply off and answer through a BusReply once the handler reports how the work ended.
 */
#include "app/shell/automation/application_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <utility>

#include "app/shell/automation/bus_reply.h"
#include "app/shell/automation/single_instance.h"
#include "app/shell/automation/url_command_intake.h"

namespace pellary::app {

ApplicationBus::ApplicationBus(Handlers handlers, QObject* parent) : QObject(parent), handlers_(std::move(handlers)) {}

ApplicationBus::~ApplicationBus() {
  // The session bus connection is shared by the whole process, so only a path this object
  // registered itself is withdrawn.
  if (registered_) QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(applicationObjectPath));
}

bool ApplicationBus::registerOnSessionBus(std::string& failure) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    failure = "the session bus cannot be reached";
    return false;
  }
  // Only slots marked Q_SCRIPTABLE become callable; a slot added without the mark stays invisible
  // on the bus.
  registered_ =
      bus.registerObject(QString::fromLatin1(applicationObjectPath), this, QDBusConnection::ExportScriptableSlots);
  if (!registered_) failure = "the object path is taken";
  return registered_;
}

bool ApplicationBus::acceptCaller() {
  if (callerIsThisUser(connection(), message())) return true;
  // sendErrorReply also turns off Qt's automatic reply, so the slot can simply return and the
  // caller gets one answer.
  sendErrorReply(QString::fromLatin1(accessDeniedErrorName), QString::fromLatin1(accessDeniedMessage));
  return false;
}

void ApplicationBus::ShowMenu() {
  if (!acceptCaller()) return;
  if (handlers_.showMenu) handlers_.showMenu();
}

void ApplicationBus::ToggleSearch() {
  if (!acceptCaller()) return;
  if (handlers_.toggleSearch) handlers_.toggleSearch();
}

void ApplicationBus::ShowSettings() {
  if (!acceptCaller()) return;
  if (handlers_.showSettings) handlers_.showSettings();
}

void ApplicationBus::OpenURLs(const QStringList& urls) {
  if (!acceptCaller()) return;
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(urls.size()));
  for (const QString& url : urls) texts.push_back(url.toStdString());
  // All or none: a caller told of a bad link does not have to find out
  // which of the others already ran.
  if (const std::optional<AutomationFailure> refusal = refusalOfURLs(texts)) {
    sendErrorReply(QString::fromStdString(refusal->name), QString::fromStdString(refusal->message));
    return;
  }
  if (!handlers_.openURLs) return;
  // Set before the handler runs, since Qt would otherwise send an empty success on return.
  setDelayedReply(true);
  // The connection and message are copied here because the D-Bus context ends with the slot, while
  // the callback may run later.
  handlers_.openURLs(texts, [reply = BusReply(connection(), message())](std::optional<AutomationFailure> failure) {
    if (failure) {
      reply.fail(*failure);
    } else {
      reply.succeed();
    }
  });
}

void ApplicationBus::SaveSelection() {
  // Delayed from the start, so each path below has to answer through reply.
  setDelayedReply(true);
  BusReply reply(connection(), message());
  if (!callerIsThisUser(connection(), message())) {
    reply.fail({accessDeniedErrorName, accessDeniedMessage});
    return;
  }
  if (!handlers_.saveSelection) {
    reply.fail(automationFailure(PellaryIntegrationError::Code::dependencyUnavailable));
    return;
  }
  handlers_.saveSelection([reply](std::optional<AutomationFailure> failure) {
    if (failure) {
      reply.fail(*failure);
    } else {
      reply.succeed();
    }
  });
}

}  // namespace pellary::app
