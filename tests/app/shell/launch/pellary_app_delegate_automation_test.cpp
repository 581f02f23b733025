// The delegate's automation front ends without a desktop: URLs before and
// after the runtime, save-selection, and the notice and tray icon of an
// incognito change.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/launch/pellary_app_delegate.h"
#include "app/shell/tray/tabrel_tray_controller.h"
#include "core/automation/integration_service.h"
#include "tests/app/shell/support/fake_integration_service.h"
#include "tests/app/shell/support/fake_shell_runtime.h"
#include "tests/app/shell/support/onboarded_defaults.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/temporary_directory.h"
#include "ui/search/tabrel_search_view_model.h"
#include "ui/settings-model/settings_view_model.h"

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using pellary::testing::qt::waitFor;
using testing::FakeIntegrationService;
using testing::FakeShellRuntime;

// Fixture that runs a real delegate over a fake runtime and a fake service. The selection reader
// and the notifier are lambdas that record into the fixture, so no desktop is asked. SetUp
// launches with onboarding not completed, so a test that needs the runtime either calls start()
// itself or writes onboarded defaults and launches again.
class PellaryAppDelegateAutomationTest : public pellary::testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    // The service has to be in the runtime before any start, because the delegate gets the runtime
    // from startRuntime as it stands then.
    runtime->setIntegrationService(service);
    launch(false);  // onboarding not completed: no runtime yet
  }

  // Makes a new delegate and launches it. The assignment builds the new one before it destroys an
  // old one, so a test that launches twice resets the pointer first.
  void launch(bool showsWindows) {
    PellaryAppDelegateDependencies dependencies;
    dependencies.defaults = DefaultsStore::shared(folder.path() / "defaults.json");
    dependencies.startRuntime = [this](const SettingsSnapshot&) -> std::shared_ptr<ShellRuntime> { return runtime; };
    dependencies.diagnostics = std::make_shared<ShellDiagnostics>(diagnostics);
    dependencies.showsWindows = showsWindows;
    // Answers before it returns, from whatever the test put into selection; the counter shows
    // whether the selection was looked at.
    dependencies.readSelection = [this](std::function<void(const PasteboardContents&)> done) {
      ++selectionReads;
      done(selection);
    };
    dependencies.notify = [this](const std::string& text) { notices.push_back(text); };
    delegate = std::make_unique<PellaryAppDelegate>(std::move(dependencies));
    delegate->launch();
  }

  // Turns the event loop until the start has finished, and returns false when the wait runs out.
  bool running() {
    return waitFor([&] { return delegate->runtimeStart().state().phase == RuntimeStartPhase::running; });
  }

  pellary::testing::TemporaryDirectory folder;
  std::ostringstream diagnostics;
  std::shared_ptr<FakeShellRuntime> runtime = std::make_shared<FakeShellRuntime>();
  std::shared_ptr<FakeIntegrationService> service = std::make_shared<FakeIntegrationService>();
  PasteboardContents selection;
  int selectionReads = 0;
  std::vector<std::string> notices;
  // Declared last, so it is destroyed first: the lambdas it was given use the members above.
  std::unique_ptr<PellaryAppDelegate> delegate;
};

TEST_F(PellaryAppDelegateAutomationTest, ASearchShowsThePanelAtOnceAndCommandsWaitForTheRuntime) {
  // Four URLs, three outcomes: the search is applied now, the set and the toggle are kept in
  // order, and the mailto URL is neither run nor kept.
  delegate->automation().handle({"pellary://search?q=abc", "pellary://set?index=3", "pellary://toggle", "mailto:x@y"});
  EXPECT_EQ(delegate->searchPanel().model()->query(), "abc");
  EXPECT_TRUE(delegate->searchPanel().controller()->isVisible());
  EXPECT_EQ(delegate->automation().pendingCommandURLs(),
            (std::deque<std::string>{"pellary://set?index=3", "pellary://toggle"}));
  EXPECT_TRUE(service->calls().empty());

  delegate->runtimeStart().start();
  ASSERT_TRUE(running());
  ASSERT_TRUE(service->waitForCalls(2));
  // The kept commands reach the service in the order in which they arrived.
  EXPECT_EQ(service->calls(), (std::vector<std::string>{"set 3", "toggle"}));
  EXPECT_TRUE(delegate->automation().pendingCommandURLs().empty());
  // The toggle came from outside: a notice says so.
  ASSERT_TRUE(waitFor([&] { return notices.size() == 1; }));
  EXPECT_EQ(notices.front(), "Incognito is on. Pellary is not recording.");

  // With the runtime, a command runs at once.
  delegate->automation().handle({"pellary://toggle"});
  ASSERT_TRUE(service->waitForCalls(3));
  ASSERT_TRUE(waitFor([&] { return notices.size() == 2; }));
  EXPECT_EQ(notices.back(), "Incognito is off. Pellary is recording again.");
}

TEST_F(PellaryAppDelegateAutomationTest, TheTrayIconFollowsIncognitoToggledFromOutside) {
  // A real service: the delegate follows the state it publishes.
  auto live = std::make_shared<LivePellaryIntegrationService>(
      nullptr, nullptr, nullptr, nullptr, LivePellaryIntegrationService::ReadCurrentClipboard{},
      LivePellaryIntegrationService::SaveClipboardInput{}, LivePellaryIntegrationService::ClearUnpinnedEntries{},
      [](bool) {});
  // Replaced before the second launch, so that the delegate finds the live service when its
  // runtime starts.
  runtime->setIntegrationService(live);
  delegate.reset();
  // With onboarding stored as completed, launch() starts the runtime by itself; that is why no
  // start() follows.
  testing::onboardedDefaults(folder);
  launch(true);  // the tray presence comes with the windows
  ASSERT_TRUE(running()) << diagnostics.str();
  TabrelTrayController* tray = delegate->tray().controller();
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->iconSymbol().toStdString(), "list.bullet.rectangle");

  for (const bool incognito : {true, false}) {
    SCOPED_TRACE(incognito ? "on" : "off");
    // Off the GUI thread, as the Intents bus calls it.
    EXPECT_EQ(std::async(std::launch::async, [&] { return live->toggleIncognito(); }).get(), incognito);
    // The filled symbol stands for incognito on, the plain one for off.
    const QString symbol = incognito ? "list.bullet.rectangle.fill" : "list.bullet.rectangle";
    EXPECT_TRUE(waitFor([&] { return tray->iconSymbol() == symbol; }, 10s)) << tray->iconSymbol().toStdString();
    EXPECT_EQ(delegate->incognito().isIncognito(), incognito);
  }
}

TEST_F(PellaryAppDelegateAutomationTest, SaveSelectionNeedsTheRuntimeAndReportsHowItEnded) {
  // The outer optional says whether the callback has run, the inner one whether it brought a
  // failure. Engaged but holding an empty inner value means the save succeeded.
  std::optional<std::optional<AutomationFailure>> outcome;
  // Returns true once the save has ended, in success or failure; outcome tells which.
  auto save = [&] {
    outcome.reset();
    delegate->automation().saveSelection(
        [&](std::optional<AutomationFailure> failure) { outcome = std::move(failure); });
    return waitFor([&] { return outcome.has_value(); });
  };
  ASSERT_TRUE(save());
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ((*outcome)->name, "com.norvik.pellary.Error.DependencyUnavailable");
  // Without a runtime the save is refused before the selection is read.
  EXPECT_EQ(selectionReads, 0);

  delegate->runtimeStart().start();
  ASSERT_TRUE(running());
  // A type that is not supported, with no data: the selection is read, but nothing can be saved
  // from it.
  selection.types = {"application/x-custom"};
  ASSERT_TRUE(save());
  ASSERT_TRUE(outcome->has_value());
  EXPECT_EQ((*outcome)->message, "Pellary could not read supported clipboard content.");

  selection.types = {"public.utf8-plain-text"};
  selection.data = {{"public.utf8-plain-text", bytesFromString("selected")}};
  ASSERT_TRUE(save());
  EXPECT_FALSE(outcome->has_value());
  // One input after three saves: the two that failed sent nothing to the service.
  ASSERT_EQ(service->inputs().size(), 1u);
  EXPECT_EQ(service->inputs().front().representations.size(), 1u);
}

}  // namespace
}  // namespace pellary::app
