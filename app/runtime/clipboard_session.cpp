/*
 * Picks how copies are recorded and which Qt platform draws the windows, from facts gathered
 * beforehand. The choice itself reads no environment, so the same facts give the same result.
 * Wayland data control wins over X11, and a failure leaves path empty.
 */
#include "app/runtime/clipboard_session.h"

#include <cstdlib>

namespace pellary::app {

ClipboardSessionChoice chooseClipboardSession(const ClipboardSessionFacts& facts) {
  ClipboardSessionChoice choice;
  const bool dataControl = facts.wayland && *facts.wayland != WaylandDataControl::none;
  // Data control alone is not enough: the windows need DISPLAY or Qt's Wayland platform. With
  // both, recording uses Wayland while the windows use xcb.
  if (dataControl && (facts.display || facts.qtWaylandPlatform)) {
    choice.path = ClipboardPath::wayland;
    choice.qtPlatform = facts.display ? "xcb" : "wayland";
    choice.notice = std::string("Pellary: a Wayland session; copies are recorded through the compositor's ") +
                    waylandDataControlName(*facts.wayland) + " (their source applications cannot be known).";
    return choice;
  }
  if (facts.display) {
    choice.qtPlatform = "xcb";
    if (facts.wayland) {
      choice.path = ClipboardPath::x11ThroughXwayland;
      choice.notice =
          "Pellary: this Wayland desktop gives clipboard managers no access of their own; copies are recorded "
          "through Xwayland, which sees only what the desktop hands to X11 programs.";
    } else {
      choice.path = ClipboardPath::x11;
    }
    return choice;
  }
  if (dataControl) {
    choice.failure =
        "Pellary needs Xwayland (DISPLAY is not set) or Qt's Wayland platform (qt6-wayland) for its windows.";
    return choice;
  }
  choice.failure = "Pellary needs an X11 session: DISPLAY is not set.";
  return choice;
}

ClipboardSessionFacts currentClipboardSessionFacts(bool qtWaylandPlatform) {
  ClipboardSessionFacts facts;
  facts.wayland = probeWaylandDataControl();
  const char* display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as unset.
  facts.display = display != nullptr && *display != '\0';
  facts.qtWaylandPlatform = qtWaylandPlatform;
  return facts;
}

}  // namespace pellary::app
