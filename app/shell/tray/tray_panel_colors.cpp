/*
 * Chooses the colour of the tray icon so that it stands out from the panel. One probe asks the X11
 * tray manager for its foreground, the other grabs the screen under the icon and counts its
 * pixels. Either may come back empty, and trayIconColor takes both results as optional, falling
 * back step by step to the desktop's darkness. No state is kept between calls.
 */
#include "app/shell/tray/tray_panel_colors.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "app/runtime/x11/xcb_support.h"
#include "ui/foundation/tabrel_palette_levels.h"

namespace pellary::app {
namespace {

// Lowest contrast ratio against the grabbed panel at which the tray manager's foreground is still
// used.
constexpr double leastContrast = 3.0;

// 16-bit channel to 8-bit.
int channel(std::uint32_t value) {
  // Clamping first keeps the result within 0 to 255, since the property's values are 32 bits wide;
  // 0x8000 becomes 128 and 0xFFFF becomes 255.
  return static_cast<int>(std::min<std::uint32_t>(value, 0xFFFF) >> 8);
}

}  // namespace

QColor lightTraySymbolColor() {
  return QColor(0xF4, 0xF2, 0xEC);
}

QColor darkTraySymbolColor() {
  return QColor(0x17, 0x21, 0x1D);
}

std::optional<QColor> trayManagerForeground() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (!connection) return std::nullopt;
  const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> owned(connection, &xcb_disconnect);
  // A failed xcb_connect still returns a connection object that must be disconnected, so ownership
  // is taken before this check.
  if (xcb_connection_has_error(connection)) return std::nullopt;

  // The selection is per screen: for default screen 0 the name ends in S0. Its owner is the tray
  // manager's window, which carries the colours property.
  const xcb_atom_t selection = xcb::internAtom(connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
  const xcb_atom_t colors = xcb::internAtom(connection, "_NET_SYSTEM_TRAY_COLORS");
  if (selection == XCB_NONE || colors == XCB_NONE) return std::nullopt;
  xcb::Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
  if (!owner || owner->owner == XCB_NONE) return std::nullopt;
  xcb::Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, owner->owner, colors, XCB_ATOM_CARDINAL, 0, 12), nullptr));
  // Twelve 32-bit numbers: foreground, error, warning and success, each red,
  // green and blue from 0 to 65535. Anything shorter is not the property.
  if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 3 * 4) {
    return std::nullopt;
  }
  // The length check counts bytes, so 3 * 4 covers exactly the three values read here. They point
  // into the reply and are copied into the colour before it is freed.
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
  return QColor(channel(values[0]), channel(values[1]), channel(values[2]));
}

std::optional<QColor> panelBackground(const QRect& area) {
  if (!area.isValid()) return std::nullopt;
  QScreen* screen = QGuiApplication::screenAt(area.center());
  if (!screen) return std::nullopt;
  // Screen coordinates are the virtual desktop's; the grab takes the screen's own.
  const QRect local = area.translated(-screen->geometry().topLeft());
  // Window 0 means the whole screen. With a screen starting at x 1920, an area at x 3000 is
  // grabbed from local x 1080.
  const QImage picture = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
  if (picture.isNull()) return std::nullopt;
  std::map<QRgb, int> counts;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
  }
  if (counts.empty()) return std::nullopt;
  // On a tie the lowest pixel value wins, because the map is ordered and max_element keeps the
  // first maximum.
  return QColor(
      std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
}

QColor trayIconColor(const std::optional<QColor>& trayForeground, const std::optional<QColor>& panel,
                     bool darkDesktop) {
  // Without a grabbed panel there is nothing to compare with, so the manager's foreground is taken
  // as it is.
  if (trayForeground && (!panel || ui::contrastRatio(*trayForeground, *panel) >= leastContrast)) {
    return *trayForeground;
  }
  if (panel) {
    const QColor light = lightTraySymbolColor();
    const QColor dark = darkTraySymbolColor();
    return ui::contrastRatio(light, *panel) >= ui::contrastRatio(dark, *panel) ? light : dark;
  }
  return darkDesktop ? lightTraySymbolColor() : darkTraySymbolColor();
}

}  // namespace pellary::app
