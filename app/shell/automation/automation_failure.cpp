/*
 * Turns error codes and caught exceptions into the D-Bus error name and message a caller receives.
 * Fixed wordings come from the header's texts through failureOf. For an exception, the specific
 * types are tried first, then storageFault looks for a disk problem the person can put right, and
 * whatever is left becomes Failed.
 */
#include "app/shell/automation/automation_failure.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "core/foundation/cancellation.h"
#include "core/snippets/snippet_expansion.h"

namespace pellary::app {
namespace {

// Joins the prefix and the short name, so Busy goes out as the prefix followed by Busy.
AutomationFailure failureOf(const AutomationFailureText& text) {
  return {std::string(automationErrorPrefix) + std::string(text.name), std::string(text.message)};
}

// The cause is a clause without capital or full stop, because it is set into the middle of a
// sentence; the remedy is a sentence of its own and points to a string literal.
struct StorageFault {
  std::string cause;
  const char* remedy;
};

// Rethrows the error to learn its type, so the pointer must not be null.
std::optional<StorageFault> storageFault(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& failure) {
    // The errno values below have their meaning only in these two categories; the same number in
    // another category could be a different error.
    if (failure.code().category() != std::generic_category() && failure.code().category() != std::system_category()) {
      return std::nullopt;
    }
    std::string file;
    if (const auto* filesystem = dynamic_cast<const std::filesystem::filesystem_error*>(&failure)) {
      // For /data/pellary/history the folder is /data/pellary, and a full disk then reads "the
      // disk that holds the folder /data/pellary is full". Without a path the text says "its
      // folder".
      if (!filesystem->path1().empty()) file = filesystem->path1().parent_path().string();
    }
    const std::string where = file.empty() ? std::string("its folder") : "the folder " + file;
    switch (failure.code().value()) {
      case EROFS:
        return StorageFault{where + " is on a read-only file system",
                            "Make it writable (or remount it) and try again."};
      case ENOSPC:
      // A used-up quota is reported as a full disk, as freeing space helps in both cases.
      case EDQUOT:
        return StorageFault{"the disk that holds " + where + " is full", "Free some space and try again."};
      case EACCES:
      case EPERM:
        return StorageFault{"this user may not write in " + where, "Give your user write access and try again."};
      default:
        return std::nullopt;
    }
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

AutomationFailure automationFailure(PellaryIntegrationError::Code code) {
  for (const auto& [known, text] : integrationFailureTexts) {
    if (known == code) return failureOf(text);
  }
  // Reached by a code that has no entry in the table.
  return failedFailure();
}

AutomationFailure cancelledFailure() {
  return failureOf(cancelledFailureText);
}

AutomationFailure unreadableSelectionFailure() {
  // Keeps the error name of this case and replaces only the message.
  AutomationFailure failure = automationFailure(PellaryIntegrationError::Code::noSafeRepresentation);
  failure.message = std::string(unreadableSelectionMessage);
  return failure;
}

AutomationFailure failedFailure() {
  return failureOf(failedFailureText);
}

AutomationFailure tooManyWaitingFailure() {
  return failureOf(tooManyWaitingFailureText);
}

AutomationFailure automationFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const PellaryIntegrationError& integration) {
    return automationFailure(integration.code());
  } catch (const OperationCancelled&) {
    // The search engine runs one search at a time: the panel's typing can
    // overtake a search from outside.
    return failureOf(busyFailureText);
  } catch (const SnippetValidationFailure& invalid) {
    // Says what to change; the issue texts name no snippet content.
    AutomationFailure failure = failedFailure();
    failure.message = "Pellary cannot use that snippet.";
    for (const SnippetValidationIssue& issue : invalid.issues()) failure.message += " " + issue.message();
    return failure;
  } catch (...) {
    // storageFault rethrows the same exception; the exception_ptr keeps it alive for this second
    // look.
    if (auto fault = storageFault(error)) {
      AutomationFailure failure = failedFailure();
      failure.message = "Pellary could not save it: " + fault->cause + ". Nothing was changed. " + fault->remedy;
      return failure;
    }
    return failedFailure();
  }
}

std::optional<std::string> storageFailureCause(std::exception_ptr error) {
  if (auto fault = storageFault(error)) return fault->cause;
  return std::nullopt;
}

}  // namespace pellary::app
