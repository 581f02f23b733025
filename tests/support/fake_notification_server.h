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
// Qt's D-Bus machinery, possibly on its own thread. It answers each notice
// at once, or, when told to hold its answers, only at answerNext().
class FakeNotificationServer : public QDBusVirtualObject {
 public:
  enum class Answers { atOnce, held };

  // What one notice asked for.
  struct Notice {
    QString summary;
    uint replaces = 0;
    // How many notices had been answered when this one came.
    int answeredBefore = 0;
  };

  explicit FakeNotificationServer(Answers answers = Answers::atOnce) : answers_(answers) {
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
    std::vector<QString> summaries;
    for (const Notice& notice : notices_) summaries.push_back(notice.summary);
    return summaries;
  }
  std::vector<Notice> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  // Answers the oldest notice held, with the id given.
  void answerNext(uint id) {
    QDBusMessage held;
    {
      std::lock_guard lock(mutex_);
      held = held_.at(static_cast<std::size_t>(answered_++));
    }
    QDBusConnection::sessionBus().send(held.createReply(id));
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
      notices_.push_back({message.arguments().at(3).toString(), message.arguments().at(1).toUInt(), answered_});
      if (answers_ == Answers::held) {
        held_.push_back(message);
        return true;
      }
      id = static_cast<uint>(notices_.size());
      ++answered_;
    }
    connection.send(message.createReply(id));
    return true;
  }

 private:
  const Answers answers_;
  bool registered_ = false;
  mutable std::mutex mutex_;
  std::vector<Notice> notices_;
  std::vector<QDBusMessage> held_;
  int answered_ = 0;
};

}  // namespace pellary::testing
