/*
 * Shows notices through the desktop's notification service, one call at a time. notify queues a
 * text, sendNext sends the oldest, and each finished call starts the next until the queue is
 * empty. The id from a valid reply goes into the following call, which makes the server replace
 * the earlier notice.
 */
#include "app/shell/automation/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace pellary::app {
namespace {

constexpr int serverDefaultTimeout = -1;
// In milliseconds; when it runs out the call finishes with an error and the queue moves on.
constexpr int answerWait = 5'000;

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::make_unique<QDBusConnection>(std::move(bus))) {}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(const QString& text) {
  if (!bus_->isConnected()) return;
  waiting_.push_back(text);
  sendNext();
}

void DesktopNotifier::sendNext() {
  // Waiting for the call under way lets the next one carry the id it brings back.
  if (sending_ || waiting_.empty()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  call << QStringLiteral("Pellary") << shownId_ << QString() << waiting_.front() << QString() << QStringList()
       << QVariantMap() << serverDefaultTimeout;
  waiting_.pop_front();
  sending_ = true;
  // Without a server the bus answers with an error, which is dropped; a
  // server that does not answer holds the next notice only this long.
  auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call, answerWait), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    const QDBusPendingReply<uint> reply = *finished;
    if (reply.isValid()) shownId_ = reply.value();
    finished->deleteLater();
    // Cleared before sendNext, which would otherwise return at once and leave the queue standing.
    sending_ = false;
    sendNext();
  });
}

}  // namespace pellary::app
