#include "app/runtime/x11/x11_key_symbols.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/automation/hotkey_shortcut_text.h"

namespace pellary::app {
namespace {

struct TypedKey {
  std::string text;
  std::uint32_t keysym;
};

std::vector<TypedKey> typedKeys() {
  std::vector<TypedKey> keys{
      {"Ctrl+Alt+K", XK_k},
      {"Ctrl+Alt+7", XK_7},
      {"Shift+Alt+Space", XK_space},
      {"Ctrl+Enter", XK_Return},
      {"Super+Tab", XK_Tab},
      {"Alt+Esc", XK_Escape},
      {"Ctrl+-", XK_minus},
      {"Ctrl+=", XK_equal},
      {"Ctrl+[", XK_bracketleft},
      {"Ctrl+]", XK_bracketright},
      {"Ctrl+'", XK_apostrophe},
      {"Ctrl+;", XK_semicolon},
      {"Ctrl+\\", XK_backslash},
      {"Ctrl+,", XK_comma},
      {"Ctrl+/", XK_slash},
      {"Ctrl+.", XK_period},
      {"Ctrl+`", XK_grave},
      {"Ctrl+Backspace", XK_BackSpace},
      {"Ctrl+Delete", XK_Delete},
      {"Ctrl+Insert", XK_Insert},
      {"Ctrl+Home", XK_Home},
      {"Ctrl+End", XK_End},
      {"Ctrl+Page_Up", XK_Prior},
      {"Ctrl+Page_Down", XK_Next},
      {"Ctrl+Left", XK_Left},
      {"Ctrl+Right", XK_Right},
      {"Ctrl+Up", XK_Up},
      {"Ctrl+Down", XK_Down},
      {"Ctrl+KP_Decimal", XK_KP_Decimal},
      {"Ctrl+KP_Multiply", XK_KP_Multiply},
      {"Ctrl+KP_Add", XK_KP_Add},
      {"Ctrl+KP_Divide", XK_KP_Divide},
      {"Ctrl+KP_Enter", XK_KP_Enter},
      {"Ctrl+KP_Subtract", XK_KP_Subtract},
      {"Ctrl+KP_Equal", XK_KP_Equal},
  };
  for (int n = 1; n <= 20; ++n) keys.push_back({"Ctrl+F" + std::to_string(n), XK_F1 + static_cast<unsigned>(n - 1)});
  for (int n = 0; n <= 9; ++n) keys.push_back({"Ctrl+KP_" + std::to_string(n), XK_KP_0 + static_cast<unsigned>(n)});
  for (char c = 'a'; c <= 'z'; ++c) keys.push_back({std::string("Ctrl+") + c, XK_a + static_cast<unsigned>(c - 'a')});
  for (char c = '0'; c <= '9'; ++c) keys.push_back({std::string("Ctrl+") + c, XK_0 + static_cast<unsigned>(c - '0')});
  return keys;
}

TEST(X11KeySymbolsTest, EveryTypedKeyReachesItsKeysymAndBack) {
  for (const TypedKey& key : typedKeys()) {
    SCOPED_TRACE(key.text);
    const std::optional<HotkeyCombination> combination = parseHotkeyShortcut(key.text);
    ASSERT_TRUE(combination);
    EXPECT_EQ(keysymForKeyCode(combination->keyCode), key.keysym);
    EXPECT_EQ(keyCodeForKeysym(key.keysym), combination->keyCode);
  }
}

TEST(X11KeySymbolsTest, TheTwoLookupsAreEachOthersInverse) {
  int mapped = 0;
  for (std::uint32_t keyCode = 0; keyCode < 256; ++keyCode) {
    const std::optional<std::uint32_t> keysym = keysymForKeyCode(keyCode);
    if (!keysym) continue;
    ++mapped;
    EXPECT_EQ(keyCodeForKeysym(*keysym), keyCode) << keyCode;
  }
  // Letters, digits, punctuation, editing and navigation, F1-F20, keypad.
  EXPECT_EQ(mapped, 36 + 11 + 15 + 20 + 17);
}

TEST(X11KeySymbolsTest, KeysOutsideTheTableHaveNoMapping) {
  EXPECT_EQ(keysymForKeyCode(10), std::nullopt);
  EXPECT_EQ(keysymForKeyCode(1000), std::nullopt);
  EXPECT_EQ(keyCodeForKeysym(XK_F21), std::nullopt);
  EXPECT_EQ(keyCodeForKeysym(XK_Shift_L), std::nullopt);
}

}  // namespace
}  // namespace pellary::app
