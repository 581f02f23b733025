/*
 * Tracks who owns the X11 clipboard in a Wayland session and asks an X11 owner which protected
 * marker types it offers. XFixes events arrive on a private connection and pass through take(),
 * which turns them into three pieces of state: a new copy, a departed copier and the last copier's
 * window. marksOfNewCopy() first drains those events, then requests TARGETS from the owner and
 * filters the answer; takeCopyGone() drains the same events and reads the other flag. Both clear
 * the flag they report, so one change is told once. open() must succeed before any of this, since
 * it selects the events.
 */
#include "app/runtime/x11/x11_compositor_bridge.h"

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "app/runtime/x11/xcb_support.h"
#include "core/clip/protected_markers.h"

namespace pellary::app {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Reads a single window id. The length is in bytes, so less than 4 means the property is missing
// or empty; a window that is gone yields no reply.
std::optional<xcb_window_t> windowProperty(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t atom) {
  xcb_generic_error_t* error = nullptr;
  xcb::Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, atom, XCB_ATOM_WINDOW, 0, 1), &error));
  // xcb allocates the error and leaves it to the caller; on success it is null, which free
  // accepts.
  std::free(error);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
  xcb_window_t value = XCB_NONE;
  std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
  return value;
}

}  // namespace

// Either variable is enough; an empty WAYLAND_DISPLAY counts as unset.
bool isWaylandSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (session && std::string_view(session) == "wayland");
}

// Costs round trips to the server on each call in a Wayland session. With a resource_id_mask of
// 0x1fffff, windows 0x400003 and 0x40000a both reduce to 0x400000 and so belong to one client,
// while 0x600003 does not.
bool isCompositorBridgeWindow(xcb_connection_t* xcb, std::uint32_t root, std::uint32_t window) {
  if (!xcb || window == XCB_NONE || !isWaylandSession()) return false;
  const xcb_atom_t check = xcb::internAtom(xcb, "_NET_SUPPORTING_WM_CHECK");
  std::optional<xcb_window_t> manager = windowProperty(xcb, root, check);
  if (!manager || *manager == XCB_NONE) return false;
  // Every client's windows share the high bits of the ids the server gave it.
  const std::uint32_t clientBits = ~xcb_get_setup(xcb)->resource_id_mask;
  return (window & clientBits) == (*manager & clientBits);
}

struct XwaylandClipboardMarks::Connection {
  xcb_connection_t* xcb = nullptr;
  xcb_window_t root = XCB_NONE;
  xcb_window_t window = XCB_NONE;
  xcb_atom_t clipboard = XCB_NONE;
  xcb_atom_t targets = XCB_NONE;
  // Names the property on our own window into which the owner writes its answer.
  xcb_atom_t property = XCB_NONE;
  // The server assigns extension event numbers at run time, so open() computes this one.
  std::uint8_t ownerChangeEvent = 0;
  // Set when an X11 program took the clipboard since the last question, and
  // when the one that did last went away.
  bool newCopy = false;
  bool copyGone = false;
  // XCB_NONE while the last known owner is the compositor or has gone, which keeps copyGone from
  // being set for anything but an X11 copier.
  xcb_window_t lastCopier = XCB_NONE;

  ~Connection() {
    if (xcb) xcb_disconnect(xcb);
  }

  void take(const xcb_generic_event_t& event) {
    // The top bit only says that the event was sent by another client, so it is masked off before
    // comparing.
    if ((event.response_type & ~0x80) != ownerChangeEvent) return;
    const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (notify.subtype != XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER) {
      // The owner's window or connection went; the event names the owner
      // now (none), not the one that went.
      if (lastCopier != XCB_NONE) copyGone = true;
      lastCopier = XCB_NONE;
      return;
    }
    // newCopy is left as it was: an X11 copy replaced before anyone asked must still lead
    // marksOfNewCopy() to its cautious answer.
    if (notify.owner == XCB_NONE || isCompositorBridgeWindow(xcb, root, notify.owner)) {
      lastCopier = XCB_NONE;  // the copy at hand is no X11 program's
      return;
    }
    newCopy = true;
    // A fresh copy cancels an unread departure, which concerned the copy before it.
    copyGone = false;
    lastCopier = notify.owner;
  }

  // Does not wait: it handles what has arrived and returns. The Reply wrapper frees each event.
  void takeEvents() {
    while (xcb_generic_event_t* raw = xcb_poll_for_event(xcb)) {
      xcb::Reply<xcb_generic_event_t> event(raw);
      take(*event);
    }
  }

  // The owner's types, or nothing when it did not answer within the limit.
  std::optional<std::vector<std::string>> targetsOfOwner(std::chrono::milliseconds limit) {
    // Clears any earlier answer, so that what is read later was written after this point.
    xcb_delete_property(xcb, window, property);
    xcb_convert_selection(xcb, window, clipboard, targets, property, XCB_CURRENT_TIME);
    xcb_flush(xcb);
    const auto deadline = SteadyClock::now() + limit;
    for (;;) {
      // Empties xcb's own queue before polling, because events already read from the socket would
      // not wake poll.
      while (xcb_generic_event_t* raw = xcb_poll_for_event(xcb)) {
        xcb::Reply<xcb_generic_event_t> event(raw);
        if ((event->response_type & ~0x80) != XCB_SELECTION_NOTIFY) {
          // Owner changes that arrive during the wait go to take(), or the next call would miss
          // them.
          take(*event);
          continue;
        }
        const auto& notify = *reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify.requestor != window || notify.target != targets) continue;
        // A refusal is an answer too: an empty list means no marks, whereas nullopt makes the
        // caller assume the copy is protected.
        if (notify.property == XCB_NONE) return std::vector<std::string>{};
        return names(notify.property);
      }
      if (xcb_connection_has_error(xcb)) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) return std::nullopt;
      // The cast drops fractions, so one millisecond is added to the wait: 3.7 ms left becomes 3,
      // then 4. The loop checks the deadline again whatever poll returns.
      pollfd fd{xcb_get_file_descriptor(xcb), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()) + 1);
    }
  }

  // Reads up to 64 * 1024 four-byte units, that is 256 KiB, and has the server delete the property
  // once it is read to the end.
  std::vector<std::string> names(xcb_atom_t answer) {
    xcb::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 1, window, answer, XCB_GET_PROPERTY_TYPE_ANY, 0, 64 * 1024), nullptr));
    std::vector<std::string> out;
    if (!reply || reply->format != 32) return out;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    // All requests go out before the first reply is awaited, so the names cost about one round
    // trip instead of one each.
    for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_atom_name(xcb, atoms[i]));
    for (xcb_get_atom_name_cookie_t cookie : cookies) {
      xcb::Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(xcb, cookie, nullptr));
      // The name carries no terminating zero, hence the explicit length. An atom without a reply
      // is skipped.
      if (name) out.emplace_back(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
    }
    return out;
  }
};

std::unique_ptr<XwaylandClipboardMarks> XwaylandClipboardMarks::open() {
  std::optional<xcb::OpenedDisplay> display = xcb::openDisplay();
  if (!display) return nullptr;
  auto connection = std::make_unique<Connection>();
  // From here on Connection owns the display connection, and each early return below closes it.
  connection->xcb = display->connection;
  connection->root = display->root;
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection->xcb, &xcb_xfixes_id);
  if (!extension || !extension->present) return nullptr;
  // XFixes expects a client to state its version before it makes other requests; selection events
  // exist from version 1 on.
  xcb::Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
      connection->xcb, xcb_xfixes_query_version(connection->xcb, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
      nullptr));
  if (!version || version->major_version < 1) return nullptr;
  connection->ownerChangeEvent = static_cast<std::uint8_t>(extension->first_event + XCB_XFIXES_SELECTION_NOTIFY);
  connection->clipboard = xcb::internAtom(connection->xcb, "CLIPBOARD");
  connection->targets = xcb::internAtom(connection->xcb, "TARGETS");
  connection->property = xcb::internAtom(connection->xcb, "_PELLARY_BRIDGED_TARGETS");
  if (connection->clipboard == XCB_NONE || connection->targets == XCB_NONE || connection->property == XCB_NONE) {
    return nullptr;
  }
  // This window is never mapped; it serves as the address for owner events and for the TARGETS
  // answer.
  connection->window = xcb_generate_id(connection->xcb);
  xcb_create_window(connection->xcb, XCB_COPY_FROM_PARENT, connection->window, connection->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_xfixes_select_selection_input(connection->xcb, connection->window, connection->clipboard,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  xcb_flush(connection->xcb);
  return std::unique_ptr<XwaylandClipboardMarks>(new XwaylandClipboardMarks(std::move(connection)));
}

XwaylandClipboardMarks::XwaylandClipboardMarks(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

XwaylandClipboardMarks::~XwaylandClipboardMarks() = default;

// Blocks for up to about `limit` when a new X11 copy has to be asked, besides the round trips to
// the server.
std::vector<std::string> XwaylandClipboardMarks::marksOfNewCopy(std::chrono::milliseconds limit) {
  Connection& c = *connection_;
  // The X11 side changed before the bridge handed the copy on: one round
  // trip brings in its news.
  xcb::Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c.xcb, xcb_get_selection_owner(c.xcb, c.clipboard), nullptr));
  // The server sends events in order with replies, so changes made before it answered the owner
  // request are already queued here.
  c.takeEvents();
  if (!c.newCopy) return {};
  // Cleared before the owner is asked: a change that arrives during that wait sets it again and is
  // left for the next call.
  c.newCopy = false;
  const std::vector<std::string> unknown{std::string(protectedMarkerTypeList.back())};
  if (!owner || owner->owner == XCB_NONE) return {};
  // A Wayland program's copy replaced the X11 one meanwhile: the copy at
  // hand may be either, and the X11 one can no longer be asked.
  if (isCompositorBridgeWindow(c.xcb, c.root, owner->owner)) return unknown;
  std::optional<std::vector<std::string>> offered = c.targetsOfOwner(limit);
  if (!offered) return unknown;
  std::vector<std::string> marks;
  for (const std::string& type : *offered) {
    if (isProtectedMarkerType(type)) marks.push_back(type);
  }
  return marks;
}

// Shows only what is still unread in the socket; events xcb has already queued do not make it
// readable.
int XwaylandClipboardMarks::descriptor() const {
  return xcb_get_file_descriptor(connection_->xcb);
}

// Leaves newCopy standing, so draining events here does not lose a copy that marksOfNewCopy() has
// yet to report.
bool XwaylandClipboardMarks::takeCopyGone() {
  Connection& c = *connection_;
  c.takeEvents();
  return std::exchange(c.copyGone, false);
}

}  // namespace pellary::app
