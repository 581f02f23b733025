// The running instance's object on the session bus: what `pellary <verb>`
// asks of it. One slot per method, each handed to the shell by a handler;
// later verbs add their method beside ShowMenu.
#pragma once

#include <QObject>
#include <functional>
#include <string>

namespace pellary::app {

inline constexpr const char* applicationObjectPath = "/com/norvik/pellary";
inline constexpr const char* applicationInterfaceName = "com.norvik.pellary.Application";

class ApplicationBus : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.norvik.pellary.Application")

 public:
  struct Handlers {
    // Opens the tray window at the pointer.
    std::function<void()> showMenu;
    // Shows the search panel, or hides it when it shows.
    std::function<void()> toggleSearch;
  };

  explicit ApplicationBus(Handlers handlers, QObject* parent = nullptr);
  ~ApplicationBus() override;

  // Exports the object on the session bus; false with the reason when it cannot.
  bool registerOnSessionBus(std::string& failure);

 public Q_SLOTS:
  Q_SCRIPTABLE void ShowMenu();
  Q_SCRIPTABLE void ToggleSearch();

 private:
  Handlers handlers_;
  bool registered_ = false;
};

enum class ApplicationCallResult { done, notRunning, failed };

// Calls `method` (no arguments) on the running instance, for the command
// line; `failure` says why when it is not done.
ApplicationCallResult callRunningInstance(const char* method, std::string& failure);

}  // namespace pellary::app
