#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/automation/bus_reply.h"
#include "app/shell/automation/serial_background_runner.h"
#include "core/automation/integration_service.h"

namespace pellary::app {

inline constexpr const char* intentsObjectPath = "/com/norvik/pellary/Intents";
inline constexpr const char* intentsInterfaceName = "com.norvik.pellary.Intents";

// The text SearchTabrel answers: one line "N. preview" per entry, "••••" in
// place of a masked entry's preview, joined by line feeds; "" without entries.
std::string searchTabrelResultText(const std::vector<IntegrationSearchEntry>& entries);

// The five actions other programs run on the history over the session bus
// (com.norvik.pellary.Intents on /com/norvik/pellary/Intents). Each finds the
// integration service (before the runtime runs, every action answers
// DependencyUnavailable), applies the executor's rules (20 results, indices 1
// to 200, titles trimmed) and answers once its work, run off the GUI thread,
// is done; failures are the D-Bus errors of automation_failure.h. Clearing
// asks the person first; an incognito change is announced.
//
// Calls are served in the order they came, one at a time for each kind:
// searches in one line, so that none ends another, and the other actions in
// a second, so that a slow search holds none of them up. A call that finds
// `waitingCallLimit` calls of its kind waiting is refused (Busy).
class IntentsBus : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.norvik.pellary.Intents")

 public:
  struct Dependencies {
    // The integration service, null until the runtime runs; the intents'
    // dependency store's when absent.
    std::function<std::shared_ptr<PellaryIntegrationServicing>()> service;
    // Asks whether to clear; `answer` is called once on the GUI thread.
    // Absent: the answer is no.
    std::function<void(std::function<void(bool clear)> answer)> confirmClear;
    // Incognito was changed by a caller: the new state, on the GUI thread.
    std::function<void(bool incognito)> incognitoChanged;
    // Where the actions run; the application's thread pool when absent.
    std::function<void(std::function<void()>)> runInBackground;
    // An entry asked for had damaged content: one line for stderr, from any
    // thread; nowhere when absent.
    std::function<void()> reportDamagedEntry;
    // A save the disk refused (storageFailureCause): its cause, for one
    // line on stderr, from any thread; nowhere when absent.
    std::function<void(const std::string& cause)> reportStorageFailure;
    // How many calls of one kind may wait behind the one being served.
    std::size_t waitingCallLimit = 256;
  };

  explicit IntentsBus(Dependencies dependencies, QObject* parent = nullptr);
  ~IntentsBus() override;

  // Exports the object on the bus; false with the reason when it cannot.
  bool registerOn(QDBusConnection bus, std::string& failure);

 public Q_SLOTS:
  Q_SCRIPTABLE void ClearTabrel();
  Q_SCRIPTABLE void SaveCurrentClipboardAsSnippet(const QString& title);
  Q_SCRIPTABLE QString SearchTabrel(const QString& query);
  Q_SCRIPTABLE void SetClipboardToEntry(int index);
  Q_SCRIPTABLE bool ToggleIncognito();

 private:
  // Delays the current call's reply into `reply`; the service, or null when
  // the call was answered already (another user, no service yet).
  std::shared_ptr<PellaryIntegrationServicing> beginCall(std::optional<BusReply>& reply);
  // Queues the action behind the calls of its line, off the GUI thread;
  // what it throws becomes the reply.
  void runAction(SerialBackgroundRunner& line, BusReply reply, std::function<void(const BusReply&)> action) const;

  Dependencies dependencies_;
  std::unique_ptr<SerialBackgroundRunner> searches_;
  std::unique_ptr<SerialBackgroundRunner> actions_;
  std::unique_ptr<QDBusConnection> registeredOn_;
};

}  // namespace pellary::app
