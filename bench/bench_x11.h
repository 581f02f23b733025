// What the benchmarks that press keys through XTest share: the keycode of a
// keysym, and the GUI thread kept working until something happened.
#pragma once

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <chrono>
#include <cstdint>

#include "app/runtime/x11/xcb_support.h"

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

// Runs the event loop until the condition holds; false when the time ran out.
template <class Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

}  // namespace pellary::bench
