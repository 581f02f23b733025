#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/automation/hotkey_model.h"
#include "core/foundation/mutex.h"

class QDBusServiceWatcher;

namespace pellary::app {

// The shortcut ids the portal session uses, one per action of the Shortcuts
// page: the ids of its rows.
QString portalShortcutId(HotkeyAction action);
std::optional<HotkeyAction> actionForPortalShortcutId(const QString& id);
// What the desktop shows beside each shortcut in its own settings.
QString portalShortcutDescription(HotkeyAction action);

// What the desktop made of the shortcuts asked for.
struct PortalBindingState {
  enum class Phase {
    // Nothing asked for yet, or an answer pending.
    binding,
    // Answered: `triggers` holds what it bound (possibly nothing).
    bound,
    // The desktop refused (or failed) the session or the binding.
    refused,
    // The person dismissed the desktop's dialog.
    dismissed,
    // The portal went away; shortcuts are bound again once it is back.
    unavailable,
  };
  Phase phase = Phase::binding;
  // The actions the desktop bound, each with the description of its trigger
  // as the desktop gives it (empty when it gave none).
  std::map<HotkeyAction, std::string> triggers;

  bool operator==(const PortalBindingState&) const = default;
};

// One shortcut of a portal's answer: its id and properties.
struct PortalShortcutAnswer {
  QString id;
  QVariantMap properties;
};

// The actions a BindShortcuts (or ShortcutsChanged) answer names, with their
// trigger descriptions (empty when it gives none). Ids of no action are
// left out.
std::map<HotkeyAction, std::string> portalBoundTriggers(const QList<PortalShortcutAnswer>& shortcuts);

// The desktop's global shortcuts in a Wayland session, through the desktop
// portal's org.freedesktop.portal.GlobalShortcuts: one session (its token
// fixed, so that a desktop that names the program after it keeps one name),
// CreateSession and BindShortcuts each carrying every registered shortcut
// with its description and its combination as the preferred trigger, and
// `Activated` calling the handler of the shortcut's action.
//
// The desktop decides which keys it binds, and answers later: a
// registration here only asks, and never fails for a taken key. Each change
// of the registrations (coalesced within a turn of the event loop) closes
// the session and asks again, since some desktops bind only what
// CreateSession brought. When the portal leaves the bus, the shortcuts are
// asked for again as soon as it is back (and it is called again after a
// while, which starts it where the bus can).
//
// Create it on the GUI thread; the HotkeySystemClient operations may be
// called from any thread, handlers and stateChanged come on the GUI thread.
class PortalHotkeyClient final : public QObject, public HotkeySystemClient {
  Q_OBJECT

 public:
  static constexpr const char* service = "org.freedesktop.portal.Desktop";
  static constexpr const char* sessionToken = "pellary";

  // Whether the bus's portal offers GlobalShortcuts (asking starts it where
  // the bus can); false without a portal or a backend that implements it.
  static bool offeredBy(const QDBusConnection& bus);

  explicit PortalHotkeyClient(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  // Closes the session.
  ~PortalHotkeyClient() override;
  PortalHotkeyClient(const PortalHotkeyClient&) = delete;
  PortalHotkeyClient& operator=(const PortalHotkeyClient&) = delete;

  // Tokens count up from 1. Throws registrationFailed(unknownTrigger) for a
  // combination with no trigger form, `conflict` for one it holds already.
  HotkeyToken registerCombination(const HotkeyCombination& combination, HotkeyAction action, Handler handler) override;
  void unregister(HotkeyToken token) override;
  // The desktop decides at binding time: nothing to ask beforehand.
  bool isAvailable(const HotkeyCombination& combination) override;

  static constexpr std::int32_t unknownTrigger = -2;

  // Closes the session: the desktop lets its shortcuts go. GUI thread.
  void close();
  // GUI thread.
  const PortalBindingState& state() const { return state_; }

 Q_SIGNALS:
  void stateChanged();

 private:
  struct Registration {
    HotkeyAction action;
    HotkeyCombination combination;
    Handler handler;
  };
  enum class Step { idle, closing, creating, binding };

  void scheduleBind();
  void bind();
  void createSession();
  void bindShortcuts();
  // Calls the portal's method with a fresh handle token in `options` and
  // waits for its Response; `answered` gets the response code and results.
  void request(const QString& method, QList<QVariant> arguments, QVariantMap options,
               void (PortalHotkeyClient::*answered)(uint, const QVariantMap&));
  void sessionCreated(uint response, const QVariantMap& results);
  void shortcutsBound(uint response, const QVariantMap& results);
  void requestFailed();
  void finishStep();
  void setState(PortalBindingState state);
  QVariant shortcutList() const;
  QString requestPath(const QString& token) const;

  void portalAppeared();
  void portalVanished();

 private Q_SLOTS:
  void activated(const QDBusMessage& message);
  void shortcutsChanged(const QDBusMessage& message);
  void responded(uint response, const QVariantMap& results);

 private:
  QDBusConnection bus_;
  QDBusServiceWatcher* watcher_ = nullptr;
  QTimer retry_;
  int retryDelayMs_ = 0;

  // Guards the counter and the registrations: both may change on any thread.
  mutable Mutex mutex_;
  std::uint32_t nextIdentifier_ PELLARY_GUARDED_BY(mutex_) = 1;
  std::map<std::uint32_t, Registration> registrations_ PELLARY_GUARDED_BY(mutex_);
  bool dirty_ PELLARY_GUARDED_BY(mutex_) = false;

  // GUI thread only from here on.
  Step step_ = Step::idle;
  bool bindQueued_ = false;
  bool closed_ = false;
  std::uint32_t requestCounter_ = 0;
  // The request whose Response is awaited, and what takes it.
  QString pendingRequest_;
  void (PortalHotkeyClient::*pendingAnswer_)(uint, const QVariantMap&) = nullptr;
  QString session_;
  // The shortcuts the pending session asks for, as sent.
  QVariant asked_;
  PortalBindingState state_;
};

}  // namespace pellary::app
