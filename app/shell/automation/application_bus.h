// The running instance's object on the session bus: what `pellary <verb>`
// asks of it. One slot per method, each handed to the shell by a handler;
// later verbs add their method beside ShowMenu.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/automation/automation_failure.h"

namespace pellary::app {

inline constexpr const char* applicationObjectPath = "/com/norvik/pellary";
inline constexpr const char* applicationInterfaceName = "com.norvik.pellary.Application";

class ApplicationBus : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.norvik.pellary.Application")

 public:
  struct Handlers {
    // Opens the tray window at the pointer.
    std::function<void()> showMenu;
    // Handles pellary:// URLs in order, as the desktop hands them over;
    // `done` says how they ended, from any thread.
    std::function<void(const std::vector<std::string>& urls,
                       std::function<void(std::optional<AutomationFailure>)> done)>
        openURLs;
    // Keeps what is selected; `done` says how it ended, from any thread.
    std::function<void(std::function<void(std::optional<AutomationFailure>)> done)> saveSelection;
    // Shows the search panel, or hides it when it shows.
    std::function<void()> toggleSearch;
    // Brings up the settings window.
    std::function<void()> showSettings;
  };

  explicit ApplicationBus(Handlers handlers, QObject* parent = nullptr);
  ~ApplicationBus() override;

  // Exports the object on the session bus; false with the reason when it cannot.
  bool registerOnSessionBus(std::string& failure);

 public Q_SLOTS:
  Q_SCRIPTABLE void ShowMenu();
  // Answers once the commands ran: an error names the first that failed.
  Q_SCRIPTABLE void OpenURLs(const QStringList& urls);
  // Answers once the selection was kept or refused.
  Q_SCRIPTABLE void SaveSelection();
  Q_SCRIPTABLE void ToggleSearch();
  Q_SCRIPTABLE void ShowSettings();

 private:
  // False, with AccessDenied sent, for a caller of another user: the methods
  // act on this session's screen and history.
  bool acceptCaller();

  Handlers handlers_;
  bool registered_ = false;
};

}  // namespace pellary::app
