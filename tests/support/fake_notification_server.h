#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <mutex>
#include <vector>

namespace pellary::testing {

// A desktop notification server (org.freedesktop.Notifications) on the
// session bus that keeps the summary of every notice it is sent. Served by
// Qt's D-Bus machinery, possibly on its own thread.
class FakeNotificationServer : public QDBusVirtualObject {
 public:
  FakeNotificationServer() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    registered_ = bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
                  bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  ~FakeNotificationServer() override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  }

  bool registered() const { return registered_; }
  std::vector<QString> summaries() const {
    std::lock_guard lock(mutex_);
    return summaries_;
  }

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\"><method name=\"Notify\">"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
        "</method></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8) return false;
    uint id = 0;
    {
      std::lock_guard lock(mutex_);
      summaries_.push_back(message.arguments().at(3).toString());
      id = static_cast<uint>(summaries_.size());
    }
    connection.send(message.createReply(id));
    return true;
  }

 private:
  bool registered_ = false;
  mutable std::mutex mutex_;
  std::vector<QString> summaries_;
};

}  // namespace pellary::testing
