#pragma once

#include <QPoint>
#include <cstdint>
#include <optional>

class QWindow;

namespace pellary::app {

// What the search panel asks of an X11 window manager, through Qt's own X
// connection; each does nothing outside X11 (Wayland allows neither).
//
// Marks the window, before it is mapped, as above others, on every desktop
// (sticky, _NET_WM_DESKTOP 0xFFFFFFFF) and left out of the taskbar and pager.
// A window manager drops these when it withdraws a window, so they are set
// before every showing.
void setSearchPanelWindowState(QWindow& window);

// Gives the mapped window the keyboard focus as the user action at `userTime`
// (an X server time) asked for: its _NET_WM_USER_TIME, then a
// _NET_ACTIVE_WINDOW request with that time where a window manager runs, or
// the input focus directly where none does. Focus-stealing prevention lets
// a window in when the time is the user's latest action.
void activateSearchPanelWindow(QWindow& window, std::uint32_t userTime);

// Whether the X server gives the window the keyboard focus now. Qt reports
// the loss of focus late (it waits for a following focus-in), so a loss from
// an earlier showing can arrive after the panel was shown and focused again;
// false outside X11.
bool searchPanelHasX11Focus(const QWindow& window);

// The centre, in screen coordinates, of the window the window manager names
// active (_NET_ACTIVE_WINDOW), else of the window with the input focus;
// nothing without one or outside X11.
std::optional<QPoint> focusedX11WindowCentre();

}  // namespace pellary::app
