/*
 * Keeps the light or dark look, the contrast and the motion settings that components read, and
 * reports changes through one signal, changed(). The first call of shared() creates the
 * application's instance and attaches the objects that follow the desktop; QML gets this same
 * instance through the singleton at the end. Colours are not stored but worked out on each read,
 * from the Qt palette while it is as light or dark as the look and otherwise from the built-in
 * levels.
 */
#include "ui/foundation/appearance_environment.h"

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>

#include "ui/foundation/color_from_hex.h"
#include "ui/foundation/desktop_appearance.h"
#include "ui/foundation/window_palette.h"

namespace pellary::ui {
namespace {

// One filter for the whole application: an application-wide filter sees
// every event, so environments share it instead of installing their own.
class ApplicationPaletteWatcher : public QObject {
  Q_OBJECT

 public:
  static ApplicationPaletteWatcher* instance() {
    // The application owns the watcher, and QPointer turns null when it is deleted, so a later
    // application object gets a new one. Without an application the result is null.
    static QPointer<ApplicationPaletteWatcher> watcher;
    if (!watcher && qApp) {
      watcher = new ApplicationPaletteWatcher(qApp);
      qApp->installEventFilter(watcher);
    }
    return watcher;
  }

 Q_SIGNALS:
  void paletteChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter also sees events sent to other objects, so the test on qApp keeps those from
    // repeating the signal.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) Q_EMIT paletteChanged();
    return QObject::eventFilter(watched, event);
  }

 private:
  using QObject::QObject;
};

}  // namespace

AppearanceEnvironment::AppearanceEnvironment(QObject* parent) : QObject(parent) {
  if (auto* watcher = ApplicationPaletteWatcher::instance()) {
    connect(watcher, &ApplicationPaletteWatcher::paletteChanged, this, [this] {
      // An environment with its own palette does not depend on the application's, so it stays
      // silent.
      if (!palette_) Q_EMIT changed();
    });
  }
}

AppearanceEnvironment* AppearanceEnvironment::shared() {
  static QPointer<AppearanceEnvironment> instance;
  if (!instance) {
    instance = new AppearanceEnvironment(QCoreApplication::instance());
    new DesktopAppearance(instance, QDBusConnection::sessionBus());
    new WindowPaletteFollower(instance);
  }
  return instance;
}

void AppearanceEnvironment::update(bool& field, bool value) {
  // Setting the same value again emits nothing, which spares bindings a needless update.
  if (field == value) return;
  field = value;
  Q_EMIT changed();
}

void AppearanceEnvironment::setDark(bool dark) {
  setTheme(dark ? TabrelTheme::dark : TabrelTheme::light);
}

void AppearanceEnvironment::setTheme(TabrelTheme theme) {
  if (theme == theme_) return;
  theme_ = theme;
  Q_EMIT changed();
}

QString AppearanceEnvironment::themeName() const {
  return QString::fromLatin1(rawValue(theme_));
}

void AppearanceEnvironment::setThemeName(const QString& name) {
  // An unknown name keeps the theme: the stored setting was checked already.
  if (auto theme = fromRawValue<TabrelTheme>(name.toStdString())) setTheme(*theme);
}

void AppearanceEnvironment::setDesktopDark(bool dark) {
  update(desktopDark_, dark);
}
void AppearanceEnvironment::setIncreasedContrast(bool increased) {
  update(increasedContrast_, increased);
}
void AppearanceEnvironment::setReduceMotion(bool reduce) {
  update(reduceMotion_, reduce);
}
void AppearanceEnvironment::setDifferentiateWithoutColor(bool differentiate) {
  update(differentiateWithoutColor_, differentiate);
}

QString AppearanceEnvironment::modeName() const {
  return QString::fromLatin1(rawValue(mode()));
}

QString AppearanceEnvironment::contrastName() const {
  return QString::fromLatin1(rawValue(contrast()));
}

QPalette AppearanceEnvironment::systemPalette() const {
  if (palette_) return *palette_;
  return QGuiApplication::palette();
}

void AppearanceEnvironment::setSystemPalette(const QPalette& palette) {
  // Unlike the other setters this emits even for an equal palette. From here on, changes of the
  // application's palette no longer affect this environment.
  palette_ = palette;
  Q_EMIT changed();
}

bool AppearanceEnvironment::systemPaletteFitsLook() const {
  // A window colour of #202020 has lightness of about 0.13, so the palette counts as dark and fits
  // only a dark look. With the theme pinned to light, the colours then come from the levels, which
  // avoids light text on a light surface.
  return (systemPalette().color(QPalette::Window).lightnessF() < 0.5f) == dark();
}

const TabrelPaletteLevels& AppearanceEnvironment::levels() const {
  return TabrelPaletteLevels::forMode(mode());
}

QColor AppearanceEnvironment::labelColor() const {
  return systemPaletteFitsLook() ? systemPalette().color(QPalette::WindowText) : levels().text;
}

QColor AppearanceEnvironment::secondaryLabelColor() const {
  QColor color = labelColor();
  // Replaces the label colour's own alpha; it does not multiply it.
  color.setAlphaF(0.5f);
  return color;
}

QColor AppearanceEnvironment::windowBackgroundColor() const {
  return systemPaletteFitsLook() ? systemPalette().color(QPalette::Window) : levels().surfacePrimary;
}

QColor AppearanceEnvironment::controlBackgroundColor() const {
  return systemPaletteFitsLook() ? systemPalette().color(QPalette::Base) : levels().surfaceRaised;
}

QColor AppearanceEnvironment::underPageBackgroundColor() const {
  if (!systemPaletteFitsLook()) return levels().neutralFill;
  // darker(112) divides the colour's HSV value by 1.12, so a grey of 224 becomes 200.
  return systemPalette().color(QPalette::Window).darker(112);
}

QColor AppearanceEnvironment::systemOrangeColor() {
  static const QColor orange = colorFromHex("#F28A0F");
  return orange;
}

AppearanceEnvironment* AppearanceSingleton::create(QQmlEngine*, QJSEngine*) {
  AppearanceEnvironment* environment = AppearanceEnvironment::shared();
  // An engine may otherwise delete the singleton it was given, but this object belongs to the
  // application and is shared with C++ code.
  QJSEngine::setObjectOwnership(environment, QJSEngine::CppOwnership);
  return environment;
}

}  // namespace pellary::ui

#include "appearance_environment.moc"
