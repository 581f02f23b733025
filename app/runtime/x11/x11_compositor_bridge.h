#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct xcb_connection_t xcb_connection_t;

// Under a Wayland desktop, X11 programs reach the clipboard through Xwayland,
// and the compositor bridges the two sides. For a copy made in a Wayland
// program, the compositor's own X11 window owns X11's clipboard: it names no
// program. For a copy made in an X11 program, the bridge hands the Wayland
// side only MIME-shaped types, so the mark a password manager puts beside a
// secret (x-kde-passwordManagerHint) stays on the X11 side.
namespace pellary::app {

// Whether this is a Wayland session, whose X server is then Xwayland.
bool isWaylandSession();

// Whether the window is the compositor's: in a Wayland session, a window of
// the client whose window names the window manager (_NET_SUPPORTING_WM_CHECK),
// which Xwayland's compositor is.
bool isCompositorBridgeWindow(xcb_connection_t* xcb, std::uint32_t root, std::uint32_t window);

// Asks the X11 side, through a connection of its own, for the marks of the
// X11 program whose copy reached the Wayland clipboard. Use it from one
// thread at a time.
class XwaylandClipboardMarks {
 public:
  // Nothing when no X display can be opened or it cannot report the
  // clipboard's owner (XFixes).
  static std::unique_ptr<XwaylandClipboardMarks> open();
  ~XwaylandClipboardMarks();

  XwaylandClipboardMarks(const XwaylandClipboardMarks&) = delete;
  XwaylandClipboardMarks& operator=(const XwaylandClipboardMarks&) = delete;

  // The marker types (protected_markers.h) the X11 program that copied last
  // offers, when an X11 program took X11's clipboard since the last call;
  // nothing for a copy of a Wayland program (the bridge owns X11's
  // clipboard then). An owner that does not say within `limit` what it
  // offers, or a copy of a Wayland program that came meanwhile, is taken to
  // mark the copy as concealed: a secret is never kept on a guess.
  std::vector<std::string> marksOfNewCopy(std::chrono::milliseconds limit = std::chrono::seconds(1));
  // Readable when the X11 side has news.
  int descriptor() const;
  // Whether the X11 program that copied last went away (closed its window
  // or its connection) since the last call.
  bool takeCopyGone();

  struct Connection;  // opaque

 private:
  explicit XwaylandClipboardMarks(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace pellary::app
