/*
 * Wraps the C++ palette, fonts, tokens, keycaps, icons and motion values for QML. The methods
 * convert: standard strings become QString, structs become maps keyed by field name, and names
 * from QML pass through caseNamed to become enum cases. The palette wrapper alone keeps state, the
 * current appearance mode, which it takes from the shared environment and through which its colour
 * getters read. The other singletons hold nothing and work out their answer on each call.
 */
#include "ui/foundation/foundation_singletons.h"

#include <QJSValue>
#include <QQmlEngine>
#include <string_view>

#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/color_from_hex.h"
#include "ui/foundation/design_tokens.h"
#include "ui/foundation/qt_text.h"
#include "ui/foundation/tabrel_motion_profile.h"
#include "ui/foundation/tabrel_palette.h"
#include "ui/foundation/tabrel_typography.h"

namespace pellary::ui {
namespace {

// The case QML names. An unknown name is a QML error reported at the
// caller's line; the value returned alongside it is never used.
template <class E>
E caseNamed(const QObject* singleton, const QString& name, E fallback, const char* enumeration) {
  if (auto value = fromRawValue<E>(name.toStdString())) return *value;
  // An object with no QML engine, such as one made directly in C++, gets the fallback without an
  // error.
  if (QQmlEngine* engine = qmlEngine(singleton)) {
    // throwError only marks the exception for the engine; this function still runs on and has to
    // return something.
    engine->throwError(QJSValue::TypeError,
                       QStringLiteral("\"%1\" is no case of %2").arg(name, QLatin1String(enumeration)));
  }
  return fallback;
}

}  // namespace

TabrelPaletteSingleton::TabrelPaletteSingleton(QObject* parent) : QObject(parent) {
  connect(AppearanceEnvironment::shared(), &AppearanceEnvironment::changed, this, [this] {
    const TabrelAppearanceMode mode = AppearanceEnvironment::shared()->mode();
    // The environment also signals changes that leave the mode alone; stopping here spares the
    // colour bindings a re-evaluation.
    if (mode == mode_) return;
    // Set before the signal, because bindings re-read their colours while it is being emitted.
    mode_ = mode;
    Q_EMIT changed();
  });
  mode_ = AppearanceEnvironment::shared()->mode();
}

// Looks up by the stored mode, not the environment's current one, so a getter cannot show a new
// look ahead of the handler that announces it.
const TabrelPaletteLevels& TabrelPaletteSingleton::levels() const {
  return TabrelPaletteLevels::forMode(mode_);
}

QColor TabrelPaletteSingleton::surfacePrimary() const {
  return levels().surfacePrimary;
}
QColor TabrelPaletteSingleton::surfaceRaised() const {
  return levels().surfaceRaised;
}
QColor TabrelPaletteSingleton::surfaceInset() const {
  return levels().surfaceInset;
}
QColor TabrelPaletteSingleton::text() const {
  return levels().text;
}
QColor TabrelPaletteSingleton::mutedText() const {
  return levels().mutedText;
}
QColor TabrelPaletteSingleton::line() const {
  return levels().line;
}
QColor TabrelPaletteSingleton::accent() const {
  return levels().accent;
}
QColor TabrelPaletteSingleton::warning() const {
  return levels().warning;
}
QColor TabrelPaletteSingleton::accentForeground() const {
  return levels().accentForeground;
}
QColor TabrelPaletteSingleton::accentTint() const {
  return levels().accentTint;
}
QColor TabrelPaletteSingleton::warningForeground() const {
  return levels().warningForeground;
}
QColor TabrelPaletteSingleton::warningTint() const {
  return levels().warningTint;
}
QColor TabrelPaletteSingleton::neutralFill() const {
  return levels().neutralFill;
}

QColor TabrelPaletteSingleton::colorFromHex(const QString& text) const {
  // The view passed on does not own its bytes, so the UTF-8 copy needs a name that lives through
  // the call.
  const QByteArray utf8 = text.toUtf8();
  return ui::colorFromHex(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// Fonts are fetched on each call, but the properties are CONSTANT, so QML bindings do not follow a
// later change.
QFont TabrelTypographySingleton::display() const {
  return TabrelTypography::display();
}
QFont TabrelTypographySingleton::title() const {
  return TabrelTypography::title();
}
QFont TabrelTypographySingleton::headline() const {
  return TabrelTypography::headline();
}
QFont TabrelTypographySingleton::bodyEmphasis() const {
  return TabrelTypography::bodyEmphasis();
}
QFont TabrelTypographySingleton::body() const {
  return TabrelTypography::body();
}
QFont TabrelTypographySingleton::callout() const {
  return TabrelTypography::callout();
}
QFont TabrelTypographySingleton::caption() const {
  return TabrelTypography::caption();
}
QFont TabrelTypographySingleton::eyebrow() const {
  return TabrelTypography::eyebrow();
}
QFont TabrelTypographySingleton::label() const {
  return TabrelTypography::label();
}
QFont TabrelTypographySingleton::mono() const {
  return TabrelTypography::mono();
}
QFont TabrelTypographySingleton::monoCaption() const {
  return TabrelTypography::monoCaption();
}
QFont TabrelTypographySingleton::monoEmphasis() const {
  return TabrelTypography::monoEmphasis();
}

QVariantMap DesignTokensSingleton::color() const {
  namespace C = DesignTokens::Color;
  // The keys are plain strings the compiler does not check against the constants, so a renamed
  // token must be renamed here too for QML.
  return {{"ink", fromStd(C::ink)},
          {"paper", fromStd(C::paper)},
          {"paperRaised", fromStd(C::paperRaised)},
          {"line", fromStd(C::line)},
          {"text", fromStd(C::text)},
          {"textMuted", fromStd(C::textMuted)},
          {"accent", fromStd(C::accent)},
          {"accentStrong", fromStd(C::accentStrong)},
          {"warning", fromStd(C::warning)},
          {"danger", fromStd(C::danger)}};
}

QVariantMap DesignTokensSingleton::font() const {
  return {{"sans", fromStd(DesignTokens::Font::sans)}, {"mono", fromStd(DesignTokens::Font::mono)}};
}

QVariantMap DesignTokensSingleton::space() const {
  namespace S = DesignTokens::Space;
  return {{"s1", S::s1}, {"s2", S::s2}, {"s3", S::s3}, {"s4", S::s4}, {"s5", S::s5},
          {"s6", S::s6}, {"s7", S::s7}, {"s8", S::s8}, {"s9", S::s9}};
}

QVariantMap DesignTokensSingleton::radius() const {
  namespace R = DesignTokens::Radius;
  return {{"small", R::small}, {"medium", R::medium}, {"large", R::large}, {"pill", R::pill}};
}

QVariantMap DesignTokensSingleton::motion() const {
  namespace M = DesignTokens::Motion;
  // These are milliseconds, while the duration in TabrelMotion's profile is in seconds.
  return {{"fastMilliseconds", M::fastMilliseconds},
          {"normalMilliseconds", M::normalMilliseconds},
          {"slowMilliseconds", M::slowMilliseconds}};
}

QStringList TabrelKeycapsSingleton::keycapTexts(const QString& shortcut) const {
  // The ui:: prefix picks the free function; without it the method would call itself without end.
  return ui::keycapTexts(shortcut);
}

QStringList TabrelKeycapsSingleton::displayTexts(const QString& shortcut, const QString& context) const {
  // An unknown context raises a QML error and is worked out as window.
  return keyDisplayTexts(shortcut, caseNamed(this, context, KeyNameContext::window, "KeyNameContext"));
}

QString TabrelKeycapsSingleton::displayText(const QString& keycapText, const QString& context) const {
  return keyDisplayText(keycapText, caseNamed(this, context, KeyNameContext::window, "KeyNameContext"));
}

QString TabrelKeycapsSingleton::joinedKeyNames(const QString& shortcut, const QString& context) const {
  return ui::joinedKeyNames(shortcut, caseNamed(this, context, KeyNameContext::window, "KeyNameContext"));
}

QVariantMap TabrelKeycapsSingleton::metrics(const QString& size) const {
  const TabrelKeycapMetrics m = keycapMetrics(caseNamed(this, size, TabrelKeycapSize::regular, "TabrelKeycapSize"));
  return {{"fontSize", m.fontSize},
          {"cornerRadius", m.cornerRadius},
          {"horizontalPadding", m.horizontalPadding},
          {"minimumSize", m.minimumSize},
          {"rowSpacing", m.rowSpacing}};
}

QFont TabrelKeycapsSingleton::font(const QString& size) const {
  // The size goes through the same names and the same regular fallback as in metrics, so the two
  // agree for one size string.
  return keycapFont(caseNamed(this, size, TabrelKeycapSize::regular, "TabrelKeycapSize"));
}

QStringList TabrelIconsSingleton::allCases() const {
  QStringList out;
  // Keeps the order of tabrelIcons, so QML sees a reordering of that table.
  for (const auto& entry : tabrelIcons) out.append(fromStd(entry.rawValue));
  return out;
}

QString TabrelIconsSingleton::symbolName(const QString& icon) const {
  return ui::symbolName(caseNamed(this, icon, TabrelIcon::clipboard, "TabrelIcon"));
}

QString TabrelIconsSingleton::accessibilityLabel(const QString& icon) const {
  return ui::accessibilityLabel(caseNamed(this, icon, TabrelIcon::clipboard, "TabrelIcon"));
}

QVariantMap TabrelMotionSingleton::profile(bool reducesMotion) const {
  const TabrelMotionProfile p(reducesMotion);
  // The caller states whether motion is reduced; this method does not ask the environment, so a
  // QML binding must pass the live setting to follow it.
  return {{"reducesMotion", p.reducesMotion()}, {"duration", p.duration()}, {"insertionScale", p.insertionScale()}};
}

}  // namespace pellary::ui
