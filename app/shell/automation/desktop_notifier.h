#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <deque>
#include <memory>

namespace pellary::app {

inline constexpr const char* incognitoOnNotice = "Incognito is on. Pellary is not recording.";
inline constexpr const char* incognitoOffNotice = "Incognito is off. Pellary is recording again.";

// Shows short notices as desktop notifications (org.freedesktop.Notifications
// on the session bus) when a notification server is there, and does nothing
// otherwise. A notice replaces the one shown before it. Never waits for the
// server: a notice is sent once the one before it was answered, so notices
// reach the server in the order given and each knows the one it replaces.
// GUI thread only.
class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);
  ~DesktopNotifier() override;

  void notify(const QString& text);

 private:
  void sendNext();

  std::unique_ptr<QDBusConnection> bus_;
  // The server's number of the last notice shown; 0 before one.
  uint shownId_ = 0;
  std::deque<QString> waiting_;
  bool sending_ = false;
};

}  // namespace pellary::app
