// The application's search panel around its runtime (inside
// scripts/with-desktop): the window is made, hidden, soon after the runtime
// starts, so that the first press only shows it.
#include <gtest/gtest.h>

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <chrono>
#include <memory>

#include "app/shell/windows/shell_search_panel.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/support/gui_application_test.h"
#include "ui/foundation/qml_import.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::FakeShellRuntime;

class ShellSearchPanelTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override { ui::addPellaryQmlImportPath(engine); }

  std::unique_ptr<ShellSearchPanel> makePanel() {
    ShellSearchPanel::Dependencies dependencies;
    dependencies.engine = [this] { return &engine; };
    dependencies.windowDelay = 20ms;
    auto panel = std::make_unique<ShellSearchPanel>(std::move(dependencies), nullptr);
    panel->build();
    return panel;
  }

  QQmlEngine engine;
  FakeShellRuntime runtime;
};

TEST_F(ShellSearchPanelTest, TheWindowIsMadeHiddenSoonAfterTheRuntimeStartsAndTheFirstPressShowsIt) {
  auto panel = makePanel();
  EXPECT_EQ(panel->controller()->window(), nullptr) << "nothing is made at launch, before the history opens";

  panel->connectRuntime(runtime);
  ASSERT_TRUE(waitFor([&] { return panel->controller()->window() != nullptr; }));
  QQuickWindow* made = panel->controller()->window();
  EXPECT_FALSE(made->isVisible());
  EXPECT_FALSE(panel->controller()->isVisible());

  panel->toggle();
  EXPECT_EQ(panel->controller()->window(), made);
  EXPECT_TRUE(waitFor([&] { return made->isVisible(); }));
  panel->toggle();
  EXPECT_TRUE(waitFor([&] { return !made->isVisible(); }));
}

TEST_F(ShellSearchPanelTest, APanelStoppedByQuittingMakesNoWindow) {
  auto panel = makePanel();
  panel->connectRuntime(runtime);
  panel->stop();
  // A timer due later fires later: when it has, the panel's has too.
  bool later = false;
  QTimer::singleShot(60ms, [&] { later = true; });
  ASSERT_TRUE(waitFor([&] { return later; }));
  EXPECT_EQ(panel->controller()->window(), nullptr);
}

}  // namespace
}  // namespace pellary::app
