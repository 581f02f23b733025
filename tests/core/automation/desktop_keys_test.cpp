/*
 * Checks the lookups between stored key codes and X11 keysyms in both directions, and the modifier
 * and key name translation beside them. A shared list pairs shortcut text with the keysym it must
 * reach, so the text parser is run together with the lookups. Keysyms outside the table are
 * carried in codes marked with ownKeyCodeBit, and they have to survive the same round trip. Whole
 * combinations are then converted to the desktop form and back, over every set of stored
 * modifiers.
 */
#include "core/automation/desktop_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/automation/hotkey_shortcut_text.h"

namespace pellary {
namespace {

// The modifiers in text are there because a bare key, or a key with Shift alone, does not parse.
// Only the key part is compared with keysym.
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
  // Function keysyms are consecutive in X11, so n = 20 gives XK_F1 + 19, which is XK_F20. The list
  // ends there because F21 is outside the table and gets a code of its own.
  for (int n = 1; n <= 20; ++n) keys.push_back({"Ctrl+F" + std::to_string(n), XK_F1 + static_cast<unsigned>(n - 1)});
  for (int n = 0; n <= 9; ++n) keys.push_back({"Ctrl+KP_" + std::to_string(n), XK_KP_0 + static_cast<unsigned>(n)});
  // The keysym of a Latin letter or digit equals its ASCII code. The lower-case keysym is the
  // expected one even for a capital in the text, as "Ctrl+Alt+K" with XK_k shows.
  for (char c = 'a'; c <= 'z'; ++c) keys.push_back({std::string("Ctrl+") + c, XK_a + static_cast<unsigned>(c - 'a')});
  for (char c = '0'; c <= '9'; ++c) keys.push_back({std::string("Ctrl+") + c, XK_0 + static_cast<unsigned>(c - '0')});
  return keys;
}

TEST(DesktopKeysTest, EveryTypedKeyReachesItsKeysymAndBack) {
  for (const TypedKey& key : typedKeys()) {
    SCOPED_TRACE(key.text);
    const std::optional<HotkeyCombination> combination = parseHotkeyShortcut(key.text);
    // Guards the dereferences below; a key that does not parse ends the test here, with its text
    // in the trace.
    ASSERT_TRUE(combination);
    EXPECT_EQ(keysymForStoredKeyCode(combination->keyCode), key.keysym);
    EXPECT_EQ(storedKeyCodeForKeysym(key.keysym), combination->keyCode);
  }
}

// Sending each mapped code to its keysym and back also rules out two codes sharing one keysym,
// because the way back can return just one of them.
TEST(DesktopKeysTest, TheTwoLookupsAreEachOthersInverse) {
  // The loop skips codes without a keysym, so a lost table entry would go unnoticed without this
  // count. The groups add up to 99.
  int mapped = 0;
  for (std::uint32_t keyCode = 0; keyCode < 256; ++keyCode) {
    const std::optional<std::uint32_t> keysym = keysymForStoredKeyCode(keyCode);
    if (!keysym) continue;
    ++mapped;
    EXPECT_EQ(storedKeyCodeForKeysym(*keysym), keyCode) << keyCode;
  }
  // Letters, digits, punctuation, editing and navigation, F1-F20, keypad.
  EXPECT_EQ(mapped, 36 + 11 + 15 + 20 + 17);
}

TEST(DesktopKeysTest, KeysOutsideTheTableGetCodesOfTheirOwn) {
  struct Case {
    const char* name;
    std::uint32_t keysym;
  };
  // The euro is written in the Unicode form of X11, 0x1000000 plus the code point 0x20ac. Capital
  // A belongs here because the table holds the lower-case letter.
  const Case cases[] = {
      {"F21", XK_F21},         {"Print", XK_Print},        {"Pause", XK_Pause},
      {"Menu", XK_Menu},       {"ISO key", XK_less},       {"keypad separator", XK_KP_Separator},
      {"Shift_L", XK_Shift_L}, {"play", XF86XK_AudioPlay}, {"e acute", XK_eacute},
      {"euro", 0x10020ac},     {"capital A", XK_A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t keyCode = storedKeyCodeForKeysym(c.keysym);
    // A code with the bit set cannot be smaller than the bit, which keeps these codes apart from
    // the table's own.
    EXPECT_GE(keyCode, ownKeyCodeBit);
    EXPECT_EQ(keysymForStoredKeyCode(keyCode), c.keysym);
  }
  // Codes the table lacks below the bit name nothing, nor do keysyms X has no room for.
  EXPECT_EQ(keysymForStoredKeyCode(10), std::nullopt);
  EXPECT_EQ(keysymForStoredKeyCode(1000), std::nullopt);
  // The bit alone would carry keysym 0, which X11 defines as NoSymbol.
  EXPECT_EQ(keysymForStoredKeyCode(ownKeyCodeBit), std::nullopt);
  // X keysyms fit in 29 bits, so 0x2000'0000 is the first bit beyond them.
  EXPECT_EQ(keysymForStoredKeyCode(ownKeyCodeBit | 0x2000'0000), std::nullopt);
}

TEST(DesktopKeysTest, EachStoredModifierIsOneDesktopModifierInEachPlace) {
  namespace mod = hotkey_modifiers;
  struct Case {
    std::uint32_t stored;
    const char* globalHotkey;
    const char* panel;
  };
  // Command and control trade places between the two columns: command is Super in a global hotkey
  // but Ctrl in the panel, and control the reverse. Within a column no desktop modifier occurs
  // twice, so the translation can be undone.
  const Case cases[] = {
      {mod::command, "Super", "Ctrl"},
      {mod::shift, "Shift", "Shift"},
      {mod::option, "Alt", "Alt"},
      {mod::control, "Ctrl", "Super"},
  };
  // The loop indexes storedModifierMeanings by case position, so the sizes must agree first.
  ASSERT_EQ(storedModifierMeanings.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].globalHotkey);
    EXPECT_EQ(storedModifierMeanings[i].stored, cases[i].stored);
    EXPECT_EQ(desktopModifierName(storedModifierMeanings[i].globalHotkey), cases[i].globalHotkey);
    EXPECT_EQ(desktopModifierName(storedModifierMeanings[i].panel), cases[i].panel);
  }
}

TEST(DesktopKeysTest, EveryCombinationOfStoredModifiersTravelsBothWays) {
  // The bits of set choose entries of the table. For example, set = 5 is binary 0101 and takes
  // entries 0 and 2, command and option.
  for (std::uint32_t set = 0; set < 16; ++set) {
    std::uint32_t stored = 0;
    for (std::size_t i = 0; i < storedModifierMeanings.size(); ++i) {
      if (set & (1u << i)) stored |= storedModifierMeanings[i].stored;
    }
    // One key from the table and one with a code of its own, since the two kinds are stored
    // differently.
    for (std::uint32_t keyCode : {kSpaceKeyCode, storedKeyCodeForKeysym(XK_Print)}) {
      const HotkeyCombination combination{keyCode, stored};
      const std::optional<DesktopHotkey> hotkey = toDesktopHotkey(combination);
      ASSERT_TRUE(hotkey) << stored;
      EXPECT_EQ(toStoredHotkey(*hotkey), combination);
    }
  }
  EXPECT_EQ(toDesktopHotkey({kSpaceKeyCode, 0x400}), std::nullopt) << "a bit no stored modifier has";
  EXPECT_EQ(toDesktopHotkey({10, hotkey_modifiers::command}), std::nullopt) << "a code that names no key";
}

TEST(DesktopKeysTest, KeyNamesAsPeopleTypeThem) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> keysym;
  };
  // Case is ignored for names, so "print" works, and "K" gives the lower-case keysym. F35 is the
  // last function key X11 defines, hence nothing for F36. "Hyper" is no key name.
  const Case cases[] = {
      {"Print", XK_Print},
      {"print", XK_Print},
      {"Pause", XK_Pause},
      {"Scroll_Lock", XK_Scroll_Lock},
      {"Menu", XK_Menu},
      {"less", XK_less},
      {"<", XK_less},
      {"KP_Multiply", XK_KP_Multiply},
      {"KP_Separator", XK_KP_Separator},
      {"KP_Home", XK_KP_Home},
      {"XF86AudioPlay", XF86XK_AudioPlay},
      {"XF86AudioRaiseVolume", XF86XK_AudioRaiseVolume},
      {"F35", XK_F35},
      {"F36", std::nullopt},
      {"F0", std::nullopt},
      {"\u00E9", XK_eacute},
      {"\u20AC", 0x10020ac},
      {"\u23CE", XK_Return},
      {"K", XK_k},
      {"", std::nullopt},
      {"Hyper", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keysymNamed(c.name), c.keysym) << c.name;
}
}  // namespace
}  // namespace pellary
