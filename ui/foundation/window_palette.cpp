/*
 * Keeps the QML palette of Qt Quick windows in step with the resolved light or dark look. A
 * follower applies palettes when it is created, again when its environment reports a change, and
 * through an application-wide event filter when a window gets its platform surface or is shown.
 * The static apply() does the work: it picks the desktop's palette or one built by paletteFor()
 * and writes it colour by colour into the window's palette object.
 */
#include "ui/foundation/window_palette.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QPlatformSurfaceEvent>
#include <QQuickWindow>
#include <QWindow>
#include <array>
#include <utility>

#include "ui/foundation/appearance_environment.h"
#include "ui/foundation/tabrel_palette_levels.h"

namespace pellary::ui {
namespace {

// QML's names of the palette's roles.
constexpr std::array roles{
    std::pair{QPalette::Window, "window"},
    std::pair{QPalette::WindowText, "windowText"},
    std::pair{QPalette::Base, "base"},
    std::pair{QPalette::AlternateBase, "alternateBase"},
    std::pair{QPalette::Text, "text"},
    std::pair{QPalette::PlaceholderText, "placeholderText"},
    std::pair{QPalette::Button, "button"},
    std::pair{QPalette::ButtonText, "buttonText"},
    std::pair{QPalette::BrightText, "brightText"},
    std::pair{QPalette::Light, "light"},
    std::pair{QPalette::Midlight, "midlight"},
    std::pair{QPalette::Mid, "mid"},
    std::pair{QPalette::Dark, "dark"},
    std::pair{QPalette::Shadow, "shadow"},
    std::pair{QPalette::Highlight, "highlight"},
    std::pair{QPalette::HighlightedText, "highlightedText"},
    std::pair{QPalette::Link, "link"},
    std::pair{QPalette::LinkVisited, "linkVisited"},
    std::pair{QPalette::ToolTipBase, "toolTipBase"},
    std::pair{QPalette::ToolTipText, "toolTipText"},
};

// These names are read as properties of the window's palette object, so the spelling must match
// QML's.
constexpr std::array groups{
    std::pair{QPalette::Active, "active"},
    std::pair{QPalette::Inactive, "inactive"},
    std::pair{QPalette::Disabled, "disabled"},
};

// Judges a palette by its window background alone; a lightness of exactly 0.5 counts as light.
bool looksDark(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < 0.5f;
}

}  // namespace

WindowPaletteFollower::WindowPaletteFollower(AppearanceEnvironment* environment)
    : QObject(environment), environment_(environment) {
  connect(environment, &AppearanceEnvironment::changed, this, &WindowPaletteFollower::applyToAll);
  // A filter on the application sees the events of the GUI thread's objects, so windows created
  // later need no registration.
  if (qApp) qApp->installEventFilter(this);
  // Windows that are already shown may send no further event, so they are handled now.
  applyToAll();
}

QPalette WindowPaletteFollower::paletteFor(TabrelAppearanceMode mode) {
  const TabrelPaletteLevels& levels = TabrelPaletteLevels::forMode(mode);
  QPalette palette;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    // Disabled differs from the other groups only in its text, placeholder and highlight colours;
    // the surfaces stay the same.
    const QColor& text = disabled ? levels.disabledText : levels.text;
    palette.setColor(group, QPalette::Window, levels.surfacePrimary);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, levels.surfaceRaised);
    palette.setColor(group, QPalette::AlternateBase, levels.surfacePrimary);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::PlaceholderText, disabled ? levels.disabledText : levels.mutedText);
    palette.setColor(group, QPalette::Button, levels.surfaceRaised);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::BrightText, levels.surfaceRaised);
    palette.setColor(group, QPalette::Light, mode == TabrelAppearanceMode::dark ? levels.line : levels.surfaceRaised);
    palette.setColor(group, QPalette::Midlight, levels.neutralFill);
    palette.setColor(group, QPalette::Mid, levels.line);
    palette.setColor(group, QPalette::Dark, levels.mutedText);
    palette.setColor(group, QPalette::Shadow, levels.surfaceInset);
    palette.setColor(group, QPalette::Highlight, disabled ? levels.line : levels.accentForeground);
    palette.setColor(group, QPalette::HighlightedText, levels.surfaceRaised);
    palette.setColor(group, QPalette::Link, levels.accentForeground);
    palette.setColor(group, QPalette::LinkVisited, levels.accentForeground);
    palette.setColor(group, QPalette::ToolTipBase, levels.surfaceRaised);
    palette.setColor(group, QPalette::ToolTipText, levels.text);
  }
  return palette;
}

void WindowPaletteFollower::apply(QQuickWindow* window, const AppearanceEnvironment& environment) {
  // The palette is reached by property name, and its value is an object with a sub-object for each
  // colour group.
  const int index = window->metaObject()->indexOfProperty("palette");
  if (index < 0) return;
  auto* quickPalette = qvariant_cast<QObject*>(window->metaObject()->property(index).read(window));
  if (!quickPalette) return;
  // Every role is set, never reset: a reset window palette gave its controls
  // stale colours when set again.
  const QPalette desktop = environment.systemPalette();
  // With a light desktop and a dark look the two sides differ, so our dark palette is used; with
  // both dark, the desktop's own colours are kept.
  const QPalette palette = looksDark(desktop) == environment.dark() ? desktop : paletteFor(environment.mode());
  for (const auto& [group, groupName] : groups) {
    auto* colorGroup = qvariant_cast<QObject*>(quickPalette->property(groupName));
    if (!colorGroup) continue;
    for (const auto& [role, roleName] : roles) colorGroup->setProperty(roleName, palette.color(group, role));
  }
}

void WindowPaletteFollower::applyToAll() {
  // The QPointer turns null when the environment is destroyed, so a late call does nothing.
  if (!environment_) return;
  for (QWindow* window : QGuiApplication::allWindows()) {
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) apply(quick, *environment_);
  }
}

bool WindowPaletteFollower::eventFilter(QObject* watched, QEvent* event) {
  // The event type is tested first because the cast is valid only for platform surface events.
  const bool surfaceMade =
      event->type() == QEvent::PlatformSurface &&
      static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated;
  if ((surfaceMade || event->type() == QEvent::Show) && environment_) {
    if (auto* quick = qobject_cast<QQuickWindow*>(watched)) apply(quick, *environment_);
  }
  // The event is only observed: the base result is passed on, so the window still receives it.
  return QObject::eventFilter(watched, event);
}

}  // namespace pellary::ui
