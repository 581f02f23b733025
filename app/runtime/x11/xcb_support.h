#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

// The small pieces every X client of the runtime (and the tests' clipboard
// owner) needs: owned replies, atoms and the default display's root window.
// Header-only, so that a helper program can use it with libxcb alone.
namespace pellary::app::xcb {

// xcb hands out replies and events allocated with malloc.
struct FreeDeleter {
  void operator()(void* pointer) const { std::free(pointer); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// XCB_NONE when the server does not answer.
inline xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : XCB_NONE;
}

// A new connection to the default display and the root window of its default
// screen; the caller disconnects it. Nothing when no display can be opened.
struct OpenedDisplay {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = XCB_NONE;
};

inline std::optional<OpenedDisplay> openDisplay() {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (connection == nullptr) return std::nullopt;
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return std::nullopt;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return std::nullopt;
  }
  return OpenedDisplay{connection, screens.data->root};
}

}  // namespace pellary::app::xcb
