#pragma once

// The screen as another program sees it (inside scripts/with-desktop): where
// a window lies, as xwininfo prints it, and the pixels the X server holds
// there. A test that includes this links xcb (tests/app/shell/extra.cmake).
#include <xcb/xcb.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/pellary_program.h"

namespace pellary::testing {

// The window's rectangle in screen coordinates; an empty one when xwininfo
// does not know it.
inline QRect windowGeometry(const std::string& window) {
  const std::string info = runTool("xwininfo", {"-id", QString::fromStdString(window)}).output;
  auto field = [&](const char* label) {
    const std::size_t at = info.find(label);
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + std::string(label).size()));
  };
  return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"), field("Height:")};
}

// The screen's pixels in that rectangle, read from the X server; a null
// image when they could not be read.
inline QImage grabScreen(const QRect& area) {
  static xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0 || area.isEmpty()) return {};
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const xcb_get_image_cookie_t cookie =
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(area.x()),
                    static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                    static_cast<std::uint16_t>(area.height()), ~0U);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(connection, cookie, nullptr),
                                                                     &std::free);
  // The test desktop's 24-bit screen holds a pixel in 32 bits, as QImage's RGB32 does.
  if (!reply || reply->depth != 24 || xcb_get_image_data_length(reply.get()) != area.width() * area.height() * 4) {
    return {};
  }
  return QImage(xcb_get_image_data(reply.get()), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32)
      .copy();
}

// The colour of one pixel of the screen; invalid when it could not be read.
inline QColor screenPixel(QPoint at) {
  const QImage picture = grabScreen(QRect(at, QSize(1, 1)));
  return picture.isNull() ? QColor() : picture.pixelColor(0, 0);
}

// Whether two colours differ by at most `tolerance` in each channel.
inline bool nearColour(const QColor& a, const QColor& b, int tolerance = 6) {
  return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
         std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

}  // namespace pellary::testing
