/*
 * Claims the application's bus name so that a second process can tell one is already running.
 * There are three outcomes: the bus was unreachable or the call failed, another connection owns
 * the name, or this process now does. `failure` is written only for the first.
 */
#include "app/shell/automation/single_instance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusReply>

namespace pellary::app {

SingleInstanceClaim claimSingleInstance(std::string& failure) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) {
    failure = "Pellary cannot reach the D-Bus session bus, so no Secret Service is available to keep its keys (" +
              bus.lastError().message().toStdString() + "). Start Pellary in a desktop session.";
    return SingleInstanceClaim::failed;
  }
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
      QString::fromLatin1(singleInstanceBusName), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid()) {
    failure = "Pellary could not claim its name on the session bus: " + reply.error().message().toStdString();
    return SingleInstanceClaim::failed;
  }
  // Without queueing, a name already owned comes back as ServiceNotRegistered in a valid reply, so
  // it counts as an answer and not as an error.
  return reply.value() == QDBusConnectionInterface::ServiceRegistered ? SingleInstanceClaim::claimed
                                                                      : SingleInstanceClaim::alreadyRunning;
}

}  // namespace pellary::app
