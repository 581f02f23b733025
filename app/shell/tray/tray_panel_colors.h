// What the tray icon sits on, as the tray manager says it or the screen shows
// it, and the icon colour that stands out there.
#pragma once

#include <QColor>
#include <QRect>
#include <optional>

namespace pellary::app {

// The foreground the tray manager of the default screen asks its icons to be
// drawn in (the first colour of its _NET_SYSTEM_TRAY_COLORS); nothing when
// there is no X display, no tray manager or no such property.
std::optional<QColor> trayManagerForeground();

// The commonest colour of the screen's pixels in `area`: the panel under the
// icon, whose thin symbol leaves most pixels to the panel. Nothing when the
// area is empty or the screen cannot be grabbed.
std::optional<QColor> panelBackground(const QRect& area);

// The colour the tray icon is drawn in:
// - the tray manager's foreground, unless it is known to vanish (under 3:1)
//   on the panel grabbed under the icon;
// - else our light or dark symbol colour, whichever stands out more from the
//   grabbed panel;
// - else our light symbol on a dark desktop, the dark one on a light desktop.
QColor trayIconColor(const std::optional<QColor>& trayForeground, const std::optional<QColor>& panel, bool darkDesktop);

// Our two symbol colours.
QColor lightTraySymbolColor();
QColor darkTraySymbolColor();

}  // namespace pellary::app
