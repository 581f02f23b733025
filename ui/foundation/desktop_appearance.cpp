/*
 * Feeds an AppearanceEnvironment from the desktop portal, with the application palette standing in
 * for the colour scheme. The constructor's asynchronous reads and the later SettingChanged signals
 * meet in apply, which picks the setting by namespace and key. Colour scheme and contrast are
 * stored first and then worked out from the stored values, while the animation setting goes
 * straight to the environment. The palette decides first, before any reply can arrive.
 */
#include "ui/foundation/desktop_appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "ui/foundation/appearance_environment.h"

namespace pellary::ui {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");

const QString appearanceSpace = QStringLiteral("org.freedesktop.appearance");
const QString accessibilitySpace = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString interfaceSpace = QStringLiteral("org.gnome.desktop.interface");

// The portal's Read wraps the value in one variant more than ReadOne does.
QVariant unwrapped(QVariant value) {
  while (value.userType() == qMetaTypeId<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
  return value;
}

// A failed conversion is kept apart from 0, since a contrast of 0 would clear portalHighContrast_
// and an unreadable one must not.
std::optional<unsigned> asUnsigned(const QVariant& value) {
  bool ok = false;
  const unsigned number = value.toUInt(&ok);
  if (!ok) return std::nullopt;
  return number;
}

// The type is checked, not converted, because QVariant::toBool would turn a string such as "no"
// into true.
std::optional<bool> asBool(const QVariant& value) {
  if (value.userType() != QMetaType::Bool) return std::nullopt;
  return value.toBool();
}

// Lightness runs from 0 to 1: a #202020 window gives about 0.13 and counts as dark, #F0F0F0 about
// 0.94 and does not.
bool paletteLooksDark() {
  return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5f;
}

}  // namespace

DesktopAppearance::DesktopAppearance(AppearanceEnvironment* environment, QDBusConnection bus)
    : QObject(environment), environment_(environment), bus_(std::move(bus)) {
  applyColorScheme();
  // The environment reports changes of the application palette too; the
  // palette decides only while the portal states no preference.
  connect(environment, &AppearanceEnvironment::changed, this, [this] {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // If setDesktopDark emits changed in turn, the unchanged window colour ends the loop here.
    if (window == paletteWindow_) return;
    paletteWindow_ = window;
    if (colorScheme_.value_or(0) == 0) applyColorScheme();
  });
  if (!bus_.isConnected()) return;
  // The whole message, not its arguments: a slot taking QDBusVariant only
  // connects once that type is registered, which nothing here has done yet.
  bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
               SLOT(settingChanged(QDBusMessage)));
  // Sent after the subscription above, so a change made in between is not missed.
  read(appearanceSpace, QStringLiteral("color-scheme"));
  read(appearanceSpace, QStringLiteral("contrast"));
  read(accessibilitySpace, QStringLiteral("high-contrast"));
  read(interfaceSpace, QStringLiteral("enable-animations"));
}

void DesktopAppearance::read(const QString& space, const QString& key) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
  call << space << key;
  // The watcher is a child of this object, so a reply still pending at destruction is dropped with
  // it.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, space, key](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *finished;
    // No portal, or a setting this desktop does not have: keep what we have.
    if (reply.isError()) return;
    apply(space, key, unwrapped(reply.argumentAt(0)));
  });
}

void DesktopAppearance::settingChanged(const QDBusMessage& message) {
  const QList<QVariant> arguments = message.arguments();
  if (arguments.size() != 3) return;
  apply(arguments.at(0).toString(), arguments.at(1).toString(), unwrapped(arguments.at(2)));
}

void DesktopAppearance::apply(const QString& space, const QString& key, const QVariant& value) {
  if (!environment_) return;
  if (space == appearanceSpace && key == QLatin1String("color-scheme")) {
    // A value that is no number clears the stored scheme, which hands the choice back to the
    // palette.
    colorScheme_ = asUnsigned(value);
    applyColorScheme();
  } else if (space == appearanceSpace && key == QLatin1String("contrast")) {
    // Only 1 asks for high contrast; an unreadable value keeps the last answer, unlike the
    // accessibility setting below, which it resets.
    if (auto contrast = asUnsigned(value)) portalHighContrast_ = *contrast == 1;
    applyContrast();
  } else if (space == accessibilitySpace && key == QLatin1String("high-contrast")) {
    accessibilityHighContrast_ = asBool(value);
    applyContrast();
  } else if (space == interfaceSpace && key == QLatin1String("enable-animations")) {
    if (auto animations = asBool(value)) environment_->setReduceMotion(!*animations);
  }
}

void DesktopAppearance::applyColorScheme() {
  if (!environment_) return;
  paletteWindow_ = QGuiApplication::palette().color(QPalette::Window);
  switch (colorScheme_.value_or(0)) {
    case 1:
      environment_->setDesktopDark(true);
      break;
    case 2:
      environment_->setDesktopDark(false);
      break;
    default:
      environment_->setDesktopDark(paletteLooksDark());
      break;
  }
}

void DesktopAppearance::applyContrast() {
  if (!environment_) return;
  // With no answer from either source the environment keeps its own value; otherwise one true is
  // enough, so portal false and accessibility true give increased contrast.
  if (!portalHighContrast_ && !accessibilityHighContrast_) return;
  environment_->setIncreasedContrast(portalHighContrast_.value_or(false) || accessibilityHighContrast_.value_or(false));
}

}  // namespace pellary::ui
