#pragma once

#include <optional>
#include <string>

#include "app/runtime/wayland/wayland_data_control.h"

namespace pellary::app {

// Through which path the program records copies.
enum class ClipboardPath {
  // The X11 clipboard of an X11 session.
  x11,
  // The Wayland clipboard, as a data-control client.
  wayland,
  // A Wayland session whose compositor gives clipboard managers no access:
  // the X11 clipboard of Xwayland, which holds only what the compositor
  // hands to X11 programs.
  x11ThroughXwayland,
};

// What the session offers, as found before Qt starts.
struct ClipboardSessionFacts {
  // The compositor at WAYLAND_DISPLAY answered, and what it offers; nothing
  // when there is none (or it cannot be reached).
  std::optional<WaylandDataControl> wayland;
  // DISPLAY is set (X11, or Xwayland in a Wayland session).
  bool display = false;
  // Qt can draw on Wayland itself (its wayland platform is installed).
  bool qtWaylandPlatform = false;
};

struct ClipboardSessionChoice {
  // Nothing when the program cannot run here; `failure` says why.
  std::optional<ClipboardPath> path;
  // The Qt platform the windows use: "xcb" (X11, or Xwayland where it keeps
  // placement, focus and the tray working), or "wayland".
  std::string qtPlatform;
  // Said once at the start; empty when there is nothing to say.
  std::string notice;
  std::string failure;
};

ClipboardSessionChoice chooseClipboardSession(const ClipboardSessionFacts& facts);

// The facts of this process's session.
ClipboardSessionFacts currentClipboardSessionFacts(bool qtWaylandPlatform);

}  // namespace pellary::app
