// A shortcut edited on the settings page and bound through the hotkey centre
// over the X11 hotkey client, while another X client holds the keys (run
// inside scripts/with-desktop).
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QProcess>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/runtime/x11/x11_hotkey_client.h"
#include "app/runtime/x11/xcb_support.h"
#include "core/automation/hotkey_center.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/other_x_client.h"
#include "tests/support/outside_programs.h"
#include "ui/settings-model/settings_view_model.h"
#include "ui/settings/global_shortcut_registrar.h"
#include "ui/settings/shortcuts_page_model.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

using testing::qt::waitFor;

// The default shortcuts are bound, then the settings page changes one of them to keys that a
// second X client already holds. OtherXClient must take Ctrl+Alt+K before the edit, or the server
// would have no reason to refuse it. The test reads the refusal from the registrar, the typed text
// from the settings, and a real key press from the action stream of the centre. MemoryStore starts
// out empty, so the settings begin with nothing saved.
class MemoryStore : public SettingsPersisting {
 public:
  std::optional<Bytes> load() override { return stored; }
  void save(const Bytes& bytes) override { stored = bytes; }
  std::optional<Bytes> stored;
};

using testing::OtherXClient;

class GlobalShortcutConflictTest : public testing::GuiApplicationTest {};

TEST_F(GlobalShortcutConflictTest, AShortcutAnotherClientHoldsIsReportedAndTheOldOneStillFires) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
  OtherXClient other;
  ASSERT_TRUE(other.connected());
  // 0 means the grab took; without it the edit below would simply succeed.
  ASSERT_EQ(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, XK_k), 0);

  auto client = std::make_shared<X11HotkeyClient>();
  ASSERT_TRUE(client->hasX11Session());
  auto center = std::make_shared<HotkeyCenter>(client);
  HotkeyActionStream presses = center->actions();
  ui::SettingsViewModel settings(std::make_shared<MemoryStore>(), {}, std::nullopt);
  ui::GlobalShortcutRegistrar registrar(center);
  ui::ShortcutsPageModel page;
  page.setSettings(&settings);
  page.setRegistrar(&registrar);

  registrar.bindAll(settings.snapshot().shortcuts);
  // The outcome of a binding may come after the call returns, so messages are read only once the
  // registrar is no longer busy.
  ASSERT_TRUE(waitFor([&] { return !registrar.busy(); }));
  for (const char* id : {"search", "incognito", "older", "newer"}) EXPECT_EQ(registrar.message(id), "") << id;

  page.edit("older", "⌃⌥K");
  page.commit("older");
  ASSERT_TRUE(waitFor([&] { return !registrar.busy(); }));
  EXPECT_EQ(registrar.message("older"), "Another application already uses this shortcut.");
  EXPECT_EQ(settings.snapshot().shortcuts[2].keyEquivalent, "⌃⌥K") << "stored as typed all the same";

  // bindAll grabbed these keys. Had the refused change released them first, this press would reach
  // nobody and the wait would run out.
  ASSERT_EQ(QProcess::execute(outsideProgram("xdotool"), {"key", "ctrl+alt+space"}), 0);
  std::optional<HotkeyAction> pressed;
  EXPECT_TRUE(waitFor([&] { return (pressed = presses.tryNext()).has_value(); }));
  EXPECT_EQ(pressed, HotkeyAction::cycleOlder) << "Ctrl+Alt+Space still fires";

  center->unregisterAll();
}

}  // namespace
}  // namespace pellary::app
