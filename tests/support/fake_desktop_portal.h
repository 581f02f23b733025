#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QString>
#include <QVariant>
#include <mutex>

namespace pellary::testing {

// The desktop portal's settings (org.freedesktop.portal.Settings) on the
// session bus, as the desktop serves them: Read answers with the value inside
// one variant more, ReadOne with the value, a setting it does not have with
// an error; change() announces SettingChanged. Served by Qt's D-Bus
// machinery, possibly on its own thread.
class FakeDesktopPortal : public QDBusVirtualObject {
 public:
  static constexpr const char* service = "org.freedesktop.portal.Desktop";
  static constexpr const char* path = "/org/freedesktop/portal/desktop";
  static constexpr const char* interface = "org.freedesktop.portal.Settings";

  FakeDesktopPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    registered_ =
        bus.registerVirtualObject(QString::fromLatin1(path), this) && bus.registerService(QString::fromLatin1(service));
  }
  ~FakeDesktopPortal() override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QString::fromLatin1(service));
    bus.unregisterObject(QString::fromLatin1(path));
  }

  bool registered() const { return registered_; }

  void set(const QString& space, const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex_);
    values_[space + '/' + key] = value;
  }

  // Sets the value and tells every listener, as the desktop does when the
  // user changes it.
  bool change(const QString& space, const QString& key, const QVariant& value) {
    set(space, key, value);
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(path), QString::fromLatin1(interface), "SettingChanged");
    signal << space << key << QVariant::fromValue(QDBusVariant(value));
    return QDBusConnection::sessionBus().send(signal);
  }

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.portal.Settings\">"
        "<method name=\"Read\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"v\" direction=\"out\"/></method>"
        "<method name=\"ReadOne\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"v\" direction=\"out\"/></method>"
        "<signal name=\"SettingChanged\"><arg type=\"s\"/><arg type=\"s\"/><arg type=\"v\"/></signal>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const bool read = message.member() == QLatin1String("Read");
    if ((!read && message.member() != QLatin1String("ReadOne")) || message.arguments().size() != 2) return false;
    QVariant value;
    {
      std::lock_guard lock(mutex_);
      const auto found =
          values_.constFind(message.arguments().at(0).toString() + '/' + message.arguments().at(1).toString());
      if (found == values_.constEnd()) {
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                 QStringLiteral("Requested setting not found")));
        return true;
      }
      value = *found;
    }
    const QVariant answer = QVariant::fromValue(QDBusVariant(value));
    connection.send(message.createReply(read ? QVariant::fromValue(QDBusVariant(answer)) : answer));
    return true;
  }

 private:
  bool registered_ = false;
  std::mutex mutex_;
  QMap<QString, QVariant> values_;
};

}  // namespace pellary::testing
