#pragma once

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdint>

#include "app/runtime/x11/xcb_support.h"

namespace pellary::testing {

// Another X client, with a connection of its own, that grabs keys on the root window.
class OtherXClient {
 public:
  OtherXClient() {
    auto opened = app::xcb::openDisplay();
    if (!opened) return;
    connection_ = opened->connection;
    root_ = opened->root;
  }
  ~OtherXClient() {
    if (connection_) xcb_disconnect(connection_);
  }
  OtherXClient(const OtherXClient&) = delete;
  OtherXClient& operator=(const OtherXClient&) = delete;

  // False when there was no X display to connect to.
  bool connected() const { return connection_ != nullptr; }

  // The X error code of the grab, 0 when it took; -1 without a connection.
  int grab(std::uint16_t modifiers, xcb_keysym_t keysym = XK_space) {
    if (!connection_) return -1;
    app::xcb::Reply<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers, keycodeOf(keysym),
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    return error ? error->error_code : 0;
  }
  void ungrab(std::uint16_t modifiers, xcb_keysym_t keysym = XK_space) {
    if (!connection_) return;
    xcb_ungrab_key(connection_, keycodeOf(keysym), root_, modifiers);
    xcb_flush(connection_);
  }

  // The modifiers that are down or locked now.
  std::uint16_t modifierState() {
    if (!connection_) return 0;
    app::xcb::Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    return pointer ? pointer->mask & 0xff : 0;
  }

 private:
  xcb_keycode_t keycodeOf(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    app::xcb::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int key = 0; key < count; ++key) {
      if (symbols[key * mapping->keysyms_per_keycode] == keysym) {
        return static_cast<xcb_keycode_t>(setup->min_keycode + key);
      }
    }
    return 0;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
};

}  // namespace pellary::testing
