/*
 * Binds global hotkeys through the desktop portal over D-Bus and calls the registered handler when
 * the portal reports a shortcut. Registrations change a map under the mutex and queue a bind;
 * binding then runs as a chain of asynchronous steps: close the old session, create one with the
 * current list, bind the shortcuts, publish the new state. `step_` lets one chain run at a time,
 * and `dirty_` remembers changes made meanwhile so that a finished chain starts another. A failed
 * call or a vanished portal drops the session and leaves the next attempt to a timer or to the
 * portal's return.
 */
#include "app/runtime/portal/portal_hotkey_client.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaObject>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "app/runtime/portal/portal_trigger.h"

namespace pellary::app {
namespace {

constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* requestInterface = "org.freedesktop.portal.Request";
constexpr const char* sessionInterface = "org.freedesktop.portal.Session";
constexpr uint responseSuccess = 0;
constexpr uint responseCancelled = 1;
// Bounds of the wait between attempts, which doubles after each failed call: 2, 4, 8, 16 and 32
// seconds, then 60, because 64 is cut to the upper bound.
constexpr int firstRetryMs = 2'000;
constexpr int lastRetryMs = 60'000;

// One shortcut as the portal carries it: (sa{sv}).
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

// Writes the two fields in the order of the D-Bus signature. The reading operator below must use
// the same order, or the values no longer match their types.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  argument << shortcut.id << shortcut.properties;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.properties;
  argument.endStructure();
  return argument;
}

}  // namespace
}  // namespace pellary::app

// The macro specialises a Qt template and has to stand at global scope, which is why the
// namespaces are closed before it and opened again after it.
Q_DECLARE_METATYPE(pellary::app::PortalShortcut)
Q_DECLARE_METATYPE(pellary::app::PortalShortcuts)

namespace pellary::app {
namespace {

// Qt can marshal these types only once they are registered. The static local makes that happen
// once, however often and from whichever thread this is called.
void registerPortalTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    return true;
  }();
  (void)registered;
}

// The part of the bus's unique name that the portal puts in its object paths.
QString senderPart(const QDBusConnection& bus) {
  // A unique name such as ":1.42" becomes "1_42", since neither colons nor dots are allowed in an
  // object path.
  QString name = bus.baseService();
  if (name.startsWith(QLatin1Char(':'))) name.remove(0, 1);
  return name.replace(QLatin1Char('.'), QLatin1Char('_'));
}

// Session handles arrive as an object path in signals and may come as a plain string in a
// response. Both end up as the same text here, so they can be compared directly.
QString pathText(const QVariant& value) {
  if (value.canConvert<QDBusObjectPath>()) {
    const QString path = value.value<QDBusObjectPath>().path();
    if (!path.isEmpty()) return path;
  }
  return value.toString();
}

}  // namespace

// These ids go out with the shortcut list and come back in answers and activations, where
// actionForPortalShortcutId() turns them into actions again.
QString portalShortcutId(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::toggleSearch:
      return QStringLiteral("search");
    case HotkeyAction::toggleIncognito:
      return QStringLiteral("incognito");
    case HotkeyAction::cycleOlder:
      return QStringLiteral("older");
    case HotkeyAction::cycleNewer:
      return QStringLiteral("newer");
  }
  return {};
}

// Inverts portalShortcutId() by trying the listed actions, so a new action must be added to this
// list as well as to the switch, or its activations are dropped.
std::optional<HotkeyAction> actionForPortalShortcutId(const QString& id) {
  for (HotkeyAction action : {HotkeyAction::toggleSearch, HotkeyAction::toggleIncognito, HotkeyAction::cycleOlder,
                              HotkeyAction::cycleNewer}) {
    if (portalShortcutId(action) == id) return action;
  }
  return std::nullopt;
}

QString portalShortcutDescription(HotkeyAction action) {
  switch (action) {
    case HotkeyAction::toggleSearch:
      return QStringLiteral("Open search");
    case HotkeyAction::toggleIncognito:
      return QStringLiteral("Toggle incognito");
    case HotkeyAction::cycleOlder:
      return QStringLiteral("Previous older entry");
    case HotkeyAction::cycleNewer:
      return QStringLiteral("Return to newer entry");
  }
  return {};
}

// Ids that belong to no action are skipped. A shortcut without a trigger description stays in the
// map with an empty text, and of two answers with the same id the later one counts.
std::map<HotkeyAction, std::string> portalBoundTriggers(const QList<PortalShortcutAnswer>& shortcuts) {
  std::map<HotkeyAction, std::string> triggers;
  for (const PortalShortcutAnswer& shortcut : shortcuts) {
    const std::optional<HotkeyAction> action = actionForPortalShortcutId(shortcut.id);
    if (!action) continue;
    triggers[*action] = shortcut.properties.value(QStringLiteral("trigger_description")).toString().toStdString();
  }
  return triggers;
}

namespace {

// The a(sa{sv}) of an answer as it came off the bus.
QList<PortalShortcutAnswer> readShortcuts(const QVariant& value) {
  registerPortalTypes();
  PortalShortcuts list;
  // A value of another type, or none at all, leaves the list empty and so reads as no shortcuts.
  if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> list;
  QList<PortalShortcutAnswer> shortcuts;
  for (const PortalShortcut& shortcut : list) shortcuts.append({shortcut.id, shortcut.properties});
  return shortcuts;
}

}  // namespace

// Asks for the interface's version property and looks only at whether a normal reply came, not at
// the number. The call blocks its thread for up to ten seconds, and an error or timeout counts as
// not offered.
bool PortalHotkeyClient::offeredBy(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  QDBusMessage get =
      QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(portalPath),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QString::fromLatin1(shortcutsInterface) << QStringLiteral("version");
  // Starting the portal and its backends takes a moment the first time.
  const QDBusMessage reply = bus.call(get, QDBus::Block, 10'000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

PortalHotkeyClient::PortalHotkeyClient(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  registerPortalTypes();
  bus_.connect(QString::fromLatin1(service), QString::fromLatin1(portalPath), QString::fromLatin1(shortcutsInterface),
               QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
  bus_.connect(QString::fromLatin1(service), QString::fromLatin1(portalPath), QString::fromLatin1(shortcutsInterface),
               QStringLiteral("ShortcutsChanged"), this, SLOT(shortcutsChanged(QDBusMessage)));
  watcher_ =
      new QDBusServiceWatcher(QString::fromLatin1(service), bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString& oldOwner, const QString& newOwner) {
            // When one owner replaces another both names are set and both calls run. The order
            // matters: the first drops the old session and starts the retry timer, the second
            // stops that timer and binds at once.
            if (!oldOwner.isEmpty()) portalVanished();
            if (!newOwner.isEmpty()) portalAppeared();
          });
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, [this] { scheduleBind(); });
}

PortalHotkeyClient::~PortalHotkeyClient() {
  close();
}

// Accepts the combination locally and returns before the portal has been asked, so success here
// does not mean that the shortcut is bound; that outcome arrives later through the state. It
// throws when the combination has no portal trigger or is already registered.
HotkeyToken PortalHotkeyClient::registerCombination(const HotkeyCombination& combination, HotkeyAction action,
                                                    Handler handler) {
  std::uint32_t identifier = 0;
  {
    MutexLock lock(mutex_);
    identifier = nextIdentifier_++;
    // After the counter wraps around, 0 is skipped and numbering goes on from 1.
    if (nextIdentifier_ == 0) nextIdentifier_ = 1;
    if (!portalTrigger(combination)) throw HotkeySystemError::registrationFailed(unknownTrigger);
    const bool held = std::any_of(registrations_.begin(), registrations_.end(),
                                  [&](const auto& entry) { return entry.second.combination == combination; });
    if (held) throw HotkeySystemError::conflict();
    registrations_[identifier] = {action, combination, std::move(handler)};
    dirty_ = true;
  }
  // Queued so that it runs on this object's thread, because the session and step fields are used
  // without the mutex. It also comes after the lock is released.
  QMetaObject::invokeMethod(this, &PortalHotkeyClient::scheduleBind, Qt::QueuedConnection);
  return HotkeyToken{identifier};
}

void PortalHotkeyClient::unregister(HotkeyToken token) {
  {
    MutexLock lock(mutex_);
    // An unknown or already removed token changes nothing and causes no new binding.
    if (registrations_.erase(token.rawValue) == 0) return;
    dirty_ = true;
  }
  QMetaObject::invokeMethod(this, &PortalHotkeyClient::scheduleBind, Qt::QueuedConnection);
}

// Tells only whether the combination can be written as a portal trigger. It looks neither at
// existing registrations nor at what the portal would grant.
bool PortalHotkeyClient::isAvailable(const HotkeyCombination& combination) {
  return portalTrigger(combination).has_value();
}

void PortalHotkeyClient::close() {
  // Set first, so that binds already queued and answers still to come start nothing new.
  closed_ = true;
  retry_.stop();
  if (session_.isEmpty()) return;
  QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), session_,
                                                        QString::fromLatin1(sessionInterface), QStringLiteral("Close"));
  // Sent before the program's connection closes; no answer is awaited.
  bus_.send(message);
  // Messages on one connection keep their order, so an answer to this ping shows that the Close
  // before it has reached the portal. The wait ends after one second at the latest.
  bus_.call(QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(portalPath),
                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
            QDBus::Block, 1'000);
  session_.clear();
}

void PortalHotkeyClient::scheduleBind() {
  // Four registrations in a row queue four calls of this method. The first queues bind() behind
  // the other three, which return here, so the portal is asked once.
  if (closed_ || bindQueued_) return;
  bindQueued_ = true;
  // Registrations come one after another: one binding answers them all.
  QMetaObject::invokeMethod(
      this,
      [this] {
        bindQueued_ = false;
        bind();
      },
      Qt::QueuedConnection);
}

void PortalHotkeyClient::bind() {
  // A running chain is left alone; `dirty_` stays set, and finishStep() comes back here once the
  // chain has ended.
  if (closed_ || step_ != Step::idle) return;
  {
    MutexLock lock(mutex_);
    // Cleared before the list is read: a registration arriving in between sets it again and costs
    // one more binding rather than being lost.
    dirty_ = false;
  }
  if (state_.phase != PortalBindingState::Phase::binding) setState({PortalBindingState::Phase::binding, {}});
  if (session_.isEmpty()) {
    createSession();
    return;
  }
  // A session binds only the shortcuts it was created with: a new one for the new list.
  step_ = Step::closing;
  QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), session_,
                                                        QString::fromLatin1(sessionInterface), QStringLiteral("Close"));
  // Cleared as soon as the message is built, so activations still arriving for the old session no
  // longer match.
  session_.clear();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    // The result of the Close is not looked at; the next session is created even if the portal
    // reported an error.
    step_ = Step::idle;
    if (!closed_) createSession();
  });
}

// Builds the list under the mutex, since registrations may change from other threads. The trigger
// is sent as a preference, and the one really bound is read from the portal's answer.
QVariant PortalHotkeyClient::shortcutList() const {
  PortalShortcuts list;
  MutexLock lock(mutex_);
  for (const auto& [identifier, registration] : registrations_) {
    QVariantMap properties{{QStringLiteral("description"), portalShortcutDescription(registration.action)}};
    if (const std::optional<QString> trigger = portalTrigger(registration.combination)) {
      properties.insert(QStringLiteral("preferred_trigger"), *trigger);
    }
    list.append({portalShortcutId(registration.action), properties});
  }
  return QVariant::fromValue(list);
}

void PortalHotkeyClient::createSession() {
  // Kept so that CreateSession and BindShortcuts carry the same list even if registrations change
  // between the two calls.
  asked_ = shortcutList();
  step_ = Step::creating;
  QVariantMap options{{QStringLiteral("session_handle_token"), QString::fromLatin1(sessionToken)},
                      {QStringLiteral("shortcuts"), asked_}};
  request(QStringLiteral("CreateSession"), {}, options, &PortalHotkeyClient::sessionCreated);
}

void PortalHotkeyClient::bindShortcuts() {
  step_ = Step::binding;
  // request() appends the options as the last argument, so they are not part of this list.
  request(QStringLiteral("BindShortcuts"), {QVariant::fromValue(QDBusObjectPath(session_)), asked_, QString()}, {},
          &PortalHotkeyClient::shortcutsBound);
}

// Predicts the object path the portal gives a request: sender "1_42" and token "pellary3" give
// ".../request/1_42/pellary3". request() relies on it to listen before it calls.
QString PortalHotkeyClient::requestPath(const QString& token) const {
  return QStringLiteral("/org/freedesktop/portal/desktop/request/") + senderPart(bus_) + QLatin1Char('/') + token;
}

// Sends one portal call and arranges for `answered` to get its Response signal. The method reply
// only confirms or corrects the request's path; the results come with the signal. There is room
// for one pending request, which `step_` guards.
void PortalHotkeyClient::request(const QString& method, QList<QVariant> arguments, QVariantMap options,
                                 void (PortalHotkeyClient::*answered)(uint, const QVariantMap&)) {
  const QString token = QStringLiteral("pellary%1").arg(++requestCounter_);
  options.insert(QStringLiteral("handle_token"), token);
  // Followed before the call, so that an answer sent at once is not missed.
  pendingRequest_ = requestPath(token);
  pendingAnswer_ = answered;
  bus_.connect(QString::fromLatin1(service), pendingRequest_, QString::fromLatin1(requestInterface),
               QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
  QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(portalPath),
                                                        QString::fromLatin1(shortcutsInterface), method);
  arguments.append(options);
  message.setArguments(arguments);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, expected = pendingRequest_](QDBusPendingCallWatcher* call) {
            call->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *call;
            // The Response can overtake the method reply. By then the pending path is empty or
            // belongs to the next request, and this reply must not disturb it.
            if (expected != pendingRequest_) return;  // answered already, or given up
            if (reply.isError()) {
              requestFailed();
              return;
            }
            // An older portal names the request otherwise: follow the path it gave.
            const QString path = reply.value().path();
            if (path != pendingRequest_) {
              bus_.disconnect(QString::fromLatin1(service), pendingRequest_, QString::fromLatin1(requestInterface),
                              QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
              pendingRequest_ = path;
              bus_.connect(QString::fromLatin1(service), pendingRequest_, QString::fromLatin1(requestInterface),
                           QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
            }
          });
}

void PortalHotkeyClient::responded(uint response, const QVariantMap& results) {
  if (pendingRequest_.isEmpty() || !pendingAnswer_) return;
  bus_.disconnect(QString::fromLatin1(service), pendingRequest_, QString::fromLatin1(requestInterface),
                  QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
  pendingRequest_.clear();
  // Both pending fields are emptied before the call, because the callee may send the next request
  // and fill them again, as sessionCreated() does through bindShortcuts().
  auto answered = std::exchange(pendingAnswer_, nullptr);
  (this->*answered)(response, results);
}

void PortalHotkeyClient::sessionCreated(uint response, const QVariantMap& results) {
  // Code 1 means the user dismissed the request; any other code except 0 is treated as a refusal.
  // Neither starts the retry timer, so the user is not asked again and again.
  if (response != responseSuccess) {
    step_ = Step::idle;
    setState({response == responseCancelled ? PortalBindingState::Phase::dismissed : PortalBindingState::Phase::refused,
              {}});
    finishStep();
    return;
  }
  session_ = pathText(results.value(QStringLiteral("session_handle")));
  // A success without a session handle leaves nothing to bind to and is treated as a refusal.
  if (session_.isEmpty()) {
    step_ = Step::idle;
    setState({PortalBindingState::Phase::refused, {}});
    finishStep();
    return;
  }
  bindShortcuts();
}

void PortalHotkeyClient::shortcutsBound(uint response, const QVariantMap& results) {
  step_ = Step::idle;
  // The portal answered, even if it said no, so the next failure starts again from the shortest
  // wait.
  retryDelayMs_ = 0;
  if (response == responseSuccess) {
    setState({PortalBindingState::Phase::bound,
              portalBoundTriggers(readShortcuts(results.value(QStringLiteral("shortcuts"))))});
  } else {
    setState({response == responseCancelled ? PortalBindingState::Phase::dismissed : PortalBindingState::Phase::refused,
              {}});
  }
  finishStep();
}

// Handles a call that failed on the bus, unlike a refusal, which arrives as a response. The
// session is forgotten, so the next attempt creates a new one. Changes made meanwhile need no
// finishStep(), because the retry binds the current list.
void PortalHotkeyClient::requestFailed() {
  bus_.disconnect(QString::fromLatin1(service), pendingRequest_, QString::fromLatin1(requestInterface),
                  QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
  pendingRequest_.clear();
  pendingAnswer_ = nullptr;
  step_ = Step::idle;
  session_.clear();
  setState({PortalBindingState::Phase::unavailable, {}});
  // The portal may be starting or gone: ask again later, less often each time.
  retryDelayMs_ = retryDelayMs_ == 0 ? firstRetryMs : std::min(retryDelayMs_ * 2, lastRetryMs);
  if (!closed_) retry_.start(retryDelayMs_);
}

void PortalHotkeyClient::finishStep() {
  bool again = false;
  {
    MutexLock lock(mutex_);
    again = dirty_;
  }
  if (again) scheduleBind();
}

void PortalHotkeyClient::setState(PortalBindingState state) {
  // Equal states are swallowed, so listeners hear of real changes only. The new state is stored
  // before the signal, and a slot that reads it sees the new value.
  if (state == state_) return;
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

void PortalHotkeyClient::portalAppeared() {
  retry_.stop();
  retryDelayMs_ = 0;
  // If a chain is already running, it is left to finish.
  if (step_ == Step::idle) scheduleBind();
}

void PortalHotkeyClient::portalVanished() {
  // Its sessions and requests went with it.
  if (!pendingRequest_.isEmpty()) {
    bus_.disconnect(QString::fromLatin1(service), pendingRequest_, QString::fromLatin1(requestInterface),
                    QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
  }
  // Emptying the path also makes a late reply to the old call fail its comparison in request(), so
  // it cannot count as a second failure.
  pendingRequest_.clear();
  pendingAnswer_ = nullptr;
  step_ = Step::idle;
  session_.clear();
  setState({PortalBindingState::Phase::unavailable, {}});
  if (closed_) return;
  retryDelayMs_ = firstRetryMs;
  retry_.start(retryDelayMs_);
}

void PortalHotkeyClient::activated(const QDBusMessage& message) {
  // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
  const QList<QVariant> arguments = message.arguments();
  // Signals for another session, such as one just replaced, are ignored.
  if (arguments.size() < 2 || session_.isEmpty() || pathText(arguments[0]) != session_) return;
  const std::optional<HotkeyAction> action = actionForPortalShortcutId(arguments[1].toString());
  if (!action) return;
  Handler handler;
  {
    MutexLock lock(mutex_);
    for (const auto& [identifier, registration] : registrations_) {
      if (registration.action == *action) handler = registration.handler;
    }
  }
  // Called on a copy after the lock is released, so a handler may register or unregister hotkeys
  // without blocking on the mutex.
  if (handler) handler(*action);
}

void PortalHotkeyClient::shortcutsChanged(const QDBusMessage& message) {
  const QList<QVariant> arguments = message.arguments();
  if (arguments.size() < 2 || session_.isEmpty() || pathText(arguments[0]) != session_) return;
  // While a new binding is under way its own answer will bring the triggers; taking these now
  // would report `bound` too early.
  if (state_.phase != PortalBindingState::Phase::bound) return;
  setState({PortalBindingState::Phase::bound, portalBoundTriggers(readShortcuts(arguments[1]))});
}

}  // namespace pellary::app
