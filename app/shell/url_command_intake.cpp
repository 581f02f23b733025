/*
 * Turns command URLs into actions and checks them beforehand. A search goes straight to its
 * handler, while other commands need the service and run through the runCommand handler. Without a
 * service they wait as text in a bounded queue until drain passes them through the same path
 * again.
 */
#include "app/shell/url_command_intake.h"

#include <utility>

#include "app/shell/serial_background_runner.h"
#include "core/automation/pellary_integration_error.h"

namespace pellary::app {

// Routes the URL without running it. Only a search has a further check, on the length of its
// query; routing errors become the returned failure.
std::optional<AutomationFailure> refusalOfURL(std::string_view url) {
  try {
    const PellaryURLRoute route = PellaryURLRouter().route(url);
    if (route.kind == PellaryURLRoute::Kind::search && isSearchQueryTooLong(route.query)) {
      return automationFailure(PellaryIntegrationError::Code::queryTooLong);
    }
  } catch (const PellaryIntegrationError& error) {
    return automationFailure(error.code());
  }
  return std::nullopt;
}

// Stops at the first refused link. With several links the message gains its place, as in "Link 2
// of 3: ". The promise that none was opened holds only if this runs before handle.
std::optional<AutomationFailure> refusalOfURLs(const std::vector<std::string>& urls) {
  for (std::size_t i = 0; i < urls.size(); ++i) {
    std::optional<AutomationFailure> refusal = refusalOfURL(urls[i]);
    if (!refusal) continue;
    if (urls.size() > 1) {
      refusal->message = "Link " + std::to_string(i + 1) + " of " + std::to_string(urls.size()) + ": " +
                         refusal->message + " None of the links was opened.";
    }
    return refusal;
  }
  return std::nullopt;
}

PellaryURLCommandIntake::PellaryURLCommandIntake(Handlers handlers) : handlers_(std::move(handlers)) {
  if (!handlers_.runCommand) {
    // The runner sits in a shared pointer because std::function needs a copyable callable; copies
    // of the handler then share one runner.
    handlers_.runCommand = [runner = std::make_shared<SerialBackgroundRunner>()](std::function<void()> task) {
      runner->run(std::move(task));
    };
  }
}

void PellaryURLCommandIntake::handle(const std::vector<std::string>& urls,
                                     const std::shared_ptr<PellaryIntegrationServicing>& service) {
  for (const std::string& url : urls) handleOne(url, service);
}

void PellaryURLCommandIntake::drain(const std::shared_ptr<PellaryIntegrationServicing>& service) {
  // The queue is emptied before the loop, since handleOne appends to it again when service is
  // null. Looping over the taken list keeps that from changing the sequence being walked.
  std::deque<std::string> taken = std::exchange(pending_, {});
  for (const std::string& url : taken) handleOne(url, service);
}

void PellaryURLCommandIntake::handleOne(const std::string& url,
                                        const std::shared_ptr<PellaryIntegrationServicing>& service) {
  PellaryURLRoute route;
  try {
    route = PellaryURLRouter().route(url);
  } catch (const PellaryIntegrationError&) {
    return;  // another scheme, an unknown command or an index out of range
  }
  // Search needs no service, so it is shown at once, even ahead of commands still waiting.
  if (route.kind == PellaryURLRoute::Kind::search) {
    if (handlers_.showSearch) handlers_.showSearch(route.query);
    return;
  }
  if (service) {
    runCommand(route, service);
    return;
  }
  // At the limit the oldest waiting URL gives way to the newest.
  if (pending_.size() == pendingLimit) pending_.pop_front();
  pending_.push_back(url);
}

void PellaryURLCommandIntake::runCommand(const PellaryURLRoute& route,
                                         std::shared_ptr<PellaryIntegrationServicing> service) {
  // The task holds its own copies of the route, service and callback and does not use this object,
  // so it may run after the intake is gone.
  handlers_.runCommand([route, service = std::move(service), toggled = handlers_.incognitoToggled] {
    try {
      if (route.kind == PellaryURLRoute::Kind::toggleIncognito) {
        // The handler's toggle, keeping the new state for the notification.
        const bool incognito = service->toggleIncognito();
        if (toggled) toggled(incognito);
        return;
      }
      PellaryURLCommandHandler(service).handle(route);
    } catch (...) {
      // No such entry, a masked entry, a failing store: a URL has nobody to tell.
    }
  });
}

}  // namespace pellary::app
