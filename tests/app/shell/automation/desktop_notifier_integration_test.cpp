// Desktop notices against a notification server of the test's own that
// answers when the test lets it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <chrono>
#include <vector>

#include "app/shell/automation/desktop_notifier.h"
#include "tests/support/gui_application_test.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;

struct ReceivedNotice {
  QString summary;
  uint replaces = 0;
  int answeredBefore = 0;
};

// Keeps each Notify call unanswered until answer() is called.
class HoldingNotificationServer : public QDBusVirtualObject {
 public:
  HoldingNotificationServer() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    registered_ = bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this) &&
                  bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  ~HoldingNotificationServer() override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
  }

  bool registered() const { return registered_; }
  const std::vector<ReceivedNotice>& received() const { return received_; }
  void answer(uint id) {
    QDBusConnection::sessionBus().send(held_.at(static_cast<std::size_t>(answered_)).createReply(id));
    ++answered_;
  }

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Notifications\"><method name=\"Notify\">"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"u\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
        "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"as\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" direction=\"in\"/><arg type=\"i\" direction=\"in\"/><arg type=\"u\" direction=\"out\"/>"
        "</method></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
    if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8) return false;
    received_.push_back({message.arguments().at(3).toString(), message.arguments().at(1).toUInt(), answered_});
    held_.push_back(message);
    return true;
  }

 private:
  bool registered_ = false;
  std::vector<ReceivedNotice> received_;
  std::vector<QDBusMessage> held_;
  int answered_ = 0;
};

class DesktopNotifierTest : public pellary::testing::GuiApplicationTest {};

TEST_F(DesktopNotifierTest, ANoticeGoesOutOnceTheOneBeforeWasAnsweredAndReplacesIt) {
  HoldingNotificationServer server;
  ASSERT_TRUE(server.registered());
  // The notifier's own connection, as a program's would be.
  DesktopNotifier notifier(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop-notifier-test"));
  notifier.notify(incognitoOnNotice);
  notifier.notify(incognitoOffNotice);
  ASSERT_TRUE(waitFor([&] { return server.received().size() == 1; }, 5s));
  server.answer(7);
  ASSERT_TRUE(waitFor([&] { return server.received().size() == 2; }, 5s));
  server.answer(8);

  EXPECT_EQ(server.received()[0].summary, incognitoOnNotice);
  EXPECT_EQ(server.received()[0].replaces, 0u);
  EXPECT_EQ(server.received()[1].summary, incognitoOffNotice);
  EXPECT_EQ(server.received()[1].answeredBefore, 1);
  EXPECT_EQ(server.received()[1].replaces, 7u);
  QDBusConnection::disconnectFromBus("desktop-notifier-test");
}

}  // namespace
}  // namespace pellary::app
