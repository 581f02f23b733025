#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/settings_enums.h"

namespace pellary::app {

// A screen as placement sees it: its whole area and the part windows may use
// (without panels and docks), in Qt's top-left coordinates.
struct SearchPanelScreen {
  QRect geometry;
  QRect availableGeometry;

  bool operator==(const SearchPanelScreen&) const = default;
};

// The screen under the pointer, else the `fallback` screen when there is
// one, else the first; nothing with no screen.
const SearchPanelScreen* screenUnderPointer(const std::vector<SearchPanelScreen>& screens, QPoint pointer,
                                            std::optional<std::size_t> fallback);

// Fraction of the usable height between its top and the panel's top edge.
inline constexpr double searchPanelTopInset = 0.22;

// Where a panel of `size` first appears: centred on the usable area V of the
// screen under the pointer (else the `fallback` screen, else the first) with
// its top edge 22 % of V's height below V's top, moved up so that its bottom
// stays on V's bottom, but never above V's top. With no screen, nothing: the
// window system places it.
std::optional<QRect> placeSearchPanel(const std::vector<SearchPanelScreen>& screens, QPoint pointer,
                                      std::optional<std::size_t> fallback, QSize size);

// Where a hidden panel whose last frame was `current` opens under the
// "Open on" choice:
// - activeScreen: on the screen under the pointer;
// - keyWindowScreen: on the screen holding `focusedWindowCentre` (the
//   focused window's centre), else as activeScreen;
// - pointer: its top-left corner at the pointer, moved so that it stays on
//   the usable area of the pointer's screen.
// On the chosen screen a frame already there keeps its place (the user put
// it there); otherwise it is placed there as placeSearchPanel places it. The
// size is kept. Nothing with no screen.
std::optional<QRect> searchPanelFrameOpeningOn(SearchWindowPlacement placement,
                                               const std::vector<SearchPanelScreen>& screens, QPoint pointer,
                                               std::optional<QPoint> focusedWindowCentre,
                                               std::optional<std::size_t> fallback, const QRect& current);

// The frame made to fit the usable area `area` of the screen it opens on:
// no larger than the area, moved as little as needed to lie inside it.
QRect fittedSearchPanelFrame(const QRect& frame, const QRect& area);

// The screen a frame opens on: the one holding its centre, else the screen
// under the pointer (else the `fallback` screen, else the first).
const SearchPanelScreen* screenOfSearchPanelFrame(const std::vector<SearchPanelScreen>& screens, const QRect& frame,
                                                  QPoint pointer, std::optional<std::size_t> fallback);

// The frame to restore: the saved one, grown to the minimum size, when it
// overlaps a current screen; nothing otherwise (a screen that was unplugged
// must not leave the panel out of reach).
std::optional<QRect> restorableSearchPanelFrame(const std::vector<SearchPanelScreen>& screens,
                                                const std::optional<QRect>& saved, QSize minimumSize);

// The stored form of a frame under "PellarySearchPanelFrame": "x y width
// height" in whole pixels, independent of the locale.
std::string encodeSearchPanelFrame(const QRect& frame);
// Nothing for text that is not four integers with a positive size.
std::optional<QRect> decodeSearchPanelFrame(const std::string& text);

}  // namespace pellary::app
