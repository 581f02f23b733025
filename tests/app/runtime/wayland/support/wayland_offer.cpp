// A Wayland client that sets the clipboard with several MIME types at once,
// and can misbehave as a source does in the wild, for the Wayland clipboard
// tests. It speaks the wlroots data-control protocol, as the compositor of
// the tests offers it.
//
//   pellary_wayland_offer [--stall | --vanish-after N] TYPE BYTES [TYPE BYTES ...]
//   pellary_wayland_offer --sequence COUNT PERIOD-MS PREFIX
//
// It prints "ready" once it has asked the compositor to hold its selection, "asked" each time
// a reader asks for data, and serves until another client replaces the
// selection. --stall: takes each request and never writes or closes.
// --vanish-after N: writes the first N bytes asked for, then exits at once,
// the request still open. --sequence: copies COUNT texts (PREFIX and a
// number from 0) one after the other, one every PERIOD-MS milliseconds, as
// text/plain;charset=utf-8, serving each until the next one, and the last
// one until it is stopped.
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

struct State {
  wl_seat* seat = nullptr;
  zwlr_data_control_manager_v1* manager = nullptr;
  std::map<std::string, std::string> data;
  bool stall = false;
  long vanishAfter = -1;
  bool cancelled = false;
  std::vector<int> held;
};

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t /*version*/) {
  auto& state = *static_cast<State*>(data);
  if (std::strcmp(interface, "wl_seat") == 0 && !state.seat) {
    state.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  }
  if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0) {
    state.manager = static_cast<zwlr_data_control_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
  }
}
void globalRemoved(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener registryListener{global, globalRemoved};

void writeAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written <= 0) return;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void send(void* data, zwlr_data_control_source_v1*, const char* mimeType, std::int32_t fd) {
  auto& state = *static_cast<State*>(data);
  std::printf("asked\n");
  std::fflush(stdout);
  if (state.stall) {
    state.held.push_back(fd);
    return;
  }
  const std::string& bytes = state.data[mimeType];
  if (state.vanishAfter >= 0) {
    writeAll(fd, bytes.data(), std::min(bytes.size(), static_cast<std::size_t>(state.vanishAfter)));
    std::_Exit(0);
  }
  writeAll(fd, bytes.data(), bytes.size());
  ::close(fd);
}

void cancelled(void* data, zwlr_data_control_source_v1*) {
  static_cast<State*>(data)->cancelled = true;
}
const zwlr_data_control_source_v1_listener sourceListener{send, cancelled};

// Copies the texts one after the other from this one client, each served
// until the next replaces it.
int runSequence(wl_display* display, State& state, long count, long periodMs, const std::string& prefix) {
  zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
  const int fd = wl_display_get_fd(display);
  auto next = std::chrono::steady_clock::now();
  zwlr_data_control_source_v1* previous = nullptr;
  for (long i = 0; i < count; ++i) {
    state.data.clear();
    state.data["text/plain;charset=utf-8"] = prefix + std::to_string(i);
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, &state);
    zwlr_data_control_source_v1_offer(source, "text/plain;charset=utf-8");
    zwlr_data_control_device_v1_set_selection(device, source);
    // Let go only once replaced, so the clipboard is never empty in between.
    if (previous) zwlr_data_control_source_v1_destroy(previous);
    previous = source;
    next += std::chrono::milliseconds(periodMs);
    // Serves the readers until it is time for the next copy.
    for (;;) {
      while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
      wl_display_flush(display);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        wl_display_cancel_read(display);
        break;
      }
      pollfd polled{fd, POLLIN, 0};
      if (::poll(&polled, 1, static_cast<int>(left.count())) > 0) {
        if (wl_display_read_events(display) < 0) return 1;
      } else {
        wl_display_cancel_read(display);
      }
      wl_display_dispatch_pending(display);
    }
  }
  std::printf("done\n");
  std::fflush(stdout);
  // The last copy stays served until the process is stopped: an owner gone
  // at once would leave the clipboard empty.
  while (wl_display_dispatch(display) >= 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  State state;
  int first = 1;
  const bool sequence = argc == 5 && std::strcmp(argv[1], "--sequence") == 0;
  if (argc > 1 && std::strcmp(argv[1], "--stall") == 0) {
    state.stall = true;
    first = 2;
  } else if (argc > 2 && std::strcmp(argv[1], "--vanish-after") == 0) {
    state.vanishAfter = std::atol(argv[2]);
    first = 3;
  }
  std::vector<std::string> types;
  for (int i = first; i + 1 < argc; i += 2) {
    types.emplace_back(argv[i]);
    state.data[argv[i]] = argv[i + 1];
  }
  wl_display* display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "pellary_wayland_offer: no Wayland display\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registryListener, &state);
  wl_display_roundtrip(display);
  if (!state.seat || !state.manager) {
    std::fprintf(stderr, "pellary_wayland_offer: the compositor offers no data control\n");
    return 1;
  }
  if (sequence) return runSequence(display, state, std::atol(argv[2]), std::atol(argv[3]), argv[4]);
  zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
  zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
  zwlr_data_control_source_v1_add_listener(source, &sourceListener, &state);
  for (const std::string& type : types) zwlr_data_control_source_v1_offer(source, type.c_str());
  zwlr_data_control_device_v1_set_selection(device, source);
  // Not a round trip: a reader may ask (and a vanishing source end) within it.
  wl_display_flush(display);
  std::printf("ready\n");
  std::fflush(stdout);
  while (!state.cancelled && wl_display_dispatch(display) >= 0) {
  }
  for (int fd : state.held) ::close(fd);
  zwlr_data_control_source_v1_destroy(source);
  zwlr_data_control_device_v1_destroy(device);
  wl_display_disconnect(display);
  return 0;
}
