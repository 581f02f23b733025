// A desktop portal backend of global shortcuts for the tests, for desktops
// whose own backend is not packaged here: it implements
// org.freedesktop.impl.portal.GlobalShortcuts (and the session it makes)
// behind the real portal, which finds it through a .portal file.
//
//   shortcuts_backend NAME MODE
//     NAME  the bus name to own (the .portal file's DBusName)
//     MODE  assign: binds every shortcut, its trigger described as
//                   "Desk+" and its preferred trigger
//           none:   answers success and binds nothing
//           refuse: answers that the binding failed
//
// It prints "ready" once it owns the name, and the ids asked for as
// "bound ID PREFERRED_TRIGGER" lines. A line "activate ID" on its input
// presses that shortcut.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QSocketNotifier>
#include <QString>
#include <QVariantMap>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

struct Shortcut {
  QString id;
  QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const Shortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Shortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

}  // namespace

Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(Shortcuts)

namespace {

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.impl.portal.GlobalShortcuts";

class Backend : public QDBusVirtualObject {
 public:
  explicit Backend(QString mode) : mode_(std::move(mode)) {}

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const QString member = message.member();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
      QVariantMap properties{{QStringLiteral("version"), QVariant::fromValue(1u)}};
      if (member == QLatin1String("GetAll")) {
        connection.send(message.createReply(QVariant::fromValue(properties)));
      } else {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
      }
      return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.impl.portal.Session")) {
      if (member == QLatin1String("Close")) {
        sessions_.removeAll(message.path());
        connection.send(message.createReply());
        return true;
      }
      return false;
    }
    if (message.interface() != QLatin1String(shortcutsInterface)) return false;
    const QList<QVariant> arguments = message.arguments();
    // The portal wants the shortcuts bound in the answer to CreateSession too.
    if (member == QLatin1String("CreateSession") && arguments.size() >= 4) {
      // The same path again is the session made anew after the portal restarted.
      const QString session = arguments[1].value<QDBusObjectPath>().path();
      if (!sessions_.contains(session)) sessions_.append(session);
      Shortcuts asked;
      const QVariant shortcuts = arguments[3].toMap().value(QStringLiteral("shortcuts"));
      if (shortcuts.canConvert<QDBusArgument>()) shortcuts.value<QDBusArgument>() >> asked;
      QVariantMap results{{QStringLiteral("shortcuts"), QVariant::fromValue(bound(asked, false))}};
      connection.send(message.createReply({QVariant::fromValue(0u), QVariant::fromValue(results)}));
      return true;
    }
    if (member == QLatin1String("BindShortcuts") && arguments.size() >= 5) {
      Shortcuts asked;
      arguments[2].value<QDBusArgument>() >> asked;
      QVariantMap results;
      uint response = 0;
      if (mode_ == QLatin1String("refuse")) {
        response = 2;
      } else {
        results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(bound(asked, true)));
      }
      connection.send(message.createReply({QVariant::fromValue(response), QVariant::fromValue(results)}));
      return true;
    }
    if (member == QLatin1String("ListShortcuts")) {
      connection.send(message.createReply({QVariant::fromValue(0u), QVariant::fromValue(QVariantMap())}));
      return true;
    }
    return false;
  }

  // What the mode binds of the shortcuts asked for; `say`: print them.
  Shortcuts bound(const Shortcuts& asked, bool say) const {
    Shortcuts bound;
    for (const Shortcut& shortcut : asked) {
      const QString preferred = shortcut.properties.value(QStringLiteral("preferred_trigger")).toString();
      if (say) std::cout << "bound " << shortcut.id.toStdString() << " " << preferred.toStdString() << std::endl;
      if (mode_ != QLatin1String("assign")) continue;
      bound.append({shortcut.id,
                    {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                     {QStringLiteral("trigger_description"), QStringLiteral("Desk+") + preferred}}});
    }
    return bound;
  }

  void activate(const QString& id) {
    for (const QString& session : sessions_) {
      QDBusMessage signal = QDBusMessage::createSignal(
          QString::fromLatin1(portalPath), QString::fromLatin1(shortcutsInterface), QStringLiteral("Activated"));
      signal << QVariant::fromValue(QDBusObjectPath(session)) << id
             << static_cast<qulonglong>(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
      QDBusConnection::sessionBus().send(signal);
    }
  }

 private:
  QString mode_;
  QStringList sessions_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3) {
    std::cerr << "usage: shortcuts_backend NAME assign|none|refuse\n";
    return 2;
  }
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<Shortcuts>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  Backend backend{QString::fromLatin1(argv[2])};
  if (!bus.registerVirtualObject(QString::fromLatin1(portalPath), &backend, QDBusConnection::SubPath) ||
      !bus.registerService(QString::fromLatin1(argv[1]))) {
    std::cerr << "shortcuts_backend: cannot serve on the session bus\n";
    return 1;
  }
  std::cout << "ready" << std::endl;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  std::string pending;
  QObject::connect(&input, &QSocketNotifier::activated, &application, [&] {
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      QCoreApplication::quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind("activate ", 0) == 0) backend.activate(QString::fromStdString(line.substr(9)));
    }
  });
  return application.exec();
}
