/*
 * Talks to the X server over Qt's own connection to do what is set through window manager hints:
 * keeping a window above others on all desktops, activating it, and finding out what has the
 * focus. The public functions start from qtConnection() and do nothing, or report nothing, when Qt
 * does not run on X11. The helpers read properties with a round trip to the server, while changes
 * are only queued, so the functions that write end with a flush.
 */
#include "app/shell/windows/search_panel_x11.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "app/runtime/x11/xcb_support.h"

namespace pellary::app {
namespace {

xcb_connection_t* qtConnection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // The connection belongs to Qt and must not be closed here.
  return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  // Takes the root of the first X screen, or XCB_NONE if the server lists none.
  return screens.rem > 0 ? screens.data->root : XCB_NONE;
}

std::vector<xcb_atom_t> atomList(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
  xcb::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
  // A property that is not set comes back with type none and format 0, so it reads as an empty
  // list, as does a failed request.
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) return {};
  const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The value length is in bytes: 12 bytes are three atoms. The request's 1024 counts 32-bit
  // units, so at most 1024 atoms are read.
  return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

std::optional<xcb_window_t> windowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
  xcb::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr));
  // The length is checked as well, since a property of the right type may be empty and the value
  // is read below. The window returned can still be XCB_NONE.
  if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW ||
      xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// Whether a window manager runs and says it handles activation requests.
bool managerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t feature) {
  // Without the check window, a feature list found on the root is not taken as proof of a running
  // manager.
  if (!windowProperty(connection, root, xcb::internAtom(connection, "_NET_SUPPORTING_WM_CHECK"))) return false;
  for (xcb_atom_t atom : atomList(connection, root, xcb::internAtom(connection, "_NET_SUPPORTED"))) {
    if (atom == feature) return true;
  }
  return false;
}

}  // namespace

void setSearchPanelWindowState(QWindow& window) {
  xcb_connection_t* connection = qtConnection();
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window.winId());  // creates the native window
  const xcb_atom_t state = xcb::internAtom(connection, "_NET_WM_STATE");
  // The write below replaces the whole list, so the states already set are read first and kept. A
  // list holding only ABOVE ends up as ABOVE, STICKY, SKIP_TASKBAR, SKIP_PAGER, without a
  // duplicate.
  std::vector<xcb_atom_t> atoms = atomList(connection, id, state);
  for (const char* name :
       {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
    const xcb_atom_t atom = xcb::internAtom(connection, name);
    if (atom != XCB_NONE && std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
  }
  // Under EWMH the manager reads this property when the window is mapped; for a window already
  // mapped, changes are requested by a message to the root instead. This therefore belongs before
  // the window is shown.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(atoms.size()), atoms.data());
  const std::uint32_t allDesktops = 0xFFFFFFFF;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, xcb::internAtom(connection, "_NET_WM_DESKTOP"),
                      XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
  xcb_flush(connection);
}

void activateSearchPanelWindow(QWindow& window, std::uint32_t userTime) {
  xcb_connection_t* connection = qtConnection();
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_window_t root = rootOf(connection);
  // Qt may keep the user time on a window of its own (_NET_WM_USER_TIME_WINDOW).
  const xcb_window_t timeWindow =
      windowProperty(connection, id, xcb::internAtom(connection, "_NET_WM_USER_TIME_WINDOW")).value_or(id);
  // Written before the activation request: the server handles one connection's requests in order,
  // and a manager may compare this time with that of the active window to decide whether to grant
  // the focus.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, timeWindow, xcb::internAtom(connection, "_NET_WM_USER_TIME"),
                      XCB_ATOM_CARDINAL, 32, 1, &userTime);
  const xcb_atom_t activeWindow = xcb::internAtom(connection, "_NET_ACTIVE_WINDOW");
  if (root != XCB_NONE && managerSupports(connection, root, activeWindow)) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = activeWindow;
    event.data.data32[0] = 1;  // from an application
    event.data.data32[1] = userTime;
    event.data.data32[2] = XCB_NONE;
    // EWMH requests go to the root with these two masks, which is how they reach the manager that
    // has selected substructure redirection there.
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
  } else {
    // With no manager to ask, the focus is set directly. The X server ignores the request if
    // userTime is earlier than the last focus change, and answers with an error if the window is
    // not viewable yet.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, userTime);
  }
  xcb_flush(connection);
}

bool searchPanelHasX11Focus(const QWindow& window) {
  xcb_connection_t* connection = qtConnection();
  if (!connection) return false;
  std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> reply(
      xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr), &std::free);
  // Only the window itself counts; focus on a child window gives false.
  return reply && reply->focus == static_cast<xcb_window_t>(window.winId());
}

std::optional<QPoint> focusedX11WindowCentre() {
  xcb_connection_t* connection = qtConnection();
  if (!connection) return std::nullopt;
  const xcb_window_t root = rootOf(connection);
  if (root == XCB_NONE) return std::nullopt;
  std::optional<xcb_window_t> window =
      windowProperty(connection, root, xcb::internAtom(connection, "_NET_ACTIVE_WINDOW"));
  // Without a manager the property is missing, and with no active window it may be none; the
  // server's input focus is asked in both cases.
  if (!window || *window == XCB_NONE) {
    xcb::Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // None, pointer-root and the root window do not stand for an application's window, so they
    // have no useful centre.
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root) {
      return std::nullopt;
    }
    window = focus->focus;
  }
  xcb::Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, *window), nullptr));
  if (!geometry) return std::nullopt;
  // The geometry's own x and y are relative to the parent, which is often the manager's frame, so
  // the window's origin is translated to root coordinates.
  xcb::Reply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, *window, root, 0, 0), nullptr));
  if (!origin) return std::nullopt;
  // Qt's screen coordinates are the device pixels divided by the scale.
  const qreal ratio = qGuiApp && qGuiApp->devicePixelRatio() > 0 ? qGuiApp->devicePixelRatio() : 1.0;
  // A window at 200,100 of 800 x 600 device pixels with a ratio of 2 gives (200 + 400) / 2 = 300
  // and (100 + 300) / 2 = 200.
  return QPoint(static_cast<int>((origin->dst_x + geometry->width / 2) / ratio),
                static_cast<int>((origin->dst_y + geometry->height / 2) / ratio));
}

}  // namespace pellary::app
