#include "app/shell/automation/url_command_intake.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/shell/support/fake_integration_service.h"

namespace pellary::app {
namespace {

using testing::FakeIntegrationService;

// Commands run when the test says so, in the order given.
struct Intake {
  // The handlers capture this and write to the members below, so an Intake has to stay where it
  // was built.
  Intake() {
    PellaryURLCommandIntake::Handlers handlers;
    handlers.showSearch = [this](const std::string& query) { searches.push_back(query); };
    handlers.runCommand = [this](std::function<void()> command) { commands.push_back(std::move(command)); };
    handlers.incognitoToggled = [this](bool incognito) { toggled.push_back(incognito); };
    intake = std::make_unique<PellaryURLCommandIntake>(std::move(handlers));
  }
  void runCommands() {
    // The list is emptied before the first command runs, so a command that adds another cannot
    // disturb the loop; the new one waits for the next call.
    for (const auto& command : std::exchange(commands, {})) command();
  }

  std::unique_ptr<PellaryURLCommandIntake> intake;
  std::vector<std::string> searches;
  std::vector<std::function<void()>> commands;
  std::vector<bool> toggled;
};

TEST(PellaryURLCommandIntakeTest, EachRouteWithAndWithoutTheService) {
  struct Case {
    const char* name;
    std::string url;
    std::vector<std::string> searches;      // shown at once, with or without the service
    std::vector<std::string> serviceCalls;  // with the service
    // True only for valid service commands; searches and refused links never wait.
    bool queuedWithoutService;
  };
  // The index cases fix both ends of the range: 200 is taken, 0 and 201 are refused. A space must
  // be escaped: x%20y arrives as "x y", while the raw space in "a b" makes the whole link invalid.
  const std::vector<Case> cases{
      {"a search shows the panel", "pellary://search?q=abc", {"abc"}, {}, false},
      {"the scheme and host in any case", "PELLARY://Search?q=x%20y", {"x y"}, {}, false},
      {"a search without a query", "pellary://search", {""}, {}, false},
      {"set puts an entry back", "pellary://set?index=3", {}, {"set 3"}, true},
      {"the highest index", "pellary://set?index=200", {}, {"set 200"}, true},
      {"toggle flips incognito", "pellary://toggle", {}, {"toggle"}, true},
      {"index 0", "pellary://set?index=0", {}, {}, false},
      {"index 201", "pellary://set?index=201", {}, {}, false},
      {"no index", "pellary://set", {}, {}, false},
      {"another scheme", "https://set?index=3", {}, {}, false},
      {"another command", "pellary://clear", {}, {}, false},
      {"not a URL", "pellary://search?q=a b", {}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Intake before;
    before.intake->handle({c.url}, nullptr);
    EXPECT_EQ(before.searches, c.searches);
    // Without a service nothing may be handed over to run; the link itself is kept instead.
    EXPECT_TRUE(before.commands.empty());
    EXPECT_EQ(before.intake->pending(),
              c.queuedWithoutService ? std::deque<std::string>{c.url} : std::deque<std::string>{});

    Intake running;
    auto service = std::make_shared<FakeIntegrationService>();
    running.intake->handle({c.url}, service);
    // The handler only stored the command, so the service sees no call before this.
    running.runCommands();
    EXPECT_EQ(running.searches, c.searches);
    EXPECT_EQ(service->calls(), c.serviceCalls);
    EXPECT_TRUE(running.intake->pending().empty());
  }
}

TEST(PellaryURLCommandIntakeTest, QueuedCommandsRunInArrivalOrderOnceTheServiceIsThere) {
  Intake intake;
  // Four links arrive in two lists, but the search is shown at once and takes no place in the
  // queue, which leaves three.
  intake.intake->handle({"pellary://set?index=2", "pellary://search?q=now", "pellary://toggle"}, nullptr);
  intake.intake->handle({"pellary://set?index=1"}, nullptr);
  EXPECT_EQ(intake.searches, std::vector<std::string>{"now"});
  EXPECT_EQ(intake.intake->pending(),
            (std::deque<std::string>{"pellary://set?index=2", "pellary://toggle", "pellary://set?index=1"}));

  // Still no service: everything waits again, in the same order.
  intake.intake->drain(nullptr);
  EXPECT_EQ(intake.intake->pending().size(), 3u);

  auto service = std::make_shared<FakeIntegrationService>();
  intake.intake->drain(service);
  EXPECT_TRUE(intake.intake->pending().empty());
  // drain hands over one command per waiting link and runs none of them itself.
  ASSERT_EQ(intake.commands.size(), 3u);
  intake.runCommands();
  EXPECT_EQ(service->calls(), (std::vector<std::string>{"set 2", "toggle", "set 1"}));
  // The toggle command passes on the state the service returned, here true, and only after it ran.
  EXPECT_EQ(intake.toggled, std::vector<bool>{true});
}

TEST(PellaryURLCommandIntakeTest, AtMost32WaitAndTheOldestGoesFirst) {
  Intake intake;
  std::vector<std::string> urls;
  // Forty links against a limit of 32 push out the first eight, so index 9 is at the front and
  // index 40 at the back.
  for (int index = 1; index <= 40; ++index) urls.push_back("pellary://set?index=" + std::to_string(index));
  intake.intake->handle(urls, nullptr);
  ASSERT_EQ(intake.intake->pending().size(), PellaryURLCommandIntake::pendingLimit);
  EXPECT_EQ(intake.intake->pending().front(), "pellary://set?index=9");
  EXPECT_EQ(intake.intake->pending().back(), "pellary://set?index=40");
}

TEST(PellaryURLCommandIntakeTest, AFailingCommandIsDroppedAndTheNextStillRuns) {
  Intake intake;
  auto service = std::make_shared<FakeIntegrationService>();
  // The failure applies to both commands below, which is why the toggle is called but reports no
  // new state.
  service->setFailure(
      std::make_exception_ptr(PellaryIntegrationError(PellaryIntegrationError::Code::invalidEntryIndex)));
  intake.intake->handle({"pellary://set?index=7", "pellary://toggle"}, service);
  // The exception has to be caught inside the command; if it escaped, the loop would stop before
  // the toggle.
  EXPECT_NO_THROW(intake.runCommands());
  EXPECT_EQ(service->calls(), (std::vector<std::string>{"set 7", "toggle"}));
  EXPECT_TRUE(intake.toggled.empty());
}

TEST(PellaryURLCommandIntakeTest, AListIsAnsweredOnceWithTheFirstFailingCommand) {
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::optional<PellaryIntegrationError::Code> failure;
    std::optional<AutomationFailure> answer;
  };
  const AutomationFailure damaged = automationFailure(PellaryIntegrationError::Code::damagedEntryContent);
  AutomationFailure secondOfTwo = damaged;
  // The number is the link's place in the whole list, searches included: the set link is second
  // although it is the only service command. A list of one link gets the message without this
  // prefix.
  secondOfTwo.message = "Link 2 of 2: " + damaged.message;
  const std::vector<Case> cases{
      {"all ran", {"pellary://set?index=1", "pellary://search?q=a"}, std::nullopt, std::nullopt},
      {"a damaged entry", {"pellary://set?index=1"}, PellaryIntegrationError::Code::damagedEntryContent, damaged},
      {"the second of two",
       {"pellary://search?q=a", "pellary://set?index=1"},
       PellaryIntegrationError::Code::damagedEntryContent,
       secondOfTwo},
      {"an unreadable link",
       {"pellary://frobnicate"},
       std::nullopt,
       automationFailure(PellaryIntegrationError::Code::unsupportedURLAction)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Intake intake;
    auto service = std::make_shared<FakeIntegrationService>();
    if (c.failure) service->setFailure(std::make_exception_ptr(PellaryIntegrationError(*c.failure)));
    std::vector<std::optional<AutomationFailure>> answers;
    // The callback belongs to the whole list, not to each link, so two links still give one
    // answer.
    intake.intake->handle(c.urls, service, [&](std::optional<AutomationFailure> answer) { answers.push_back(answer); });
    intake.runCommands();
    ASSERT_EQ(answers.size(), 1u) << "answered once, after every command ran";
    EXPECT_EQ(answers[0], c.answer);
  }
}

TEST(PellaryURLCommandIntakeTest, AWaitingLinkIsAnsweredWhenItRunsOrIsPushedOut) {
  Intake intake;
  std::vector<std::optional<AutomationFailure>> first;
  std::vector<std::optional<AutomationFailure>> rest;
  intake.intake->handle({"pellary://toggle"}, nullptr, [&](std::optional<AutomationFailure> a) { first.push_back(a); });
  // A list as long as the limit fills the queue by itself, so the toggle already waiting is one
  // too many and is pushed out.
  std::vector<std::string> urls(PellaryURLCommandIntake::pendingLimit, "pellary://set?index=1");
  intake.intake->handle(urls, nullptr, [&](std::optional<AutomationFailure> a) { rest.push_back(a); });
  ASSERT_EQ(first.size(), 1u) << "the oldest was pushed out";
  // A dropped link will never run, so its caller is told at once that the service was unavailable.
  EXPECT_EQ(first[0], automationFailure(PellaryIntegrationError::Code::dependencyUnavailable));
  EXPECT_TRUE(rest.empty());

  auto service = std::make_shared<FakeIntegrationService>();
  intake.intake->drain(service);
  // Handing the commands over is not enough: the answer depends on how they end.
  EXPECT_TRUE(rest.empty()) << "not before the commands ran";
  intake.runCommands();
  ASSERT_EQ(rest.size(), 1u);
  // All the links of the second list share this one answer, empty because none failed.
  EXPECT_EQ(rest[0], std::nullopt);
}

}  // namespace
}  // namespace pellary::app
