/*
 * Checks and carries out URLs, turning the router's exceptions into failures. The refusal
 * functions only parse; the intake acts. `handle` gives each URL a callback into a shared batch,
 * and `handleOne` answers it at once, passes it to `runCommand`, or parks it until `drain` brings
 * a service. The batch counts these callbacks and answers the list after the last. The queues
 * belong to the GUI thread, while the batch has a lock because commands finish elsewhere.
 */
#include "app/shell/automation/url_command_intake.h"

#include <mutex>
#include <utility>

#include "app/shell/automation/serial_background_runner.h"
#include "core/automation/pellary_integration_error.h"

namespace pellary::app {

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

std::optional<AutomationFailure> refusalOfURLs(const std::vector<std::string>& urls) {
  for (std::size_t i = 0; i < urls.size(); ++i) {
    std::optional<AutomationFailure> refusal = refusalOfURL(urls[i]);
    if (!refusal) continue;
    if (urls.size() > 1) {
      // With three URLs and the second refused, the text starts "Link 2 of 3: "; a single URL
      // keeps its message unchanged.
      refusal->message = "Link " + std::to_string(i + 1) + " of " + std::to_string(urls.size()) + ": " +
                         refusal->message + " None of the links was opened.";
    }
    return refusal;
  }
  return std::nullopt;
}

namespace {

// Collects the ends of one list's URLs, which finish on different threads.
struct Batch {
  std::mutex mutex;
  std::size_t left = 0;
  std::size_t count = 0;
  std::optional<AutomationFailure> first;
  PellaryURLCommandIntake::Done done;

  // First means first to finish, not first in the list: an unreadable link 3, refused during the
  // loop in `handle`, can come before the failure of link 1, still running as a command. Later
  // failures are discarded.
  void finish(std::size_t index, std::optional<AutomationFailure> failure) {
    std::optional<AutomationFailure> answer;
    {
      const std::lock_guard lock(mutex);
      if (failure && !first) {
        if (count > 1) {
          failure->message =
              "Link " + std::to_string(index + 1) + " of " + std::to_string(count) + ": " + failure->message;
        }
        first = std::move(failure);
      }
      if (--left != 0) return;
      answer = first;
    }
    if (done) done(std::move(answer));
  }
};

}  // namespace

PellaryURLCommandIntake::PellaryURLCommandIntake(Handlers handlers) : handlers_(std::move(handlers)) {
  if (!handlers_.runCommand) {
    handlers_.runCommand = [runner = std::make_shared<SerialBackgroundRunner>()](std::function<void()> task) {
      runner->run(std::move(task));
    };
  }
}

void PellaryURLCommandIntake::handle(const std::vector<std::string>& urls,
                                     const std::shared_ptr<PellaryIntegrationServicing>& service, Done done) {
  if (urls.empty()) {
    if (done) done(std::nullopt);
    return;
  }
  auto batch = std::make_shared<Batch>();
  // The full count goes in before the loop, since searches and unreadable URLs finish inside
  // `handleOne`. Counting up URL by URL could reach zero after the first of two and answer early.
  batch->left = batch->count = urls.size();
  batch->done = std::move(done);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    handleOne(urls[i], service,
              [batch, i](std::optional<AutomationFailure> failure) { batch->finish(i, std::move(failure)); });
  }
}

void PellaryURLCommandIntake::drain(const std::shared_ptr<PellaryIntegrationServicing>& service) {
  // Both queues are emptied first: if `service` is null, `handleOne` parks the URLs again in the
  // fresh queues without disturbing this loop.
  std::deque<std::string> taken = std::exchange(pending_, {});
  std::deque<Finished> finished = std::exchange(pendingFinished_, {});
  for (std::size_t i = 0; i < taken.size(); ++i) handleOne(taken[i], service, std::move(finished[i]));
}

void PellaryURLCommandIntake::handleOne(const std::string& url,
                                        const std::shared_ptr<PellaryIntegrationServicing>& service,
                                        Finished finished) {
  PellaryURLRoute route;
  try {
    route = PellaryURLRouter().route(url);
  } catch (const PellaryIntegrationError& error) {
    // Another scheme, an unknown command or an index out of range.
    finished(automationFailure(error.code()));
    return;
  }
  if (route.kind == PellaryURLRoute::Kind::search) {
    if (handlers_.showSearch) handlers_.showSearch(route.query);
    finished(std::nullopt);
    return;
  }
  if (service) {
    runCommand(route, service, std::move(finished));
    return;
  }
  // With 32 waiting, a 33rd drops the oldest, whose callback must still run or its batch would
  // never reach zero. Both queues are popped and pushed together, because position alone links a
  // URL to its callback.
  if (pending_.size() == pendingLimit) {
    pending_.pop_front();
    Finished dropped = std::move(pendingFinished_.front());
    pendingFinished_.pop_front();
    dropped(automationFailure(PellaryIntegrationError::Code::dependencyUnavailable));
  }
  pending_.push_back(url);
  pendingFinished_.push_back(std::move(finished));
}

void PellaryURLCommandIntake::runCommand(const PellaryURLRoute& route,
                                         std::shared_ptr<PellaryIntegrationServicing> service, Finished finished) {
  // The task captures copies and not `this`, so it does not depend on the intake still existing
  // when it runs.
  handlers_.runCommand(
      [route, service = std::move(service), toggled = handlers_.incognitoToggled, finished = std::move(finished)] {
        std::optional<AutomationFailure> failure;
        try {
          if (route.kind == PellaryURLRoute::Kind::toggleIncognito) {
            // The handler's toggle, keeping the new state for the notification.
            const bool incognito = service->toggleIncognito();
            if (toggled) toggled(incognito);
          } else {
            PellaryURLCommandHandler(service).handle(route);
          }
        } catch (...) {
          // No such entry, a damaged or masked entry, a failing store.
          failure = automationFailure(std::current_exception());
        }
        // Outside the try, so that an exception from the callback is not taken for a failed
        // command and reported a second time.
        finished(std::move(failure));
      });
}

}  // namespace pellary::app
