// The "Open on" choice as the panel reads it at each opening: the screen of
// the pointer, of the focused window, or at the pointer itself.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/shell/windows/tabrel_search_panel_controller.h"
#include "tests/support/gui_application_test.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::app {
namespace {

using Placement = SearchWindowPlacement;

class SearchPanelOpeningTest : public pellary::testing::GuiApplicationTest {
 protected:
  // The environment's functions capture the fixture and read its members when called. A test can
  // therefore change pointer, placement or focusedWindow between two openings without building a
  // new controller.
  void SetUp() override {
    model = std::make_unique<ui::TabrelSearchViewModel>(std::vector<Clip>{});
    TabrelSearchPanelController::Environment environment;
    environment.screens = [this] { return screens; };
    environment.pointer = [this] { return pointer; };
    environment.fallbackScreen = [] { return std::optional<std::size_t>(0); };
    environment.placement = [this] { return placement; };
    environment.focusedWindowCentre = [this] { return focusedWindow; };
    controller = std::make_unique<TabrelSearchPanelController>(model.get(), nullptr, environment);
  }

  // Opens the panel (hiding it first) and gives its frame.
  QRect open() {
    // Hiding first makes each show() a fresh opening, which is when the placement is worked out
    // again.
    controller->hide();
    controller->show();
    return controller->frame();
  }

  // The whole screen comes first, then its usable area. The laptop loses 40 pixels at the bottom,
  // the side screen 24 at the top.
  const SearchPanelScreen laptop{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
  const SearchPanelScreen side{{1920, 0, 1280, 1024}, {1920, 24, 1280, 1000}};
  std::vector<SearchPanelScreen> screens{laptop, side};
  QPoint pointer{200, 200};
  std::optional<QPoint> focusedWindow;
  Placement placement = Placement::activeScreen;
  std::unique_ptr<ui::TabrelSearchViewModel> model;
  // Declared after the model it points to, so it is destroyed first.
  std::unique_ptr<TabrelSearchPanelController> controller;
};

// The steps build on each other: each changes only some members, and the panel starts from the
// frame the previous step left.
TEST_F(SearchPanelOpeningTest, EachOpeningFollowsTheChoiceOfTheMoment) {
  EXPECT_EQ(open(), QRect(570, 229, 780, 520)) << "the pointer's screen";

  pointer = {2500, 500};
  EXPECT_EQ(open(), QRect(2170, 244, 780, 520)) << "the pointer moved to the other screen: so does the panel";

  // The pointer is still on the side screen, so only the focused window can bring the panel back
  // to the laptop.
  placement = Placement::keyWindowScreen;
  focusedWindow = QPoint(900, 500);
  EXPECT_EQ(open(), QRect(570, 229, 780, 520)) << "the focused window's screen, not the pointer's";

  placement = Placement::pointer;
  pointer = {300, 120};
  EXPECT_EQ(open(), QRect(300, 120, 780, 520));
  // The panel would run past the usable area, which ends at 3200 and 1024, so its corner becomes
  // 3200 - 780 = 2420 and 1024 - 520 = 504.
  pointer = {3150, 1010};
  EXPECT_EQ(open(), QRect(2420, 504, 780, 520)) << "kept on the pointer's screen";
}

}  // namespace
}  // namespace pellary::app
