// The bus objects other programs drive Pellary through
// (com.norvik.pellary.Intents and the Application object's OpenURLs and
// SaveSelection), over a fake integration service, called from a second
// connection on a real session bus (run inside scripts/with-desktop).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/shell/automation/application_bus.h"
#include "app/shell/automation/intents_bus.h"
#include "core/foundation/cancellation.h"
#include "tests/app/shell/support/fake_integration_service.h"
#include "tests/support/gui_application_test.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::FakeIntegrationService;

// Builds a search result with only the fields the answer text depends on.
IntegrationSearchEntry entry(std::int64_t index, std::string preview, bool masked = false) {
  IntegrationSearchEntry found;
  found.index = index;
  found.preview = std::move(preview);
  found.isMasked = masked;
  return found;
}

// The bus object lives on this thread's session connection, and the calls come from `caller`, a
// second connection. The object is served by this thread's event loop, so a test must wait with
// `waitFor`, which keeps that loop running; a blocking wait would hold up the very answer it waits
// for. The callbacks given to the object record what happened in the members below.
class AutomationBusIntegrationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "needs a session bus (scripts/with-desktop)";
    // Takes the limit from default-made dependencies, so tests that do not choose one run with the
    // product's own value.
    registerIntents(IntentsBus::Dependencies{}.waitingCallLimit);
  }

  void registerIntents(std::size_t waitingCallLimit) {
    // The earlier object must go first: one connection cannot have two objects registered at the
    // same path.
    intents.reset();
    IntentsBus::Dependencies dependencies;
    // `registered` is read each time the service is asked for, so a test can clear it after SetUp
    // to act as if the runtime were not there yet.
    dependencies.service = [this] { return registered ? service : nullptr; };
    // The question stays open until a test calls the stored function with true or false, in place
    // of a person.
    dependencies.confirmClear = [this](std::function<void(bool)> answer) { questions.push_back(std::move(answer)); };
    dependencies.incognitoChanged = [this](bool incognito) { announced.push_back(incognito); };
    dependencies.reportStorageFailure = [this](const std::string& cause) {
      // The service's work runs off the GUI thread, so a failure may be reported from another
      // thread.
      std::lock_guard lock(reportsMutex);
      storageReports.push_back(cause);
    };
    dependencies.waitingCallLimit = waitingCallLimit;
    intents = std::make_unique<IntentsBus>(std::move(dependencies));
    std::string failure;
    ASSERT_TRUE(intents->registerOn(QDBusConnection::sessionBus(), failure)) << failure;
  }

  // The calls the service saw that begin with `prefix`, in the order it saw them.
  std::vector<std::string> callsBeginningWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& made : service->calls()) {
      // Searching from position 0 only makes this a test of the beginning: "set" finds "set 1" but
      // not a call that has "set" further on.
      if (made.rfind(prefix, 0) == 0) found.push_back(made);
    }
    return found;
  }

  // Starts a call from another connection, as another program would.
  QDBusPendingCall start(const char* method, const QVariantList& arguments = {}, const char* path = intentsObjectPath,
                         const char* interface = intentsInterfaceName) {
    // The call is addressed to the unique name of the serving connection, so no well-known bus
    // name has to be claimed.
    QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), path, interface,
                                                       QString::fromLatin1(method));
    call.setArguments(arguments);
    // The 20 seconds outlast the 10 that `finish` waits, so a call that hangs fails there as
    // unfinished and is not mistaken for an error reply.
    return caller.asyncCall(call, 20'000);
  }
  // The answer, letting this side serve meanwhile.
  QDBusMessage finish(QDBusPendingCall& pending) {
    EXPECT_TRUE(waitFor([&] { return pending.isFinished(); }, 10s));
    return pending.reply();
  }
  QDBusMessage call(const char* method, const QVariantList& arguments = {}) {
    QDBusPendingCall pending = start(method, arguments);
    return finish(pending);
  }
  static std::string errorName(const QDBusMessage& reply) {
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    return reply.errorName().toStdString();
  }

  // Connecting under a name of its own gives a connection separate from `sessionBus()`, with its
  // own unique name on the bus.
  QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "automation-test-caller");
  std::shared_ptr<FakeIntegrationService> service = std::make_shared<FakeIntegrationService>();
  bool registered = true;
  std::vector<std::function<void(bool)>> questions;
  std::vector<bool> announced;
  std::mutex reportsMutex;
  std::vector<std::string> storageReports;
  // Declared last so that it is destroyed first, while the members its callbacks write to still
  // exist.
  std::unique_ptr<IntentsBus> intents;
};

TEST_F(AutomationBusIntegrationTest, BeforeTheRuntimeEveryActionAnswersDependencyUnavailable) {
  registered = false;
  const std::vector<std::pair<const char*, QVariantList>> actions{
      {"ClearTabrel", {}},
      {"SaveCurrentClipboardAsSnippet", {QString("t")}},
      {"SearchTabrel", {QString("q")}},
      {"SetClipboardToEntry", {0}},
      {"ToggleIncognito", {}},
  };
  for (const auto& [method, arguments] : actions) {
    SCOPED_TRACE(method);
    const QDBusMessage reply = call(method, arguments);
    EXPECT_EQ(errorName(reply), "com.norvik.pellary.Error.DependencyUnavailable");
    EXPECT_FALSE(reply.errorMessage().isEmpty());
  }
  // ClearTabrel looks for the service before it asks, so nobody is questioned about a clear that
  // could not happen.
  EXPECT_TRUE(questions.empty());
  EXPECT_TRUE(service->calls().empty());
}

TEST_F(AutomationBusIntegrationTest, EachFailureHasItsOwnErrorName) {
  using Code = PellaryIntegrationError::Code;
  struct Case {
    std::exception_ptr thrown;
    const char* name;
  };
  // The bus name is part of what callers rely on and need not match the code's name:
  // `unsupportedPreviewContent` is sent as UnsupportedQuickLookContent. The last case has clip
  // text in its exception, which the loop checks does not reach the caller.
  const std::vector<Case> cases{
      {std::make_exception_ptr(PellaryIntegrationError(Code::invalidEntryIndex)), "InvalidEntryIndex"},
      {std::make_exception_ptr(PellaryIntegrationError(Code::maskedContentRequiresReveal)),
       "MaskedContentRequiresReveal"},
      {std::make_exception_ptr(PellaryIntegrationError(Code::noSafeRepresentation)), "NoSafeRepresentation"},
      {std::make_exception_ptr(PellaryIntegrationError(Code::protectedClipboardContent)), "ProtectedClipboardContent"},
      {std::make_exception_ptr(PellaryIntegrationError(Code::invalidURL)), "InvalidURL"},
      {std::make_exception_ptr(PellaryIntegrationError(Code::unsupportedURLAction)), "UnsupportedURLAction"},
      {std::make_exception_ptr(PellaryIntegrationError(Code::unsupportedPreviewContent)),
       "UnsupportedQuickLookContent"},
      {std::make_exception_ptr(PellaryIntegrationError(Code::dependencyUnavailable)), "DependencyUnavailable"},
      {std::make_exception_ptr(OperationCancelled()), "Busy"},
      {std::make_exception_ptr(std::runtime_error("the store broke on entry 'secret text'")), "Failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service->setFailure(c.thrown);
    // Index 5 is within range, so the call gets as far as the service and meets the failure set
    // above.
    const QDBusMessage reply = call("SetClipboardToEntry", {5});
    EXPECT_EQ(errorName(reply), std::string("com.norvik.pellary.Error.") + c.name);
    EXPECT_FALSE(reply.errorMessage().isEmpty());
    EXPECT_FALSE(reply.errorMessage().contains("secret text"));
  }
}

TEST_F(AutomationBusIntegrationTest, ASaveOnAReadOnlyFolderSaysSoToTheCallerAndOnceForStandardError) {
  // The exception names a temporary file, while the expected cause names the folder that holds it,
  // which is the part a person can act on.
  service->setFailure(std::make_exception_ptr(
      std::filesystem::filesystem_error("cannot create file", "/home/u/.config/pellary/.defaults.json.1.tmp",
                                        std::error_code(EROFS, std::generic_category()))));
  const QDBusMessage reply = call("SaveCurrentClipboardAsSnippet", {QString("t")});
  EXPECT_EQ(errorName(reply), "com.norvik.pellary.Error.Failed");
  EXPECT_TRUE(reply.errorMessage().contains("read-only file system")) << reply.errorMessage().toStdString();
  std::lock_guard lock(reportsMutex);
  // One entry exactly, and already there when the reply has arrived, as nothing waits for it here.
  EXPECT_EQ(storageReports,
            std::vector<std::string>{"the folder /home/u/.config/pellary is on a read-only file system"});
}

TEST_F(AutomationBusIntegrationTest, TheExecutorsRulesHold) {
  // Indices outside 1 to 200 never reach the service.
  for (int index : {0, 201, -3}) {
    EXPECT_EQ(errorName(call("SetClipboardToEntry", {index})), "com.norvik.pellary.Error.InvalidEntryIndex");
  }
  // The lowest index allowed; 0 and 201 above are the nearest values on either side of the range.
  EXPECT_EQ(call("SetClipboardToEntry", {1}).type(), QDBusMessage::ReplyMessage);
  // Titles are trimmed, and one with nothing left counts as no title: "" and " \n " both reach the
  // service as (none), "  Greeting " as Greeting. A search text keeps its spaces, which is why "
  // padded " shows up below with two spaces before it and two after.
  EXPECT_EQ(call("SaveCurrentClipboardAsSnippet", {QString("")}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(call("SaveCurrentClipboardAsSnippet", {QString(" \n ")}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(call("SaveCurrentClipboardAsSnippet", {QString("  Greeting ")}).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(call("SearchTabrel", {QString(" padded ")}).type(), QDBusMessage::ReplyMessage);
  // The three refused indices are absent, and the rest are in the order they were made.
  EXPECT_EQ(service->calls(), (std::vector<std::string>{"set 1", "snippet (none)", "snippet (none)", "snippet Greeting",
                                                        "search  padded  20"}));
  // The work ran off the GUI thread.
  for (std::thread::id thread : service->threads()) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(AutomationBusIntegrationTest, SearchAnswersTextWithMaskedEntriesHidden) {
  // The third entry is masked and has an empty preview, so its four bullets come from the answer's
  // formatting. The second shows that a line break in a preview is kept, so one entry can take
  // several lines.
  service->setEntries({entry(1, "first"), entry(2, "two\nlines"), entry(3, "", true), entry(4, "last")});
  QDBusMessage reply = call("SearchTabrel", {QString("x")});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_EQ(reply.arguments().value(0).toString().toStdString(),
            "1. first\n2. two\nlines\n3. \u2022\u2022\u2022\u2022\n4. last");

  // Finding nothing is a success with an empty text, not an error.
  service->setEntries({});
  reply = call("SearchTabrel", {QString("nothing")});
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(reply.arguments().value(0).toString(), QString());
}

TEST_F(AutomationBusIntegrationTest, ToggleIncognitoAnswersTheNewStateAndAnnouncesIt) {
  QDBusMessage first = call("ToggleIncognito");
  QDBusMessage second = call("ToggleIncognito");
  ASSERT_EQ(first.type(), QDBusMessage::ReplyMessage);
  ASSERT_EQ(second.type(), QDBusMessage::ReplyMessage);
  EXPECT_TRUE(first.arguments().value(0).toBool());
  EXPECT_FALSE(second.arguments().value(0).toBool());
  // The replies alone do not prove that both announcements have been made, so this waits for them
  // before comparing.
  ASSERT_TRUE(waitFor([&] { return announced.size() == 2; }));
  EXPECT_EQ(announced, (std::vector<bool>{true, false}));
}

TEST_F(AutomationBusIntegrationTest, ClearingWaitsForThePersonsAnswer) {
  QDBusPendingCall refused = start("ClearTabrel");
  ASSERT_TRUE(waitFor([&] { return questions.size() == 1; }));
  // The reply is held back for as long as the question is open.
  EXPECT_FALSE(refused.isFinished());
  // The list is emptied before the answer is given. Left in place, the old question would satisfy
  // the next wait for size 1 before the second call had asked anything.
  std::exchange(questions, {}).front()(false);
  const QDBusMessage cancelled = finish(refused);
  EXPECT_EQ(errorName(cancelled), "com.norvik.pellary.Error.Cancelled");
  // After a refusal the service is never called.
  EXPECT_TRUE(service->calls().empty());

  QDBusPendingCall accepted = start("ClearTabrel");
  ASSERT_TRUE(waitFor([&] { return questions.size() == 1; }));
  questions.front()(true);
  EXPECT_EQ(finish(accepted).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(service->calls(), std::vector<std::string>{"clear"});
}

TEST_F(AutomationBusIntegrationTest, ASlowSearchHoldsUpNothingElse) {
  service->holdSearches(true);
  QDBusPendingCall search = start("SearchTabrel", {QString("slow")});
  // The search must have reached the service before the toggle is sent; otherwise the toggle might
  // simply be served first and prove nothing.
  ASSERT_TRUE(waitFor([&] { return service->calls().size() == 1; }));
  // The GUI thread serves the next call while the search works.
  const QDBusMessage toggled = call("ToggleIncognito");
  EXPECT_EQ(toggled.type(), QDBusMessage::ReplyMessage);
  // The search is still held, so the toggle was answered during it and not after it.
  EXPECT_FALSE(search.isFinished());
  // Released before waiting, since a held search could not finish within the limit.
  service->holdSearches(false);
  EXPECT_EQ(finish(search).type(), QDBusMessage::ReplyMessage);
}

TEST_F(AutomationBusIntegrationTest, ABurstOfCallsIsServedInTheOrderItCameWithoutAFailure) {
  // As the search engine does, a search that starts ends the one in flight.
  service->endEarlierSearches(true);
  service->holdSearches(true);
  // The loop's number also serves as an entry index, so this must stay within 1 to 200. With one
  // search held, 99 others wait, and the default limit has to leave room for them.
  constexpr int each = 100;
  std::vector<QDBusPendingCall> searches;
  std::vector<QDBusPendingCall> sets;
  std::vector<std::string> searchesSent;
  std::vector<std::string> setsSent;
  // The two kinds are sent alternately, so the sets can only overtake the waiting searches if each
  // kind has its own queue.
  for (int n = 1; n <= each; ++n) {
    searches.push_back(start("SearchTabrel", {QString("query %1").arg(n)}));
    searchesSent.push_back("search query " + std::to_string(n) + " 20");
    sets.push_back(start("SetClipboardToEntry", {n}));
    setsSent.push_back("set " + std::to_string(n));
  }
  auto allFinished = [](const std::vector<QDBusPendingCall>& calls) {
    return std::all_of(calls.begin(), calls.end(), [](const QDBusPendingCall& c) { return c.isFinished(); });
  };
  // Every set is served while the first search still works.
  ASSERT_TRUE(waitFor([&] { return allFinished(sets); }, 10s));
  // Just one search has been handed to the service and the other 99 wait their turn. Handed over
  // together, each would end the one before it, and the callers would get Busy.
  EXPECT_EQ(callsBeginningWith("search").size(), 1u);
  EXPECT_FALSE(searches.front().isFinished());
  service->holdSearches(false);
  ASSERT_TRUE(waitFor([&] { return allFinished(searches); }, 10s));

  for (std::vector<QDBusPendingCall>* calls : {&sets, &searches}) {
    for (QDBusPendingCall& pending : *calls) {
      // Both lists have finished by now, so the replies can be read without waiting.
      const QDBusMessage reply = pending.reply();
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage)
          << reply.errorName().toStdString() << ": " << reply.errorMessage().toStdString();
    }
  }
  // Order is compared within each kind only; between the kinds it depends on when the searches
  // were released.
  EXPECT_EQ(callsBeginningWith("set"), setsSent);
  EXPECT_EQ(callsBeginningWith("search"), searchesSent);
}

TEST_F(AutomationBusIntegrationTest, ACallThatFindsTooManyOfItsKindWaitingIsRefusedAsBusy) {
  // Replaces the object from SetUp with one that lets two calls of a kind wait.
  registerIntents(2);
  service->holdSearches(true);
  QDBusPendingCall served = start("SearchTabrel", {QString("served")});
  // Once the service has the first search it no longer counts as waiting. The five calls then
  // divide into one served, two waiting and two refused.
  ASSERT_TRUE(waitFor([&] { return service->calls().size() == 1; }));
  std::vector<QDBusPendingCall> waiting{start("SearchTabrel", {QString("waits 1")}),
                                        start("SearchTabrel", {QString("waits 2")})};
  std::vector<QDBusPendingCall> refused{start("SearchTabrel", {QString("refused 1")}),
                                        start("SearchTabrel", {QString("refused 2")})};
  for (QDBusPendingCall& pending : refused) {
    // These answers arrive while the first search is still held, so a refusal does not wait for
    // the queue to move.
    const QDBusMessage reply = finish(pending);
    EXPECT_EQ(errorName(reply), "com.norvik.pellary.Error.Busy");
    EXPECT_EQ(reply.errorMessage().toStdString(), tooManyWaitingFailure().message);
  }
  // Another kind has a line of its own.
  EXPECT_EQ(call("SetClipboardToEntry", {4}).type(), QDBusMessage::ReplyMessage);
  service->holdSearches(false);
  EXPECT_EQ(finish(served).type(), QDBusMessage::ReplyMessage);
  for (QDBusPendingCall& pending : waiting) EXPECT_EQ(finish(pending).type(), QDBusMessage::ReplyMessage);
  // The calls that waited are served in order, and the refused ones never reached the service.
  EXPECT_EQ(callsBeginningWith("search"),
            (std::vector<std::string>{"search served 20", "search waits 1 20", "search waits 2 20"}));
}

TEST_F(AutomationBusIntegrationTest, TheApplicationObjectOpensURLsAndSavesTheSelection) {
  // The handlers below write to these two by reference, so they are declared before `application`
  // and outlive it.
  std::vector<std::string> opened;
  std::function<void(std::optional<AutomationFailure>)> pendingSave;
  ApplicationBus::Handlers handlers;
  handlers.openURLs = [&](const std::vector<std::string>& urls,
                          std::function<void(std::optional<AutomationFailure>)> done) {
    opened = urls;
    done(std::nullopt);
  };
  handlers.saveSelection = [&](std::function<void(std::optional<AutomationFailure>)> done) {
    // Keeping `done` leaves the call open, and the test decides when and from which thread it is
    // answered.
    pendingSave = std::move(done);
  };
  ApplicationBus application(std::move(handlers));
  std::string failure;
  ASSERT_TRUE(application.registerOnSessionBus(failure)) << failure;
  const char* path = applicationObjectPath;
  const char* interface = applicationInterfaceName;

  QDBusPendingCall open = start("OpenURLs", {QStringList{"pellary://search?q=a", "pellary://toggle"}}, path, interface);
  EXPECT_EQ(finish(open).type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(opened, (std::vector<std::string>{"pellary://search?q=a", "pellary://toggle"}));

  QDBusPendingCall save = start("SaveSelection", {}, path, interface);
  // `pendingSave` becomes non-empty when the handler has run, which shows that the call arrived.
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(pendingSave); }));
  EXPECT_FALSE(save.isFinished());
  // Answered from another thread, as a save in the background is.
  std::thread([done = pendingSave] { done(unreadableSelectionFailure()); }).join();
  // The failure given to `done` on the other thread comes back to the caller as a D-Bus error with
  // the same name and message.
  const QDBusMessage refused = finish(save);
  EXPECT_EQ(errorName(refused), "com.norvik.pellary.Error.NoSafeRepresentation");
  EXPECT_EQ(refused.errorMessage(), "Pellary could not read supported clipboard content.");

  // Cleared so that the next wait sees the second call's function and not the one left from the
  // first.
  pendingSave = {};
  QDBusPendingCall kept = start("SaveSelection", {}, path, interface);
  ASSERT_TRUE(waitFor([&] { return static_cast<bool>(pendingSave); }));
  // No failure means the save succeeded, and the caller gets a plain reply.
  pendingSave(std::nullopt);
  EXPECT_EQ(finish(kept).type(), QDBusMessage::ReplyMessage);
}

TEST_F(AutomationBusIntegrationTest, WithoutItsHandlerSaveSelectionAnswersDependencyUnavailable) {
  // Without handlers the object still registers, and the method answers with an error of its own
  // instead of being unknown on the bus.
  ApplicationBus application({});
  std::string failure;
  ASSERT_TRUE(application.registerOnSessionBus(failure)) << failure;
  QDBusPendingCall save = start("SaveSelection", {}, applicationObjectPath, applicationInterfaceName);
  EXPECT_EQ(errorName(finish(save)), "com.norvik.pellary.Error.DependencyUnavailable");
}

}  // namespace
}  // namespace pellary::app
