// Every key the X keyboard map sends, with every set of stored modifiers,
// from its stored JSON through a real grab and back (run inside
// scripts/with-desktop).
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/x11/x11_hotkey_client.h"
#include "app/runtime/x11/xcb_support.h"
#include "core/automation/desktop_keys.h"
#include "core/automation/hotkey_center.h"
#include "core/automation/hotkey_shortcut_text.h"
#include "tests/support/gui_application_test.h"
#include "tests/support/outside_programs.h"

using pellary::testing::outsideProgram;

namespace pellary::app {
namespace {

using namespace std::chrono_literals;
using testing::qt::waitFor;

// Each keysym on the server's keyboard map is turned into its stored form, registered through
// X11HotkeyClient and turned back; three more shortcuts are then fired with xdotool. KeyboardMap
// has an X connection of its own, so its trial grabs come from another client than the one under
// test: a refused grab shows that the client holds the key, an accepted one that it let go.
// x11Mask and desktopModifiers share one table, which ties the modifiers of the core code to the
// bits of X. Trial grabs must therefore come once while the registration stands and again after it
// is given up.
constexpr std::uint8_t badAccess = 10;

// The keyboard map of the server, read by a connection of the test's own.
class KeyboardMap {
 public:
  // Both early returns leave keys_ empty, so a display that does not open or a failed mapping
  // request shows up in the size check of the first test.
  KeyboardMap() {
    auto opened = xcb::openDisplay();
    if (!opened) return;
    connection_ = opened->connection;
    root_ = opened->root;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // Both ends are inclusive: keycodes 8 to 255 make 248, which still fits the 8-bit count of the
    // request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb::Reply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr));
    if (!mapping) return;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKey = mapping->keysyms_per_keycode;
    const int available = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    // The key a grab of the keysym takes: one whose first symbol it is, else
    // the first that has it.
    std::map<xcb_keysym_t, xcb_keycode_t> anyColumn;
    // The reply is one flat array with perKey symbols for each keycode. A key is read only when
    // its whole row lies inside it: with perKey 7, the key at index 2 takes symbols 14 to 20 and
    // needs 21 available.
    for (int key = 0; key < count && (key + 1) * perKey <= available; ++key) {
      const auto keycode = static_cast<xcb_keycode_t>(setup->min_keycode + key);
      for (int column = 0; column < perKey; ++column) {
        const xcb_keysym_t keysym = symbols[key * perKey + column];
        if (keysym == XCB_NO_SYMBOL) continue;
        if (column == 0) {
          // emplace keeps an existing entry, so of two keycodes with the same first symbol the
          // lower one stays.
          keys_.emplace(keysym, keycode);
        } else {
          anyColumn.emplace(keysym, keycode);
        }
      }
    }
    // Merged last, so a first-column match wins whatever the keycode: a keysym in column 1 of
    // keycode 20 and column 0 of keycode 90 maps to 90.
    for (const auto& [keysym, keycode] : anyColumn) keys_.emplace(keysym, keycode);
  }
  ~KeyboardMap() {
    if (connection_) xcb_disconnect(connection_);
  }

  const std::map<xcb_keysym_t, xcb_keycode_t>& keys() const { return keys_; }

  // The X error of this connection's grab of the key, 0 when it took.
  int grab(xcb_keycode_t keycode, std::uint16_t modifiers) {
    // xcb_request_check waits for the server's verdict on the checked request, so the result is
    // final when the method returns.
    xcb::Reply<xcb_generic_error_t> error(xcb_request_check(
        connection_,
        xcb_grab_key_checked(connection_, 0, root_, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    // A grab that took is given back at once. The method thus leaves nothing held and can be
    // called again and again in a wait loop.
    if (!error) xcb_ungrab_key(connection_, keycode, root_, modifiers);
    return error ? error->error_code : 0;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
  std::map<xcb_keysym_t, xcb_keycode_t> keys_;
};

struct X11Modifier {
  DesktopModifier desktop;
  std::uint16_t mask;
};
// Alt is taken as Mod1 and Super as Mod4. Both conversions below walk this table, so a modifier
// without a row would be dropped in either direction.
constexpr X11Modifier x11Modifiers[] = {
    {DesktopModifier::shift, XCB_MOD_MASK_SHIFT},
    {DesktopModifier::control, XCB_MOD_MASK_CONTROL},
    {DesktopModifier::alt, XCB_MOD_MASK_1},
    {DesktopModifier::super, XCB_MOD_MASK_4},
};

// Control and Alt, for example, give 4 | 8 = 12; an empty set gives 0.
std::uint16_t x11Mask(DesktopModifiers modifiers) {
  std::uint16_t mask = 0;
  for (const X11Modifier& modifier : x11Modifiers) mask |= modifiers.contains(modifier.desktop) ? modifier.mask : 0;
  return mask;
}

// The reverse of x11Mask. Bits without a row in the table, such as those of the locks, are
// ignored.
DesktopModifiers desktopModifiers(std::uint16_t mask) {
  DesktopModifiers modifiers;
  for (const X11Modifier& modifier : x11Modifiers) {
    if (mask & modifier.mask) modifiers.insert(modifier.desktop);
  }
  return modifiers;
}

class DesktopKeysTest : public testing::GuiApplicationTest {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server (scripts/with-desktop)";
    client = std::make_shared<X11HotkeyClient>();
    ASSERT_TRUE(client->hasX11Session());
  }

  // Built together with the fixture, before SetUp looks at DISPLAY.
  KeyboardMap map;
  std::shared_ptr<X11HotkeyClient> client;
};

TEST_F(DesktopKeysTest, EveryKeyOfTheMapWithEveryModifierGoesFromStoredJsonToAGrabAndBack) {
  ASSERT_GT(map.keys().size(), 100u);
  for (const xcb_keysym_t keysym : {XK_Print, XK_Pause, XK_Menu, XK_less, XK_KP_Add, XF86XK_AudioPlay}) {
    EXPECT_TRUE(map.keys().contains(keysym)) << std::hex << keysym << " is not on this keyboard map";
  }
  int grabbed = 0;
  for (const auto& [keysym, keycode] : map.keys()) {
    // Each bit of set picks one entry of storedModifierMeanings: 5, binary 0101, takes entries 0
    // and 2, and 0 stores no modifier at all.
    for (std::uint32_t set = 0; set < 16; ++set) {
      std::uint32_t modifiers = 0;
      for (std::size_t i = 0; i < storedModifierMeanings.size(); ++i) {
        if (set & (1u << i)) modifiers |= storedModifierMeanings[i].stored;
      }
      const Json stored = {{"keyCode", storedKeyCodeForKeysym(keysym)}, {"modifiers", modifiers}};
      SCOPED_TRACE(stored.dump());

      const auto combination = JsonCodec<HotkeyCombination>::decode(stored);
      const HotkeyToken token =
          client->registerCombination(combination, HotkeyAction::toggleSearch, [](HotkeyAction) {});
      const std::optional<DesktopHotkey> hotkey = toDesktopHotkey(combination);
      ASSERT_TRUE(hotkey);
      // The grab is ours: another client cannot take that key with those modifiers.
      const std::uint16_t mask = x11Mask(hotkey->modifiers);
      // BadAccess, code 10, is X's answer to a grab that another client already holds. The check
      // works only if KeyboardMap chose the same keycode for the keysym as the client did, hence
      // its care about columns.
      EXPECT_EQ(map.grab(keycode, mask), badAccess);
      client->unregister(token);
      // The release travels on the client's own connection: wait until the server has it.
      EXPECT_TRUE(waitFor([&] { return map.grab(keycode, mask) == 0; })) << "released";

      // What the grabbed key and modifiers stand for, stored again.
      const DesktopHotkey pressed{keysym, desktopModifiers(mask)};
      // The modifiers come from the mask used for the grab, not from hotkey, so one lost on the
      // way to X would show as a difference in the JSON.
      EXPECT_EQ(JsonCodec<HotkeyCombination>::encode(toStoredHotkey(pressed)), stored);
      ++grabbed;
    }
  }
  EXPECT_EQ(grabbed, static_cast<int>(map.keys().size()) * 16);
}

TEST_F(DesktopKeysTest, ShortcutsWithPrintAKeypadKeyAndAMediaKeyRegisterAndFire) {
  struct Case {
    const char* shortcut;
    QString pressed;  // as xdotool names the keys
    HotkeyAction action;
  };
  // The rows mix modifiers written as words and as symbols. Each has its own action, so the wrong
  // binding firing cannot pass for the right one.
  const Case cases[] = {
      {"Ctrl+Alt+Print", "ctrl+alt+Print", HotkeyAction::toggleSearch},
      {"⌃⌥KP_Home", "ctrl+alt+KP_Home", HotkeyAction::cycleOlder},
      {"Super+XF86AudioPlay", "super+XF86AudioPlay", HotkeyAction::cycleNewer},
  };
  HotkeyCenter center(client);
  HotkeyActionStream stream = center.actions();
  // All three are bound before the first press, so each is tried while the others are grabbed too.
  for (const Case& c : cases) {
    const std::optional<HotkeyCombination> combination = parseHotkeyShortcut(c.shortcut);
    ASSERT_TRUE(combination) << c.shortcut;
    center.registerBinding({c.action, *combination});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shortcut);
    ASSERT_EQ(QProcess::execute(outsideProgram("xdotool"), {"key", c.pressed}), 0);
    std::optional<HotkeyAction> read;
    // tryNext takes the action off the stream, so the condition stores it in the same step that
    // tests for it.
    ASSERT_TRUE(waitFor([&] { return (read = stream.tryNext()).has_value(); }));
    EXPECT_EQ(*read, c.action);
  }
}

}  // namespace
}  // namespace pellary::app
