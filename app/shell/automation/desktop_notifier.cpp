#include "app/shell/automation/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace pellary::app {
namespace {

constexpr int serverDefaultTimeout = -1;

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::make_unique<QDBusConnection>(std::move(bus))) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(const QString& text) {
  if (!bus_->isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QStringLiteral("Pellary") << shownId_ << QString() << text << QString() << QStringList() << QVariantMap()
       << serverDefaultTimeout;
  // Without a server the bus answers with an error, which is dropped.
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    const QDBusPendingReply<uint> reply = *finished;
    if (reply.isValid()) shownId_ = reply.value();
    finished->deleteLater();
  });
}

}  // namespace pellary::app
