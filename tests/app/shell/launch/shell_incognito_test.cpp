// Incognito as the application holds it: one notice for each toggle made by
// its hotkey, none for a change made elsewhere (whoever made it gives its
// own), and none for a toggle that failed.
#include "app/shell/launch/shell_incognito.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/automation/integration_service.h"
#include "tests/app/shell/support/fake_integration_service.h"
#include "tests/support/gui_application_test.h"

namespace pellary::app {
namespace {

using pellary::testing::qt::waitFor;
using testing::FakeIntegrationService;

// Drives a ShellIncognito over an integration service and records what comes out of it: notices
// through the injected callback, states through changed and completions through toggleFinished. A
// test calls make first, since that builds the object and connects the recorders, then toggles or
// changes the service and waits with the event loop turning, because the outcome does not arrive
// within the call. Two tests use the live service, whose changes are published back to the shell;
// the last uses a fake set to fail.
std::shared_ptr<LivePellaryIntegrationService> liveService() {
  return std::make_shared<LivePellaryIntegrationService>(
      nullptr, nullptr, nullptr, nullptr, LivePellaryIntegrationService::ReadCurrentClipboard{},
      LivePellaryIntegrationService::SaveClipboardInput{}, LivePellaryIntegrationService::ClearUnpinnedEntries{},
      [](bool) {});
}

class ShellIncognitoTest : public pellary::testing::GuiApplicationTest {
 protected:
  void make(std::shared_ptr<PellaryIntegrationServicing> service) {
    incognito =
        std::make_unique<ShellIncognito>(ShellIncognito::Dependencies{[service] { return service; }, diagnostics,
                                                                      [this](bool on) { announced.push_back(on); }},
                                         nullptr);
    QObject::connect(incognito.get(), &ShellIncognito::toggleFinished, [this] { ++finished; });
    QObject::connect(incognito.get(), &ShellIncognito::changed, [this](bool on) { shown.push_back(on); });
  }

  std::ostringstream output;
  std::shared_ptr<ShellDiagnostics> diagnostics = std::make_shared<ShellDiagnostics>(output);
  std::unique_ptr<ShellIncognito> incognito;
  std::vector<bool> announced;
  std::vector<bool> shown;
  int finished = 0;
};

TEST_F(ShellIncognitoTest, EachToggleIsAnnouncedOnceThoughTheServicePublishesItToo) {
  auto service = liveService();
  make(service);
  incognito->observe();
  incognito->toggle();
  ASSERT_TRUE(waitFor([&] { return finished == 1; }));
  // The first toggle has finished by now, so this one starts from on and turns incognito off
  // again.
  incognito->toggle();
  ASSERT_TRUE(waitFor([&] { return finished == 2; }));
  // The published changes arrive too; they come last for the final state.
  ASSERT_TRUE(waitFor([&] { return shown.size() >= 5 && !shown.back(); }));
  // Compared only after the published changes have come in, so a notice given for one of those
  // would show here as an extra entry.
  EXPECT_EQ(announced, (std::vector<bool>{true, false}));
  EXPECT_FALSE(incognito->isIncognito());
}

TEST_F(ShellIncognitoTest, AChangeMadeElsewhereIsFollowedWithoutANotice) {
  auto service = liveService();
  make(service);
  incognito->observe();
  // Off the GUI thread, as the command line's bus calls it.
  ASSERT_TRUE(std::async(std::launch::async, [&] { return service->toggleIncognito(); }).get());
  ASSERT_TRUE(waitFor([&] { return incognito->isIncognito(); }));
  EXPECT_EQ(shown.back(), true);
  EXPECT_TRUE(announced.empty());
}

TEST_F(ShellIncognitoTest, AFailedToggleChangesAndAnnouncesNothing) {
  auto service = std::make_shared<FakeIntegrationService>();
  service->setFailure(std::make_exception_ptr(std::runtime_error("capture could not be paused")));
  make(service);
  // observe is not called in this test, so an entry in shown could only come from the toggle
  // itself.
  incognito->toggle();
  // toggleFinished is emitted for a failed toggle too, which is what lets this wait end.
  ASSERT_TRUE(waitFor([&] { return finished == 1; }));
  EXPECT_FALSE(incognito->isIncognito());
  EXPECT_TRUE(announced.empty());
  EXPECT_TRUE(shown.empty());
  // Flushed before the stream is read, so that the text of the failure has reached output.
  diagnostics->flush();
  EXPECT_NE(output.str().find("capture could not be paused"), std::string::npos) << output.str();
}

}  // namespace
}  // namespace pellary::app
