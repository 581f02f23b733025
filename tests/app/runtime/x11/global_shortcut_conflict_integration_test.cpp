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

#include "app/runtime/x11/carbon_hotkey_client.h"
#include "app/runtime/x11/xcb_support.h"
#include "core/automation/hotkey_center.h"
#include "tests/support/gui_application_test.h"
#include "ui/settings-model/settings_view_model.h"
#include "ui/settings/global_shortcut_registrar.h"
#include "ui/settings/shortcuts_page_model.h"

namespace pellary::app {
namespace {

using testing::qt::waitFor;

class MemoryStore : public ui::SettingsPersisting {
 public:
  std::optional<Bytes> load() override { return stored; }
  void save(const Bytes& bytes) override { stored = bytes; }
  std::optional<Bytes> stored;
};

// Another X client, with a connection of its own, that grabs a key on the root window.
class OtherClient {
 public:
  OtherClient() {
    auto opened = xcb::openDisplay();
    if (!opened) throw std::runtime_error("no X display");
    connection_ = opened->connection;
    root_ = opened->root;
  }
  ~OtherClient() { xcb_disconnect(connection_); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  // The X error code of the grab, 0 when it took.
  int grab(std::uint16_t modifiers, xcb_keysym_t keysym) {
    xcb::Reply<xcb_generic_error_t> error(
        xcb_request_check(connection_, xcb_grab_key_checked(connection_, 0, root_, modifiers, keycodeOf(keysym),
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    return error ? error->error_code : 0;
  }

 private:
  xcb_keycode_t keycodeOf(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    for (int key = 0; key < count; ++key) {
      if (symbols[key * mapping->keysyms_per_keycode] == keysym) {
        return static_cast<xcb_keycode_t>(setup->min_keycode + key);
      }
    }
    return 0;
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
};

class GlobalShortcutConflictTest : public testing::GuiApplicationTest {};

TEST_F(GlobalShortcutConflictTest, AShortcutAnotherClientHoldsIsReportedAndTheOldOneStillFires) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
  OtherClient other;
  ASSERT_EQ(other.grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, XK_k), 0);

  auto client = std::make_shared<CarbonHotkeyClient>();
  ASSERT_TRUE(client->hasX11Session());
  auto center = std::make_shared<HotkeyCenter>(client);
  HotkeyActionStream presses = center->actions();
  ui::SettingsViewModel settings(std::make_shared<MemoryStore>(), {}, std::nullopt);
  ui::GlobalShortcutRegistrar registrar(center);
  ui::ShortcutsPageModel page;
  page.setSettings(&settings);
  page.setRegistrar(&registrar);

  registrar.bindAll(settings.snapshot().shortcuts);
  ASSERT_TRUE(waitFor([&] { return !registrar.busy(); }));
  for (const char* id : {"search", "incognito", "older", "newer"}) EXPECT_EQ(registrar.message(id), "") << id;

  page.edit("older", "⌃⌥K");
  page.commit("older");
  ASSERT_TRUE(waitFor([&] { return !registrar.busy(); }));
  EXPECT_EQ(registrar.message("older"), "Another application already uses this shortcut.");
  EXPECT_EQ(settings.snapshot().shortcuts[2].keyEquivalent, "⌃⌥K") << "stored as typed all the same";

  ASSERT_EQ(QProcess::execute("xdotool", {"key", "ctrl+alt+space"}), 0);
  std::optional<HotkeyAction> pressed;
  EXPECT_TRUE(waitFor([&] { return (pressed = presses.tryNext()).has_value(); }));
  EXPECT_EQ(pressed, HotkeyAction::cycleOlder) << "Ctrl+Alt+Space still fires";

  center->unregisterAll();
}

}  // namespace
}  // namespace pellary::app
