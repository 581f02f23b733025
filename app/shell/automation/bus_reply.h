#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

#include "app/shell/automation/automation_failure.h"

namespace pellary::app {

// The answer owed to one D-Bus call whose reply was delayed: sent once, from
// any thread, when the work is done.
class BusReply {
 public:
  BusReply(QDBusConnection connection, QDBusMessage call);

  void succeed() const;
  void succeed(const QVariant& value) const;
  void fail(const AutomationFailure& failure) const;

 private:
  QDBusConnection connection_;
  QDBusMessage call_;
};

// Whether the sender of the call runs as the user running this process. A
// session bus admits only its own user; this is the check for a bus that
// admits more.
bool callerIsThisUser(const QDBusConnection& connection, const QDBusMessage& call);

// What a call from another user is told.
inline constexpr const char* accessDeniedErrorName = "org.freedesktop.DBus.Error.AccessDenied";
inline constexpr const char* accessDeniedMessage = "Only the user running Pellary can ask it.";

}  // namespace pellary::app
