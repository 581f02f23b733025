/*
 * Tests parseHotkeyShortcut, which turns shortcut text into a stored key code and a set of
 * modifier bits, or into nothing when the text is not a usable shortcut. Modifier glyphs and Linux
 * modifier names are both accepted, also mixed within one shortcut. One large table covers
 * accepted and refused texts, and two shorter tests tie the parser to the default bindings and to
 * the full range of letters and digits.
 */
#include "core/automation/hotkey_shortcut_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/automation/desktop_keys.h"
#include "core/automation/hotkey_bindings.h"

namespace pellary {
namespace {

namespace mod = hotkey_modifiers;

// An expected value of nothing means the text must be refused as a whole, not read in part.
struct ParseCase {
  const char* name;
  std::string text;
  std::optional<HotkeyCombination> expected;
};

// The rules behind the table: modifiers come first, then exactly one key, and Shift alone is not
// enough of a modifier. Glyphs need no separator, spaces around the parts are skipped, and letter
// case is ignored. Super and Meta both mean command, Alt means option, and naming a modifier twice
// sets its bit once.
TEST(HotkeyShortcutTextTest, ReadsGlyphsAndLinuxNames) {
  // Keys the table of stored codes lacks are expected as ownKeyCodeBit combined with their X11
  // keysym. F21, for instance, is XK_F1, 0xffbe, plus 20, which makes 0xffd2. The keysym of é
  // equals its Latin-1 code, 0xe9. The byte \xC3 opens a two-byte UTF-8 sequence that is never
  // completed, so that text is refused.
  const ParseCase cases[] = {
      {"default search", "⇧⌥Space", HotkeyCombination{kSpaceKeyCode, mod::shift | mod::option}},
      {"default incognito", "⇧⌥⌘Space", HotkeyCombination{kSpaceKeyCode, mod::shift | mod::option | mod::command}},
      {"default older", "⌃⌥Space", HotkeyCombination{kSpaceKeyCode, mod::control | mod::option}},
      {"default newer", "⌃⇧⌥Space", HotkeyCombination{kSpaceKeyCode, mod::control | mod::shift | mod::option}},
      {"glyph letter", "⌃⌥K", HotkeyCombination{40, mod::control | mod::option}},
      {"spaced and upper case", " ⇧⌥SPACE ", HotkeyCombination{kSpaceKeyCode, mod::shift | mod::option}},
      {"spaced glyphs", "⌃ ⌥ k", HotkeyCombination{40, mod::control | mod::option}},
      {"Linux names", "Shift+Alt+Space", HotkeyCombination{kSpaceKeyCode, mod::shift | mod::option}},
      {"lower-case names", "ctrl+alt+k", HotkeyCombination{40, mod::control | mod::option}},
      {"Super is command", "Super+Shift+Alt+Space",
       HotkeyCombination{kSpaceKeyCode, mod::command | mod::shift | mod::option}},
      {"Meta and Control", "Meta+Control+P", HotkeyCombination{35, mod::command | mod::control}},
      {"mixed", "⌃+Alt+1", HotkeyCombination{18, mod::control | mod::option}},
      {"digit", "Ctrl+Alt+0", HotkeyCombination{29, mod::control | mod::option}},
      {"return glyph", "⌃⏎", HotkeyCombination{36, mod::control}},
      {"enter name", "Ctrl+Enter", HotkeyCombination{36, mod::control}},
      {"escape", "Alt+Esc", HotkeyCombination{53, mod::option}},
      {"escape glyph", "⌥⎋", HotkeyCombination{53, mod::option}},
      {"tab", "Super+Tab", HotkeyCombination{48, mod::command}},
      {"repeated modifier", "Ctrl+Ctrl+K", HotkeyCombination{40, mod::control}},
      {"empty", "", std::nullopt},
      {"blank", "  \t", std::nullopt},
      {"no modifier", "K", std::nullopt},
      {"only Shift", "Shift+K", std::nullopt},
      {"only modifiers", "⌃⌥", std::nullopt},
      {"modifier after the key", "K+Ctrl", std::nullopt},
      {"two keys", "Ctrl+K+L", std::nullopt},
      {"function key", "Ctrl+Alt+F5", HotkeyCombination{96, mod::control | mod::option}},
      {"high function key", "Super+F20", HotkeyCombination{90, mod::command}},
      {"punctuation", "Ctrl+-", HotkeyCombination{27, mod::control}},
      {"punctuation after glyphs", "⌃⌥/", HotkeyCombination{44, mod::control | mod::option}},
      {"backslash", "Ctrl+\\", HotkeyCombination{42, mod::control}},
      {"punctuation by name", "Alt+Period", HotkeyCombination{47, mod::option}},
      {"keypad digit", "Ctrl+KP_1", HotkeyCombination{83, mod::control}},
      {"keypad key", "Alt+KP_Add", HotkeyCombination{69, mod::option}},
      {"navigation", "Ctrl+Page_Up", HotkeyCombination{116, mod::control}},
      {"arrow glyph", "⌥←", HotkeyCombination{123, mod::option}},
      {"forward delete", "Ctrl+Alt+Delete", HotkeyCombination{117, mod::control | mod::option}},
      {"backspace glyph", "⌘⌫", HotkeyCombination{51, mod::command}},
      {"key beyond the stored codes", "Ctrl+F21", HotkeyCombination{ownKeyCodeBit | 0xffd2, mod::control}},
      {"print", "Ctrl+Alt+Print", HotkeyCombination{ownKeyCodeBit | 0xff61, mod::control | mod::option}},
      {"pause", "Super+Pause", HotkeyCombination{ownKeyCodeBit | 0xff13, mod::command}},
      {"menu", "⌃Menu", HotkeyCombination{ownKeyCodeBit | 0xff67, mod::control}},
      {"ISO key", "Ctrl+<", HotkeyCombination{ownKeyCodeBit | 0x3c, mod::control}},
      {"keypad operator", "Ctrl+KP_Separator", HotkeyCombination{ownKeyCodeBit | 0xffac, mod::control}},
      {"media key", "Ctrl+XF86AudioPlay", HotkeyCombination{ownKeyCodeBit | 0x1008ff14, mod::control}},
      {"unknown key", "Ctrl+F36", std::nullopt},
      {"unknown name", "Ctrl+Foo", std::nullopt},
      {"two punctuation keys", "Ctrl+-=", std::nullopt},
      {"underscore first", "Ctrl+_K", std::nullopt},
      {"unknown word", "Hyper+K", std::nullopt},
      {"letter of another layout", "Ctrl+é", HotkeyCombination{ownKeyCodeBit | 0xe9, mod::control}},
      {"not UTF-8", "Ctrl+\xC3", std::nullopt},
      {"trailing plus", "Ctrl+", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HotkeyCombination> parsed = parseHotkeyShortcut(c.text);
    // Both sides must agree on whether there is a result before either is dereferenced. A mismatch
    // ends the test at that row, and the trace gives its name.
    ASSERT_EQ(parsed.has_value(), c.expected.has_value());
    if (parsed) {
      // Compared field by field, so that a failure tells whether the key or the modifiers were
      // read wrongly.
      EXPECT_EQ(parsed->keyCode, c.expected->keyCode);
      EXPECT_EQ(parsed->modifiers, c.expected->modifiers);
    }
  }
}

TEST(HotkeyShortcutTextTest, TheStoredDefaultsAreTheFixedBindings) {
  // One text for each default, in table order. The loop runs to the size of the table and indexes
  // this array, so a binding added there needs a text here.
  const char* texts[] = {"⇧⌥Space", "⇧⌥⌘Space", "⌃⌥Space", "⌃⇧⌥Space"};
  for (std::size_t i = 0; i < kDefaultHotkeyBindings.size(); ++i) {
    EXPECT_EQ(parseHotkeyShortcut(texts[i]), kDefaultHotkeyBindings[i].combination) << texts[i];
  }
}

// Asks only that each of the 36 keys parses; the exact codes of a few are fixed in the table
// above. Ctrl is included because a bare letter or digit would be refused.
TEST(HotkeyShortcutTextTest, EveryLetterAndDigitHasAKeyCode) {
  for (char c = 'a'; c <= 'z'; ++c) {
    EXPECT_TRUE(parseHotkeyShortcut(std::string("Ctrl+") + c)) << c;
  }
  for (char c = '0'; c <= '9'; ++c) {
    EXPECT_TRUE(parseHotkeyShortcut(std::string("Ctrl+") + c)) << c;
  }
}

}  // namespace
}  // namespace pellary
