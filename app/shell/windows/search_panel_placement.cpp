/*
 * Computes where a panel goes from plain rectangles, without touching a window or asking Qt for
 * the screens. Each placement first picks a screen by its whole geometry, then positions the panel
 * inside that screen's usable area. A stored frame takes another path: it is decoded from text,
 * checked against the current screens, and can be fitted to an area as a separate step.
 */
#include "app/shell/windows/search_panel_placement.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace pellary::app {

const SearchPanelScreen* screenUnderPointer(const std::vector<SearchPanelScreen>& screens, QPoint pointer,
                                            std::optional<std::size_t> fallback) {
  if (screens.empty()) return nullptr;
  for (const SearchPanelScreen& screen : screens) {
    // The whole geometry is tested, so a pointer over a dock or panel still counts. The result
    // points into `screens` and is valid only as long as that vector is.
    if (screen.geometry.contains(pointer)) return &screen;
  }
  // An index past the end, such as one from an older screen list, falls back to the first screen.
  return &screens[fallback && *fallback < screens.size() ? *fallback : 0];
}

std::optional<QRect> placeSearchPanel(const std::vector<SearchPanelScreen>& screens, QPoint pointer,
                                      std::optional<std::size_t> fallback, QSize size) {
  const SearchPanelScreen* chosen = screenUnderPointer(screens, pointer, fallback);
  if (!chosen) return std::nullopt;
  // QRect's right() and bottom() are one short of the edge: work in edges.
  const QRect& v = chosen->availableGeometry;
  const double centreX = v.x() + v.width() / 2.0;
  const double top = v.y() + searchPanelTopInset * v.height();
  const double bottomLimit = v.y() + v.height() - size.height();
  // With a usable area 1040 high at 0, a panel 500 high goes to 228.8, rounded to 229. One 900
  // high is moved up to 140, and one 1200 high would need -160, so it stays at 0 and runs over the
  // bottom.
  const double y = std::max<double>(v.y(), std::min(top, bottomLimit));
  return QRect(QPoint(static_cast<int>(std::lround(centreX - size.width() / 2.0)), static_cast<int>(std::lround(y))),
               size);
}

std::optional<QRect> searchPanelFrameOpeningOn(SearchWindowPlacement placement,
                                               const std::vector<SearchPanelScreen>& screens, QPoint pointer,
                                               std::optional<QPoint> focusedWindowCentre,
                                               std::optional<std::size_t> fallback, const QRect& current) {
  if (screens.empty()) return std::nullopt;
  QPoint anchor = pointer;
  if (placement == SearchWindowPlacement::keyWindowScreen && focusedWindowCentre) {
    const bool onAScreen = std::any_of(screens.begin(), screens.end(), [&](const SearchPanelScreen& screen) {
      return screen.geometry.contains(*focusedWindowCentre);
    });
    // A centre that lies on no screen is ignored and the pointer decides.
    if (onAScreen) anchor = *focusedWindowCentre;
  }
  const SearchPanelScreen* chosen = screenUnderPointer(screens, anchor, fallback);
  const QRect& v = chosen->availableGeometry;
  if (placement == SearchWindowPlacement::pointer) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a panel wider than the area is aligned to its left edge. With an area 1920 wide
    // at 0 and a panel 700 wide, a pointer at 1800 gives x = 1220.
    const int x = std::clamp(pointer.x(), v.left(), std::max(v.left(), v.right() + 1 - current.width()));
    const int y = std::clamp(pointer.y(), v.top(), std::max(v.top(), v.bottom() + 1 - current.height()));
    return QRect(QPoint(x, y), current.size());
  }
  if (chosen->geometry.contains(current.center())) return current;
  // Passing only the chosen screen keeps the choice: even an anchor outside it falls back to index
  // 0.
  return placeSearchPanel({*chosen}, anchor, std::nullopt, current.size());
}

QRect fittedSearchPanelFrame(const QRect& frame, const QRect& area) {
  if (area.isEmpty()) return frame;
  // Shrinking first also ensures that the upper bounds below are never less than the lower ones.
  const QSize size = frame.size().boundedTo(area.size());
  // In edges: QRect's right() and bottom() are one short of them.
  const int x = std::clamp(frame.x(), area.x(), area.x() + area.width() - size.width());
  const int y = std::clamp(frame.y(), area.y(), area.y() + area.height() - size.height());
  return QRect(QPoint(x, y), size);
}

const SearchPanelScreen* screenOfSearchPanelFrame(const std::vector<SearchPanelScreen>& screens, const QRect& frame,
                                                  QPoint pointer, std::optional<std::size_t> fallback) {
  for (const SearchPanelScreen& screen : screens) {
    if (screen.geometry.contains(frame.center())) return &screen;
  }
  return screenUnderPointer(screens, pointer, fallback);
}

std::optional<QRect> restorableSearchPanelFrame(const std::vector<SearchPanelScreen>& screens,
                                                const std::optional<QRect>& saved, QSize minimumSize) {
  if (!saved) return std::nullopt;
  // Grown before the overlap test, with the top-left corner kept. One shared pixel with a screen
  // is enough to pass.
  const QRect frame(saved->topLeft(), saved->size().expandedTo(minimumSize));
  for (const SearchPanelScreen& screen : screens) {
    if (screen.geometry.intersects(frame)) return frame;
  }
  return std::nullopt;
}

std::string encodeSearchPanelFrame(const QRect& frame) {
  std::ostringstream out;
  out << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
  return out.str();
}

std::optional<QRect> decodeSearchPanelFrame(const std::string& text) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  long long x = 0, y = 0, width = 0, height = 0;
  if (!(in >> x >> y >> width >> height)) return std::nullopt;
  in >> std::ws;
  // Trailing whitespace is accepted; anything else after the fourth number, as in "10 20 700 500
  // x", rejects the text.
  if (!in.eof()) return std::nullopt;
  constexpr long long limit = 1'000'000;
  // Checked on the wide values, before they are narrowed to int. Negative positions are valid, as
  // on a screen to the left of the primary one.
  if (width <= 0 || height <= 0 || width > limit || height > limit || std::llabs(x) > limit || std::llabs(y) > limit) {
    return std::nullopt;
  }
  return QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
}

}  // namespace pellary::app
