// A Wayland display with a seat and nothing else, the way a compositor that
// gives clipboard managers no access looks to them (GNOME's Mutter), for the
// session tests. It listens on the socket named by its argument in
// XDG_RUNTIME_DIR, prints "ready", and serves until it is stopped.
#include <wayland-server.h>

#include <cstdint>
#include <cstdio>

namespace {

void bindSeat(wl_client* client, void* /*data*/, std::uint32_t version, std::uint32_t id) {
  wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pellary_bare_compositor SOCKET-NAME\n");
    return 2;
  }
  wl_display* display = wl_display_create();
  if (!display || wl_display_add_socket(display, argv[1]) != 0) {
    std::fprintf(stderr, "pellary_bare_compositor: cannot listen on %s\n", argv[1]);
    return 1;
  }
  wl_global_create(display, &wl_seat_interface, 1, nullptr, bindSeat);
  std::printf("ready\n");
  std::fflush(stdout);
  wl_display_run(display);
  wl_display_destroy(display);
  return 0;
}
