// What the benchmarks that press keys through XTest share: the keycode of a
// keysym, a key chord pressed from a connection of its own, and the GUI
// thread kept working until something happened.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "app/runtime/x11/xcb_support.h"
#include "bench/bench_qt.h"

namespace pellary::bench {

// The first keycode whose unshifted symbol is `keysym`; 0 when none.
inline xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  app::xcb::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
  if (!mapping) return 0;
  const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
  for (int key = 0; key < count; ++key) {
    if (symbols[key * mapping->keysyms_per_keycode] == keysym) {
      return static_cast<xcb_keycode_t>(setup->min_keycode + key);
    }
  }
  return 0;
}

// A chord such as Ctrl+Alt+Space pressed through XTest on a connection of
// its own. The modifiers go down first and reach the server (a round trip),
// so that a clock started between holdModifiers() and pressKey() measures
// from the last key alone.
class XTestChord {
 public:
  XTestChord(std::initializer_list<xcb_keysym_t> modifiers, xcb_keysym_t key) {
    auto opened = app::xcb::openDisplay();
    if (!opened) return;
    connection_ = opened->connection;
    root_ = opened->root;
    for (xcb_keysym_t modifier : modifiers) modifiers_.push_back(keycodeOf(connection_, modifier));
    key_ = keycodeOf(connection_, key);
  }
  ~XTestChord() {
    if (connection_) xcb_disconnect(connection_);
  }
  XTestChord(const XTestChord&) = delete;
  XTestChord& operator=(const XTestChord&) = delete;

  bool connected() const { return connection_ != nullptr; }

  void holdModifiers() {
    for (xcb_keycode_t modifier : modifiers_) fake(XCB_KEY_PRESS, modifier);
    app::xcb::Reply<xcb_get_input_focus_reply_t> sync(
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }
  void pressKey() {
    fake(XCB_KEY_PRESS, key_);
    xcb_flush(connection_);
  }
  // The key, then the modifiers in the reverse order.
  void release() {
    fake(XCB_KEY_RELEASE, key_);
    for (auto modifier = modifiers_.rbegin(); modifier != modifiers_.rend(); ++modifier) {
      fake(XCB_KEY_RELEASE, *modifier);
    }
    xcb_flush(connection_);
  }

 private:
  void fake(std::uint8_t type, xcb_keycode_t key) {
    xcb_test_fake_input(connection_, type, key, XCB_CURRENT_TIME, root_, 0, 0, 0);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  std::vector<xcb_keycode_t> modifiers_;
  xcb_keycode_t key_ = 0;
};

}  // namespace pellary::bench
