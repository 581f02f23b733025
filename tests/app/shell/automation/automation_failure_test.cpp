/*
 * Checks how an exception thrown by an automation action becomes the name and message its caller
 * sees. `automationFailure` takes an exception pointer and picks the answer by the type caught,
 * and for system errors by the error code. `storageFailureCause` supplies the wording when a disk
 * refuses a save and gives nothing for other errors, which then keep the generic message. The
 * cases are tables of made-up exceptions, so neither a bus nor a real disk is needed.
 */
#include "app/shell/automation/automation_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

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
  // The expected text spells out 120 while the error is built from `maximumTitleLength`, so the
  // two must agree.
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
    // Both cases keep the generic name; only the message tells them apart.
    EXPECT_EQ(failure.name, failedFailure().name);
    EXPECT_EQ(failure.message, c.message);
  }
}

TEST(AutomationFailureTest, ASearchAnotherSearchEndedIsBusyNotAGenericFailure) {
  const AutomationFailure failure = automationFailure(std::make_exception_ptr(OperationCancelled()));
  EXPECT_EQ(failure.name, "com.norvik.pellary.Error.Busy");
  EXPECT_NE(failure.name, failedFailure().name);
  // Only the parts that matter to the caller are checked: what ended the search, and that it can
  // be repeated.
  EXPECT_NE(failure.message.find("another search"), std::string::npos);
  EXPECT_NE(failure.message.find("Try again"), std::string::npos);
}

TEST(AutomationFailureTest, ASaveTheDiskRefusedNamesItsCauseAndItsFolder) {
  // Throws as a failed save would, with the path of the temporary file; the cause must name its
  // folder.
  auto refused = [](int code) {
    return std::make_exception_ptr(std::filesystem::filesystem_error("cannot create file",
                                                                     "/home/u/.config/pellary/.defaults.json.1.tmp",
                                                                     std::error_code(code, std::generic_category())));
  };
  struct Case {
    const char* name;
    std::exception_ptr error;
    std::optional<std::string> cause;  // nothing: the generic failure
  };
  // A full disk and a used-up quota share one wording. An error without a path falls back to "its
  // folder". The last case has a text that reads like a read-only disk but carries no error code,
  // so it must stay generic: the code decides, not the words.
  const Case cases[] = {
      {"read-only", refused(EROFS), "the folder /home/u/.config/pellary is on a read-only file system"},
      {"disk full", refused(ENOSPC), "the disk that holds the folder /home/u/.config/pellary is full"},
      {"over quota", refused(EDQUOT), "the disk that holds the folder /home/u/.config/pellary is full"},
      {"no permission", refused(EACCES), "this user may not write in the folder /home/u/.config/pellary"},
      {"without a path", std::make_exception_ptr(std::system_error(std::error_code(ENOSPC, std::generic_category()))),
       "the disk that holds its folder is full"},
      {"another errno", refused(EIO), std::nullopt},
      {"not a system error", std::make_exception_ptr(std::runtime_error("Read-only file system")), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(storageFailureCause(c.error), c.cause);
    const AutomationFailure failure = automationFailure(c.error);
    EXPECT_EQ(failure.name, failedFailure().name);
    if (c.cause) {
      // Position 0 means the message begins with this text; more may follow it.
      EXPECT_EQ(failure.message.find("Pellary could not save it: " + *c.cause + ". Nothing was changed."), 0u)
          << failure.message;
    } else {
      EXPECT_EQ(failure.message, failedFailure().message);
    }
  }
}

}  // namespace
}  // namespace pellary::app
