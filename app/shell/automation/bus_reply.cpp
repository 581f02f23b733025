/*
 * Answers one D-Bus call from its own copies of the connection and message, and checks which user
 * sent a call.
 */
#include "app/shell/automation/bus_reply.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <utility>

namespace pellary::app {

BusReply::BusReply(QDBusConnection connection, QDBusMessage call)
    : connection_(std::move(connection)), call_(std::move(call)) {}

void BusReply::succeed() const {
  connection_.send(call_.createReply());
}

void BusReply::succeed(const QVariant& value) const {
  connection_.send(call_.createReply(value));
}

void BusReply::fail(const AutomationFailure& failure) const {
  connection_.send(
      call_.createErrorReply(QString::fromStdString(failure.name), QString::fromStdString(failure.message)));
}

// Asks the bus for the user id behind the sender's bus name and waits for the answer. A missing
// interface or a failed lookup counts as another user, so the call is refused.
bool callerIsThisUser(const QDBusConnection& connection, const QDBusMessage& call) {
  QDBusConnectionInterface* bus = connection.interface();
  if (!bus) return false;
  const QDBusReply<uint> user = bus->serviceUid(call.service());
  return user.isValid() && user.value() == ::getuid();
}

}  // namespace pellary::app
