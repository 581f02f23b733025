/*
 * Applies the front end's fixed limits and title trimming, then hands each call to the shared
 * service, whose results and errors come back unchanged. Every method goes through service_, so it
 * must not be null.
 */
#include "core/automation/intent_executor.h"

#include <utility>

#include "core/foundation/text.h"

namespace pellary {

PellaryIntentExecutor::PellaryIntentExecutor(std::shared_ptr<PellaryIntegrationServicing> service)
    : service_(std::move(service)) {}

std::vector<IntegrationSearchEntry> PellaryIntentExecutor::searchTabrel(const std::string& query) const {
  return service_->searchTabrel(query, searchLimit);
}

void PellaryIntentExecutor::setClipboardToEntry(std::int64_t index) const {
  // Holds for whatever implementation stands behind service_, not just the live one.
  if (index < 1 || index > LivePellaryIntegrationService::maximumEntryIndex) {
    throw PellaryIntegrationError(PellaryIntegrationError::Code::invalidEntryIndex);
  }
  service_->setClipboardToEntry(index);
}

void PellaryIntentExecutor::clearTabrel() const {
  service_->clearTabrel();
}

bool PellaryIntentExecutor::toggleIncognito() const {
  return service_->toggleIncognito();
}

void PellaryIntentExecutor::saveCurrentClipboardAsSnippet(const std::optional<std::string>& title) const {
  // Gives the service one form of "no title": "  " is passed on as nullopt, " Notes " as "Notes".
  std::optional<std::string> trimmed;
  if (title) {
    trimmed = text::trim(*title);
    if (trimmed->empty()) trimmed.reset();
  }
  service_->saveCurrentClipboardAsSnippet(trimmed);
}

}  // namespace pellary
