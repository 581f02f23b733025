#include "app/shell/automation/automation_failure.h"

#include "core/foundation/cancellation.h"
#include "core/snippets/snippet_expansion.h"

namespace pellary::app {
namespace {

AutomationFailure failureOf(const AutomationFailureText& text) {
  return {std::string(automationErrorPrefix) + std::string(text.name), std::string(text.message)};
}

}  // namespace

AutomationFailure automationFailure(PellaryIntegrationError::Code code) {
  for (const auto& [known, text] : integrationFailureTexts) {
    if (known == code) return failureOf(text);
  }
  return failedFailure();
}

AutomationFailure cancelledFailure() {
  return failureOf(cancelledFailureText);
}

AutomationFailure unreadableSelectionFailure() {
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
    return failedFailure();
  }
}

}  // namespace pellary::app
