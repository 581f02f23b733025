/*
 * Checks the arithmetic of the search panel's frame with plain rectangles, without opening a
 * window. The functions under test choose a screen, place a new frame on it, fit an existing frame
 * to a usable area, and decide whether a saved frame can be used again. An empty optional as a
 * result means that there is no frame to apply. Most tests are tables of cases sharing the same
 * two screens, which lie side by side and differ in where their usable area begins.
 */
#include "app/shell/windows/search_panel_placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pellary::app {
namespace {

const SearchPanelScreen laptop{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
// Starts at x = 1920, where the laptop ends, and its usable area starts 24 pixels down. A result
// that ignored either offset would show up in the expected numbers.
const SearchPanelScreen side{{1920, 0, 1280, 1024}, {1920, 24, 1280, 1000}};

struct PlacementCase {
  std::string name;
  std::vector<SearchPanelScreen> screens;
  QPoint pointer;
  // An index into screens, used only when the pointer is on none of them.
  std::optional<std::size_t> fallback;
  QSize size;
  std::optional<QRect> expected;
};

// The frame is centred across the usable area and starts 22 % down it. On the laptop that gives
// (1920 - 780) / 2 = 570 and 0.22 × 1040 = 228.8, rounded to 229. On the side screen it gives 1920
// + 250 = 2170 and 24 + 220 = 244. A height of 900 would end at 1129, below 1040, so the top rises
// to 140. A height of 1200 would need a top of -160, which is held at 0 with the size unchanged.
TEST(SearchPanelPlacementTest, PlacesOnTheScreenUnderThePointer) {
  const std::vector<PlacementCase> cases = {
      {"centred, 22 % below the top", {laptop}, {100, 100}, 0, {780, 520}, QRect(570, 229, 780, 520)},
      {"taller than the space below: on the bottom edge",
       {laptop},
       {100, 100},
       0,
       {780, 900},
       QRect(570, 140, 780, 900)},
      {"taller than the usable area: never above its top",
       {laptop},
       {100, 100},
       0,
       {780, 1200},
       QRect(570, 0, 780, 1200)},
      {"pointer on the second screen", {laptop, side}, {2500, 500}, 0, {780, 520}, QRect(2170, 244, 780, 520)},
      {"pointer on no screen: the fallback screen",
       {laptop, side},
       {-50, -50},
       1,
       {780, 520},
       QRect(2170, 244, 780, 520)},
      {"pointer on no screen, no fallback: the first",
       {laptop, side},
       {-50, -50},
       std::nullopt,
       {780, 520},
       QRect(570, 229, 780, 520)},
      {"fallback out of range: the first", {laptop}, {-50, -50}, 4, {780, 520}, QRect(570, 229, 780, 520)},
      {"no screen: the window system places it", {}, {0, 0}, 0, {780, 520}, std::nullopt},
  };
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(placeSearchPanel(c.screens, c.pointer, c.fallback, c.size), c.expected) << c.name;
  }
}

// Unlike the placement of a new frame, fitting also cuts the size. A frame of 780 × 520 on an area
// of 640 × 388 takes the whole area, while one only too wide keeps its height and its y of 20.
TEST(SearchPanelPlacementTest, AFrameIsFittedToTheScreenItOpensOn) {
  // 1280 × 800 pixels at scale 2, under a 24-pixel panel.
  const QRect small(0, 12, 640, 388);
  struct Case {
    const char* name;
    QRect frame;
    QRect area;
    QRect expected;
  };
  const std::vector<Case> cases{
      {"inside already: kept", {100, 100, 780, 520}, laptop.availableGeometry, {100, 100, 780, 520}},
      {"larger than the screen: cut to it", {-70, 97, 780, 520}, small, {0, 12, 640, 388}},
      {"wider only: cut and moved in", {-70, 20, 780, 300}, small, {0, 20, 640, 300}},
      {"past the right edge: moved in", {1500, 600, 780, 520}, laptop.availableGeometry, {1140, 520, 780, 520}},
      {"above the usable area: moved down", {100, -40, 300, 200}, side.availableGeometry, {1920, 24, 300, 200}},
      {"no usable area: kept", {5, 5, 780, 520}, QRect(), {5, 5, 780, 520}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fittedSearchPanelFrame(c.frame, c.area), c.expected) << c.name;
  }
}

// A frame already on the chosen screen stays where it is, and one on another screen is placed
// afresh. Only the pointer choice moves the frame at each opening.
TEST(SearchPanelPlacementTest, OpensOnTheChosenScreen) {
  using Placement = SearchWindowPlacement;
  const QRect onLaptop(570, 229, 780, 520);
  // Deliberately not the default position, so that a frame that stayed can be told from one that
  // was centred again.
  const QRect movedOnLaptop(100, 50, 780, 520);
  struct Case {
    std::string name;
    Placement placement;
    QPoint pointer;
    std::optional<QPoint> focusedWindow;
    QRect current;
    std::optional<QRect> expected;
  };
  // At the pointer, the corner is pulled back until the frame fits: (1800, 1000) becomes 1920 -
  // 780 = 1140 and 1040 - 520 = 520. At (3100, 20) the y becomes 24, the top of the side screen's
  // usable area.
  const std::vector<Case> cases = {
      {"active screen: a frame already there stays",
       Placement::activeScreen,
       {100, 100},
       {},
       movedOnLaptop,
       movedOnLaptop},
      {"active screen: moves to the pointer's screen",
       Placement::activeScreen,
       {2500, 500},
       {},
       onLaptop,
       QRect(2170, 244, 780, 520)},
      {"focused window's screen, pointer elsewhere",
       Placement::keyWindowScreen,
       {100, 100},
       QPoint(2600, 400),
       onLaptop,
       QRect(2170, 244, 780, 520)},
      {"focused window's screen: a frame already there stays",
       Placement::keyWindowScreen,
       {2500, 500},
       QPoint(300, 300),
       movedOnLaptop,
       movedOnLaptop},
      {"focused window unknown: the pointer's screen",
       Placement::keyWindowScreen,
       {2500, 500},
       std::nullopt,
       onLaptop,
       QRect(2170, 244, 780, 520)},
      {"focused window off every screen: the pointer's screen",
       Placement::keyWindowScreen,
       {2500, 500},
       QPoint(-900, -900),
       onLaptop,
       QRect(2170, 244, 780, 520)},
      {"at pointer", Placement::pointer, {300, 200}, {}, onLaptop, QRect(300, 200, 780, 520)},
      {"at pointer near the edge: stays on the usable area",
       Placement::pointer,
       {1800, 1000},
       {},
       onLaptop,
       QRect(1140, 520, 780, 520)},
      {"at pointer on the second screen", Placement::pointer, {3100, 20}, {}, onLaptop, QRect(2420, 24, 780, 520)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(searchPanelFrameOpeningOn(c.placement, {laptop, side}, c.pointer, c.focusedWindow, 0, c.current),
              c.expected)
        << c.name;
  }
  // Without a screen there is no answer, even though a current frame is given.
  EXPECT_EQ(searchPanelFrameOpeningOn(Placement::pointer, {}, {0, 0}, std::nullopt, 0, onLaptop), std::nullopt);
}

// Touching a screen is enough: the frame at (1800, 900) reaches beyond the laptop on two sides and
// is still returned unchanged. A frame below the minimum of 640 × 400 grows from its top left
// corner.
TEST(SearchPanelPlacementTest, RestoresOnlyAFrameThatLiesOnAScreen) {
  struct Case {
    std::string name;
    std::optional<QRect> saved;
    std::optional<QRect> expected;
  };
  const std::vector<Case> cases = {
      {"nothing saved", std::nullopt, std::nullopt},
      {"on the screen", QRect(100, 80, 800, 500), QRect(100, 80, 800, 500)},
      {"partly off the screen", QRect(1800, 900, 800, 500), QRect(1800, 900, 800, 500)},
      {"on a screen that is gone", QRect(4000, 100, 800, 500), std::nullopt},
      {"smaller than the minimum: grown", QRect(10, 10, 300, 200), QRect(10, 10, 640, 400)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(restorableSearchPanelFrame({laptop}, c.saved, {640, 400}), c.expected) << c.name;
  }
}

// A negative position is valid, a zero or negative size is not.
TEST(SearchPanelPlacementTest, StoresTheFrameAsFourIntegers) {
  EXPECT_EQ(encodeSearchPanelFrame(QRect(-20, 229, 780, 520)), "-20 229 780 520");
  EXPECT_EQ(decodeSearchPanelFrame("-20 229 780 520"), QRect(-20, 229, 780, 520));
  // Decoding is strict: the count must be exactly four, trailing characters are refused, and so is
  // a width far too large for a screen.
  for (const std::string bad :
       {"", "1 2 3", "1 2 3 4 5", "a b c d", "1 2 0 4", "1 2 3 -4", "1,5 2 3 4", "1 2 99999999 4", "1 2 3 4x"}) {
    EXPECT_EQ(decodeSearchPanelFrame(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace pellary::app
