#pragma once

#include <optional>

namespace pellary::app {

// The clipboard access a Wayland compositor gives clipboard managers: a data
// device that sees every selection and may set it, without a window.
enum class WaylandDataControl {
  // The compositor offers neither protocol (GNOME's Mutter).
  none,
  // The standard protocol, ext-data-control-v1.
  ext,
  // The wlroots protocol, zwlr_data_control_manager_v1 (wlroots, KWin,
  // COSMIC, Hyprland).
  wlr,
};

// Which protocol the compositor named by WAYLAND_DISPLAY offers, the standard
// one first; nothing when WAYLAND_DISPLAY is unset or cannot be reached.
std::optional<WaylandDataControl> probeWaylandDataControl();

const char* waylandDataControlName(WaylandDataControl protocol);

}  // namespace pellary::app
