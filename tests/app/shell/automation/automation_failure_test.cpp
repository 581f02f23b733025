#include "app/shell/automation/automation_failure.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "core/foundation/cancellation.h"
#include "core/snippets/snippet_expansion.h"

namespace pellary::app {
namespace {

TEST(AutomationFailureTest, ASnippetRefusedForItsTitleSaysSoAndOtherErrorsStayGeneric) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::string message;
  };
  const Case cases[] = {
      {"title too long",
       std::make_exception_ptr(
           SnippetValidationFailure({SnippetValidationIssue::titleTooLong(SnippetValidator::maximumTitleLength)})),
       "Pellary cannot use that snippet. Keep the title within 120 characters."},
      {"anything else", std::make_exception_ptr(std::runtime_error("disk")), failedFailure().message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AutomationFailure failure = automationFailure(c.error);
    EXPECT_EQ(failure.name, failedFailure().name);
    EXPECT_EQ(failure.message, c.message);
  }
}

TEST(AutomationFailureTest, ASearchAnotherSearchEndedIsBusyNotAGenericFailure) {
  const AutomationFailure failure = automationFailure(std::make_exception_ptr(OperationCancelled()));
  EXPECT_EQ(failure.name, "com.norvik.pellary.Error.Busy");
  EXPECT_NE(failure.name, failedFailure().name);
  EXPECT_NE(failure.message.find("another search"), std::string::npos);
  EXPECT_NE(failure.message.find("Try again"), std::string::npos);
}

}  // namespace
}  // namespace pellary::app
