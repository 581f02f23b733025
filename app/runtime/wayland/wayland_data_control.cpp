/*
 * Opens a short-lived connection to the compositor, notes which globals it announces and turns
 * them into a choice of data-control protocol. The registry listener sets flags in a Globals on
 * the prober's stack during a single round trip, and the connection is closed before the probe
 * returns. The choice can then be turned into a fixed name.
 */
#include "app/runtime/wayland/wayland_data_control.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pellary::app {
namespace {

struct Globals {
  bool ext = false;
  bool wlr = false;
  bool seat = false;
};

void noteGlobal(void* data, wl_registry* /*registry*/, std::uint32_t /*name*/, const char* interface,
                std::uint32_t /*version*/) {
  auto& globals = *static_cast<Globals*>(data);
  if (std::strcmp(interface, "ext_data_control_manager_v1") == 0) globals.ext = true;
  if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0) globals.wlr = true;
  if (std::strcmp(interface, "wl_seat") == 0) globals.seat = true;
}

void forgetGlobal(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

const wl_registry_listener registryListener{noteGlobal, forgetGlobal};

}  // namespace

std::optional<WaylandDataControl> probeWaylandDataControl() {
  // Without WAYLAND_DISPLAY the library would try "wayland-0", which need not
  // be this session's.
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return std::nullopt;
  std::unique_ptr<wl_display, void (*)(wl_display*)> display(wl_display_connect(nullptr), &wl_display_disconnect);
  if (!display) return std::nullopt;
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display.get());
  wl_registry_add_listener(registry, &registryListener, &globals);
  // The compositor announces its globals before it answers the sync behind the round trip, so the
  // flags are complete here. A negative result means the connection failed, which gives nothing
  // rather than none.
  const bool answered = wl_display_roundtrip(display.get()) >= 0;
  wl_registry_destroy(registry);
  if (!answered) return std::nullopt;
  // A data device is obtained for a seat, so a manager without one counts as no protocol.
  if (!globals.seat) return WaylandDataControl::none;
  if (globals.ext) return WaylandDataControl::ext;
  if (globals.wlr) return WaylandDataControl::wlr;
  return WaylandDataControl::none;
}

const char* waylandDataControlName(WaylandDataControl protocol) {
  switch (protocol) {
    case WaylandDataControl::ext:
      return "ext-data-control-v1";
    case WaylandDataControl::wlr:
      return "zwlr_data_control_manager_v1";
    case WaylandDataControl::none:
      break;
  }
  return "none";
}

}  // namespace pellary::app
