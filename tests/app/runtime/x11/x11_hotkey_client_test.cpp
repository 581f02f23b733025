// The hotkey client where there is no X11 session (the offscreen platform
// stands in for Wayland).
#include "app/runtime/x11/x11_hotkey_client.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/automation/hotkey_bindings.h"
#include "core/automation/hotkey_center.h"
#include "tests/support/gui_application_test.h"

namespace pellary::app {
namespace {

using X11HotkeyClientWithoutX11Test = testing::GuiApplicationTest;

TEST_F(X11HotkeyClientWithoutX11Test, EveryRegistrationFailsWithTheNoSessionStatus) {
  // What follows holds only where no X11 session can be opened; on xcb the registrations could
  // succeed, so the test stops here.
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  auto client = std::make_shared<X11HotkeyClient>();
  EXPECT_FALSE(client->hasX11Session());

  HotkeyCenter center(client);
  const auto outcomes = registerBindings(center, kDefaultHotkeyBindings);
  // Checked before any indexing: one outcome for each of the four default bindings.
  ASSERT_EQ(outcomes.size(), 4u);
  for (const auto& outcome : outcomes) {
    // A missing session is a failure of the system, not a clash between bindings, so the two
    // fields must differ here.
    EXPECT_FALSE(outcome.conflict);
    EXPECT_EQ(outcome.failure, HotkeySystemError::registrationFailed(X11HotkeyClient::noX11Session));
  }
  EXPECT_FALSE(client->isAvailable(kDefaultHotkeyBindings[0].combination));
  EXPECT_EQ(center.conflict(kDefaultHotkeyBindings[0].combination, std::nullopt),
            HotkeyConflict::system(kDefaultHotkeyBindings[0].combination));
  // No registration succeeded, so this token was never handed out; unregistering must still be
  // harmless.
  client->unregister(HotkeyToken{1});
  center.unregisterAll();
  EXPECT_EQ(client->lastPressTime(), 0u);
}

}  // namespace
}  // namespace pellary::app
