// What the bus objects answer to input they cannot act on: a link that does
// not route, a search text of megabytes, an entry whose content is damaged.
// Each gets an error that says why, and nothing is done with it. Called from
// a second connection on a real session bus (run inside scripts/with-desktop).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/automation/application_bus.h"
#include "app/shell/automation/intents_bus.h"
#include "app/shell/automation/url_command_intake.h"
#include "core/store/database/database_clip_store.h"
#include "tests/app/shell/support/fake_integration_service.h"
#include "tests/support/gui_application_test.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::FakeIntegrationService;

// Each test registers the bus objects it needs as locals, with handlers or a fake service of its
// own. The fixture adds only the second connection that calls them.
class BadInputBusIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus (scripts/with-desktop)";
  }

  QDBusMessage call(const char* path, const char* interface, const char* method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), path, interface,
                                                          QString::fromLatin1(method));
    message.setArguments(arguments);
    // A minute, because one test sends a text of 30 million characters. The objects answer on this
    // same thread, so the wait has to keep its event loop running.
    QDBusPendingCall pending = caller.asyncCall(message, 60'000);
    EXPECT_TRUE(waitFor([&] { return pending.isFinished(); }, 60s));
    return pending.reply();
  }

  QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "bad-input-test-caller");
};

TEST_F(BadInputBusIntegrationTest, ALinkThatCannotBeCarriedOutIsAnsweredWithWhyAndNoneIsOpened) {
  // One inner list for each time the handler ran, so the checks see both how often it was called
  // and with which links.
  std::vector<std::vector<std::string>> opened;
  ApplicationBus::Handlers handlers;
  handlers.openURLs = [&](const std::vector<std::string>& urls,
                          std::function<void(std::optional<AutomationFailure>)> done) {
    opened.push_back(urls);
    done(std::nullopt);
  };
  ApplicationBus application(std::move(handlers));
  std::string failure;
  ASSERT_TRUE(application.registerOnSessionBus(failure)) << failure;

  struct Case {
    QStringList links;
    const char* error;
    const char* says;
  };
  // In the fourth case the first link is good and the second lacks its index. The whole call is
  // refused, and the message counts links from 1, hence "Link 2 of 2". The last case is a known
  // command whose text of 2,000 characters is over the limit for a search.
  const std::vector<Case> cases{
      {{"https://example.com/secret"}, "InvalidURL", "not a pellary:// link"},
      {{"pellary://frobnicate"}, "UnsupportedURLAction", "does not know that command"},
      {{"pellary://set?index=900"}, "InvalidEntryIndex", "from 1 to 200"},
      {{"pellary://toggle", "pellary://set"}, "InvalidEntryIndex", "Link 2 of 2"},
      {{QString("pellary://search?q=") + QString(2'000, QLatin1Char('x'))}, "QueryTooLong", "too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const QDBusMessage reply =
        call(applicationObjectPath, applicationInterfaceName, "OpenURLs", {QVariant::fromValue(c.links)});
    ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(reply.errorName().toStdString(), std::string("com.norvik.pellary.Error.") + c.error);
    EXPECT_TRUE(reply.errorMessage().contains(QLatin1String(c.says))) << reply.errorMessage().toStdString();
    // The link itself may hold clip text: the answer never repeats it.
    EXPECT_FALSE(reply.errorMessage().contains(QLatin1String("secret")));
  }
  // Covers the valid toggle from the fourth case as well: one bad link keeps the whole list from
  // being opened.
  EXPECT_TRUE(opened.empty());

  // The same object then opens a good link, which shows that the handler was connected all along
  // and the empty list above came from the refusals.
  const QDBusMessage good = call(applicationObjectPath, applicationInterfaceName, "OpenURLs",
                                 {QVariant::fromValue(QStringList{"pellary://toggle"})});
  EXPECT_EQ(good.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"pellary://toggle"}}));
}

TEST_F(BadInputBusIntegrationTest, AWellFormedLinkWhoseCommandFailsIsAnsweredWithWhy) {
  auto service = std::make_shared<FakeIntegrationService>();
  // The intake and the service are used by the handler through references, so they are declared
  // before `application` and outlive it.
  PellaryURLCommandIntake intake({});
  ApplicationBus::Handlers handlers;
  handlers.openURLs = [&](const std::vector<std::string>& urls,
                          std::function<void(std::optional<AutomationFailure>)> done) {
    // `done` is passed on, not called here, so the bus reply carries the outcome of the command
    // itself and not merely that the link was accepted.
    intake.handle(urls, service, std::move(done));
  };
  ApplicationBus application(std::move(handlers));
  std::string failure;
  ASSERT_TRUE(application.registerOnSessionBus(failure)) << failure;

  // Index 3 is within range, so the link routes without trouble and the failure comes from the
  // service carrying it out.
  service->setFailure(
      std::make_exception_ptr(PellaryIntegrationError(PellaryIntegrationError::Code::damagedEntryContent)));
  const QDBusMessage damaged = call(applicationObjectPath, applicationInterfaceName, "OpenURLs",
                                    {QVariant::fromValue(QStringList{"pellary://set?index=3"})});
  ASSERT_EQ(damaged.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(damaged.errorName().toStdString(), "com.norvik.pellary.Error.DamagedEntryContent");
  // Compared with the shared conversion, so a link and a direct call explain the same failure in
  // the same words.
  EXPECT_EQ(damaged.errorMessage().toStdString(),
            automationFailure(PellaryIntegrationError::Code::damagedEntryContent).message);

  // The same link now succeeds, so the error above came from the command and not from the link.
  service->setFailure(nullptr);
  const QDBusMessage good = call(applicationObjectPath, applicationInterfaceName, "OpenURLs",
                                 {QVariant::fromValue(QStringList{"pellary://set?index=3"})});
  EXPECT_EQ(good.type(), QDBusMessage::ReplyMessage);
}

TEST_F(BadInputBusIntegrationTest, AHugeSearchTextIsRefusedWithoutReachingTheHistory) {
  auto service = std::make_shared<FakeIntegrationService>();
  IntentsBus::Dependencies dependencies;
  // The lambda holds its own share of the service, which therefore lives at least as long as the
  // bus object.
  dependencies.service = [service] { return service; };
  IntentsBus intents(std::move(dependencies));
  std::string failure;
  ASSERT_TRUE(intents.registerOn(QDBusConnection::sessionBus(), failure)) << failure;

  // D-Bus carries text as UTF-8, so these are about 30 MB, below the protocol's 128 MiB for one
  // message. The text can therefore arrive, and the refusal has to come from the object.
  const QDBusMessage reply =
      call(intentsObjectPath, intentsInterfaceName, "SearchTabrel", {QString(30'000'000, QLatin1Char('q'))});
  ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(reply.errorName().toStdString(), "com.norvik.pellary.Error.QueryTooLong");
  // The length is checked before the service is called, so no search is started on such a text.
  EXPECT_TRUE(service->calls().empty());
}

TEST_F(BadInputBusIntegrationTest, ADamagedEntryIsNamedAsDamagedWithOneLineForTheLog) {
  auto service = std::make_shared<FakeIntegrationService>();
  service->setFailure(
      std::make_exception_ptr(PellaryIntegrationError(PellaryIntegrationError::Code::damagedEntryContent)));
  // Atomic because the report may come from the thread that does the work, not from this one.
  std::atomic<int> reported = 0;
  IntentsBus::Dependencies dependencies;
  dependencies.service = [service] { return service; };
  dependencies.reportDamagedEntry = [&reported] { ++reported; };
  IntentsBus intents(std::move(dependencies));
  std::string failure;
  ASSERT_TRUE(intents.registerOn(QDBusConnection::sessionBus(), failure)) << failure;

  // Index 2 is within range, so the call reaches the service and its failure.
  const QDBusMessage reply = call(intentsObjectPath, intentsInterfaceName, "SetClipboardToEntry", {2});
  ASSERT_EQ(reply.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(reply.errorName().toStdString(), "com.norvik.pellary.Error.DamagedEntryContent");
  // The message has to name the damage and point to deleting the entry. It must not suggest a
  // restart, which is advice for other failures.
  EXPECT_TRUE(reply.errorMessage().contains(QLatin1String("damaged")));
  EXPECT_TRUE(reply.errorMessage().contains(QLatin1String("Delete")));
  EXPECT_FALSE(reply.errorMessage().contains(QLatin1String("restart")));
  // One failed call gives exactly one report, and it has been made by the time the reply is here.
  EXPECT_EQ(reported.load(), 1);
}

}  // namespace
}  // namespace pellary::app
