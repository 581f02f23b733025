/*
 * Checks the thin layer that applies an action's own rules before it hands the call to the
 * integration service. A recording service notes each call that gets through, so the tests can
 * tell a refusal by the executor from one further down. The checks cover the range of entry
 * indexes, the fixed search limit and the tidying of snippet titles. Errors raised by the service
 * itself are expected to pass through untouched.
 */
#include "core/automation/intent_executor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/automation/support/recording_integration_service.h"

namespace pellary {
namespace {

// An index is accepted from 1 to 200, both ends included. For 0, 201 and -3 the list of calls must
// stay empty, which shows that the executor refuses them itself.
TEST(PellaryIntentExecutorTest, AppliesTheActionsRulesBeforeTheService) {
  struct Case {
    const char* name;
    std::function<void(const PellaryIntentExecutor&)> action;
    std::vector<std::string> calls;  // what reached the service
    std::optional<PellaryIntegrationError::Code> error;
  };
  const std::vector<Case> cases{
      {"search", [](auto& e) { e.searchTabrel("kind:url"); }, {"search"}, {}},
      {"index 0", [](auto& e) { e.setClipboardToEntry(0); }, {}, PellaryIntegrationError::Code::invalidEntryIndex},
      {"index 201", [](auto& e) { e.setClipboardToEntry(201); }, {}, PellaryIntegrationError::Code::invalidEntryIndex},
      {"index -3", [](auto& e) { e.setClipboardToEntry(-3); }, {}, PellaryIntegrationError::Code::invalidEntryIndex},
      {"index 1", [](auto& e) { e.setClipboardToEntry(1); }, {"set"}, {}},
      {"index 200", [](auto& e) { e.setClipboardToEntry(200); }, {"set"}, {}},
      {"clear", [](auto& e) { e.clearTabrel(); }, {"clear"}, {}},
      {"toggle", [](auto& e) { EXPECT_TRUE(e.toggleIncognito()); }, {"toggle"}, {}},
      {"snippet", [](auto& e) { e.saveCurrentClipboardAsSnippet(std::nullopt); }, {"snippet"}, {}},
  };
  for (const Case& c : cases) {
    // A fresh service for each case, so its calls can be compared as a whole list.
    auto service = std::make_shared<testing::RecordingIntegrationService>();
    const PellaryIntentExecutor executor(service);
    if (c.error) {
      try {
        c.action(executor);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const PellaryIntegrationError& error) {
        EXPECT_EQ(error.code(), *c.error) << c.name;
      }
    } else {
      c.action(executor);
    }
    EXPECT_EQ(service->calls, c.calls) << c.name;
  }
}

// The limit of 20 goes along even with an empty query, which is passed on and not refused. A title
// of white space arrives as no title, so the service can then choose one from the text.
TEST(PellaryIntentExecutorTest, SearchesAskForTwentyAndTitlesArriveTrimmedOrAsNone) {
  auto service = std::make_shared<testing::RecordingIntegrationService>();
  const PellaryIntentExecutor executor(service);
  executor.searchTabrel("");
  executor.searchTabrel("a query");
  EXPECT_EQ(service->searches, (std::vector<std::pair<std::string, std::int64_t>>{{"", 20}, {"a query", 20}}));

  executor.saveCurrentClipboardAsSnippet(" \n\t ");
  executor.saveCurrentClipboardAsSnippet("  Meeting notes \n");
  executor.saveCurrentClipboardAsSnippet(std::nullopt);
  EXPECT_EQ(service->snippetTitles,
            (std::vector<std::optional<std::string>>{std::nullopt, "Meeting notes", std::nullopt}));
}

TEST(PellaryIntentExecutorTest, ServiceErrorsComeBackUnchanged) {
  auto service = std::make_shared<testing::RecordingIntegrationService>();
  // The exception is not an integration error, so catching it by its own type shows that the
  // executor does not wrap it.
  service->failure = std::make_exception_ptr(std::runtime_error("engine failed"));
  const PellaryIntentExecutor executor(service);
  EXPECT_THROW(executor.searchTabrel("x"), std::runtime_error);
  EXPECT_THROW(executor.clearTabrel(), std::runtime_error);
}

}  // namespace
}  // namespace pellary
