// The application's search panel around its runtime (inside
// scripts/with-desktop): the view is prepared soon after the runtime starts,
// and the window made only by the first press, so that a panel nobody opens keeps
// no window resident.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <chrono>
#include <memory>

#include "app/shell/windows/shell_search_panel.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/foundation/qml_import.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::FakeShellRuntime;

class ShellSearchPanelTest : public pellary::testing::GuiApplicationTest {
 protected:
  // The import path has to be known to the engine before the panel loads its view.
  void SetUp() override { ui::addPellaryQmlImportPath(engine); }

  // Gives a panel that is built but not yet connected to a runtime. The delay of 20 ms keeps the
  // wait for the prepared view short.
  std::unique_ptr<ShellSearchPanel> makePanel() {
    ShellSearchPanel::Dependencies dependencies;
    dependencies.engine = [this] { return &engine; };
    dependencies.viewDelay = 20ms;
    auto panel = std::make_unique<ShellSearchPanel>(std::move(dependencies), nullptr);
    panel->build();
    return panel;
  }

  // A fixture member, so it outlives the panels, which are local to each test and use it through a
  // pointer.
  QQmlEngine engine;
  FakeShellRuntime runtime;
};

// Follows one panel through its stages: nothing loaded, a view without a window, a window holding
// that view, then the same window hidden and shown again.
TEST_F(ShellSearchPanelTest, TheViewIsPreparedSoonAfterTheRuntimeStartsAndTheFirstPressMakesTheWindow) {
  auto panel = makePanel();
  TabrelSearchPanelController* controller = panel->controller();
  EXPECT_FALSE(controller->hasPreparedView()) << "nothing is loaded at launch, before the history opens";

  panel->connectRuntime(runtime);
  panel->showRecentEntries({ui::search_test::clip("first entry"), ui::search_test::clip("second entry")});
  // The view is loaded after the delay, so the event loop must run before it can be seen.
  ASSERT_TRUE(waitFor([&] { return controller->hasPreparedView(); }));
  EXPECT_EQ(controller->window(), nullptr) << "no window while nobody has asked for the panel";
  EXPECT_FALSE(controller->isVisible());

  panel->toggle();
  QQuickWindow* made = controller->window();
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(controller->hasPreparedView()) << "the window holds the view from here on";
  // Exposure and activation are granted by the desktop, some time after the window is made.
  EXPECT_TRUE(waitFor([&] { return made->isExposed() && made->isActive(); }));
  auto* list = made->findChild<QQuickItem*>(QStringLiteral("tabrelEntryList"));
  ASSERT_NE(list, nullptr);
  // The two entries were given before any window existed, so this shows that they reached the list
  // all the same.
  EXPECT_TRUE(waitFor([&] { return list->property("count").toInt() == 2; }));
  panel->toggle();
  EXPECT_TRUE(waitFor([&] { return !made->isVisible(); }));
  panel->toggle();
  // The second toggle only hid the window, so the third must bring back the same object.
  EXPECT_EQ(controller->window(), made) << "made once";
  EXPECT_TRUE(waitFor([&] { return made->isVisible(); }));
}

TEST_F(ShellSearchPanelTest, APanelStoppedByQuittingLoadsNoViewAndMakesNoWindow) {
  auto panel = makePanel();
  panel->connectRuntime(runtime);
  // Comes straight after connecting, before the event loop has run, so the view's 20 ms delay
  // cannot have ended yet.
  panel->stop();
  // A timer due later fires later: when it has, the panel's has too.
  bool later = false;
  // At 60 ms, this fires well after the 20 ms at which a view timer left running would have loaded
  // the view.
  QTimer::singleShot(60ms, [&] { later = true; });
  ASSERT_TRUE(waitFor([&] { return later; }));
  EXPECT_EQ(panel->controller()->window(), nullptr);
  EXPECT_FALSE(panel->controller()->hasPreparedView());
}

}  // namespace
}  // namespace pellary::app
