#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/automation/automation_failure.h"
#include "core/automation/integration_service.h"
#include "core/automation/url_router.h"

namespace pellary::app {

// Why a pellary:// URL cannot be carried out (another scheme, an unknown
// command, a bad entry number, a search text too long), or nothing when it
// routes. The message never repeats the URL: it may hold clip text.
std::optional<AutomationFailure> refusalOfURL(std::string_view url);
// The first refused URL of a list, its message naming its place when there
// are several; nothing when every one routes.
std::optional<AutomationFailure> refusalOfURLs(const std::vector<std::string>& urls);

// What the application does with pellary:// URLs from outside (the desktop's
// scheme handler, a second `pellary`, OpenURLs on the bus), one URL after
// another: a search shows the panel with its query at once; set and toggle run
// on the integration service off the GUI thread, one after another, or wait
// for the service until the runtime has started. Unreadable URLs are dropped;
// a handed-over list is answered once all of its URLs ran, with the first
// failing command's failure. GUI thread only.
class PellaryURLCommandIntake {
 public:
  // The most URLs that wait for the runtime; the oldest goes first.
  static constexpr std::size_t pendingLimit = 32;

  struct Handlers {
    // Puts the query into the search panel and shows it; drops it when
    // there is no panel yet.
    std::function<void(const std::string& query)> showSearch;
    // Runs a command off the GUI thread, commands in the order given; a
    // SerialBackgroundRunner when absent.
    std::function<void(std::function<void()>)> runCommand;
    // A URL changed incognito: the new state, on the command's thread.
    std::function<void(bool incognito)> incognitoToggled;
  };

  // How a list of URLs ended: nothing when every one ran, else why the first
  // that failed did; called once, from any thread.
  using Done = std::function<void(std::optional<AutomationFailure>)>;

  explicit PellaryURLCommandIntake(Handlers handlers);

  // `service` is null until the runtime has started.
  void handle(const std::vector<std::string>& urls, const std::shared_ptr<PellaryIntegrationServicing>& service,
              Done done = {});
  // Takes the waiting URLs out and handles them in order.
  void drain(const std::shared_ptr<PellaryIntegrationServicing>& service);

  // The URLs waiting for the runtime, oldest first.
  const std::deque<std::string>& pending() const { return pending_; }

 private:
  using Finished = std::function<void(std::optional<AutomationFailure>)>;

  void handleOne(const std::string& url, const std::shared_ptr<PellaryIntegrationServicing>& service,
                 Finished finished);
  void runCommand(const PellaryURLRoute& route, std::shared_ptr<PellaryIntegrationServicing> service,
                  Finished finished);

  Handlers handlers_;
  std::deque<std::string> pending_;
  // Beside pending_: how each waiting URL reports its end.
  std::deque<Finished> pendingFinished_;
};

}  // namespace pellary::app
