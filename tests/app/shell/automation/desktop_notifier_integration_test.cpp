// Desktop notices against a notification server that answers when the test
// lets it.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <chrono>
#include <vector>

#include "app/shell/automation/desktop_notifier.h"
#include "tests/support/fake_notification_server.h"
#include "tests/support/gui_application_test.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::FakeNotificationServer;
using pellary::testing::qt::waitFor;

class DesktopNotifierTest : public pellary::testing::GuiApplicationTest {};

TEST_F(DesktopNotifierTest, ANoticeGoesOutOnceTheOneBeforeWasAnsweredAndReplacesIt) {
  // Held answers let the test decide when the first notice counts as answered.
  FakeNotificationServer server(FakeNotificationServer::Answers::held);
  ASSERT_TRUE(server.registered());
  // The notifier's own connection, as a program's would be.
  DesktopNotifier notifier(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop-notifier-test"));
  // Both notices are requested before any answer exists, so the second has to wait inside the
  // notifier until the server replies to the first.
  notifier.notify(incognitoOnNotice);
  notifier.notify(incognitoOffNotice);
  ASSERT_TRUE(waitFor([&] { return server.notices().size() == 1; }, 5s));
  // The number answered here is the id the second notice must carry as the one it replaces; 7
  // differs from the 0 of a fresh notice.
  server.answerNext(7);
  ASSERT_TRUE(waitFor([&] { return server.notices().size() == 2; }, 5s));
  server.answerNext(8);

  EXPECT_EQ(server.notices()[0].summary, incognitoOnNotice);
  EXPECT_EQ(server.notices()[0].replaces, 0u);
  EXPECT_EQ(server.notices()[1].summary, incognitoOffNotice);
  // One answer had been given when the second notice arrived, so it was not sent early.
  EXPECT_EQ(server.notices()[1].answeredBefore, 1);
  EXPECT_EQ(server.notices()[1].replaces, 7u);
  QDBusConnection::disconnectFromBus("desktop-notifier-test");
}

}  // namespace
}  // namespace pellary::app
