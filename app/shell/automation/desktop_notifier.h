#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>

namespace pellary::app {

inline constexpr const char* incognitoOnNotice = "Incognito is on. Pellary is not recording.";
inline constexpr const char* incognitoOffNotice = "Incognito is off. Pellary is recording again.";

// Shows short notices as desktop notifications (org.freedesktop.Notifications
// on the session bus) when a notification server is there, and does nothing
// otherwise. A notice replaces the one shown before it. Never waits for the
// server. GUI thread only.
class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);
  ~DesktopNotifier() override;

  void notify(const QString& text);

 private:
  std::unique_ptr<QDBusConnection> bus_;
  // The server's number of the last notice shown; 0 before one.
  uint shownId_ = 0;
};

}  // namespace pellary::app
