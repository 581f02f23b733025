/*
 * Checks how shortcuts stored as key glyphs turn into Linux key names. Rows pair a stored text and
 * a context with the expected result, because ⌘ and ⌃ read differently in a global hotkey and
 * inside a window. The same conversion is checked as plain text, as a list of keycaps and as one
 * joined name, and the glyph table behind it is then checked for consistency.
 */
#include "ui/foundation/key_names.h"

#include <gtest/gtest.h>

#include <set>

namespace pellary::ui {
namespace {

using namespace Qt::StringLiterals;

constexpr auto global = KeyNameContext::globalHotkey;
constexpr auto window = KeyNameContext::window;

struct NameCase {
  const char* name;
  QString text;
  KeyNameContext context;
  QString shown;
};

TEST(KeyNamesTest, EachGlyphHasItsLinuxName) {
  // A plus joins a glyph's name to the key beside it, but a range separator gets none: in a window
  // ⌘1…⌘9 becomes Ctrl+1…Ctrl+9. A plus already stored is not doubled, so ⌘+K gives Ctrl+K.
  const NameCase cases[] = {
      {"command, global", u"⌘"_s, global, u"Super"_s},
      {"command, window", u"⌘"_s, window, u"Ctrl"_s},
      {"shift", u"⇧"_s, global, u"Shift"_s},
      {"option", u"⌥"_s, window, u"Alt"_s},
      {"control", u"⌃"_s, global, u"Ctrl"_s},
      {"control, window: the panel reads Super as ⌃", u"⌃"_s, window, u"Super"_s},
      {"caps lock", u"⇪"_s, window, u"Caps Lock"_s},
      {"return", u"⏎"_s, window, u"Enter"_s},
      {"return arrow", u"↩"_s, global, u"Enter"_s},
      {"escape", u"⎋"_s, window, u"Esc"_s},
      {"erase left", u"⌫"_s, window, u"Backspace"_s},
      {"erase right", u"⌦"_s, global, u"Delete"_s},
      {"other text unchanged", u"Space"_s, global, u"Space"_s},
      {"arrow unchanged", u"↑"_s, window, u"↑"_s},
      {"empty", u""_s, window, u""_s},
      {"blank", u"   "_s, window, u"   "_s},
      {"range keeps its separator", u"⌘1…⌘9"_s, window, u"Ctrl+1…Ctrl+9"_s},
      {"range with an en dash", u"⌘1–⌘9"_s, global, u"Super+1–Super+9"_s},
      {"glyph after a key", u"K⇧"_s, window, u"K+Shift"_s},
      {"command digit as one keycap", u"⌘3"_s, window, u"Ctrl+3"_s},
      {"written with a plus already", u"⌘+K"_s, window, u"Ctrl+K"_s},
  };
  for (const NameCase& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the row's name tells which rows failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keyDisplayText(c.text, c.context), c.shown);
  }
}

struct ShortcutCase {
  const char* name;
  QString stored;
  KeyNameContext context;
  QStringList keycaps;
  QString joined;
};

TEST(KeyNamesTest, StoredShortcutsReadAsKeycapsAndAsOneName) {
  // Spaces after modifiers are dropped, so ⌘ ⇧ K gives three keycaps, while ↑ ↓ gives two and
  // keeps its space when joined. A range stays one keycap, and empty text gives a list holding one
  // empty string, not an empty list.
  const ShortcutCase cases[] = {
      {"open search", u"⇧⌥Space"_s, global, {u"Shift"_s, u"Alt"_s, u"Space"_s}, u"Shift+Alt+Space"_s},
      {"incognito", u"⌘⇧⌥Space"_s, global, {u"Super"_s, u"Shift"_s, u"Alt"_s, u"Space"_s}, u"Super+Shift+Alt+Space"_s},
      {"entry by number", u"⌘1"_s, window, {u"Ctrl"_s, u"1"_s}, u"Ctrl+1"_s},
      {"delete entry", u"⌘⌫"_s, window, {u"Ctrl"_s, u"Backspace"_s}, u"Ctrl+Backspace"_s},
      {"plain text", u"⌘⏎"_s, window, {u"Ctrl"_s, u"Enter"_s}, u"Ctrl+Enter"_s},
      {"keep open", u"⇧⏎"_s, window, {u"Shift"_s, u"Enter"_s}, u"Shift+Enter"_s},
      {"spaced modifiers still combine", u"⌘ ⇧ K"_s, window, {u"Ctrl"_s, u"Shift"_s, u"K"_s}, u"Ctrl+Shift+K"_s},
      {"alternatives stay apart", u"↑ ↓"_s, window, {u"↑"_s, u"↓"_s}, u"↑ ↓"_s},
      {"range", u"⌘1…⌘9"_s, window, {u"Ctrl+1…Ctrl+9"_s}, u"Ctrl+1…Ctrl+9"_s},
      {"escape", u"⎋"_s, window, {u"Esc"_s}, u"Esc"_s},
      {"word", u"Return"_s, window, {u"Return"_s}, u"Return"_s},
      {"empty", u""_s, global, {u""_s}, u""_s},
  };
  for (const ShortcutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keyDisplayTexts(c.stored, c.context), c.keycaps);
    EXPECT_EQ(joinedKeyNames(c.stored, c.context), c.joined);
  }
}

TEST(KeyNamesTest, ContextsAreNamedByTheirCases) {
  EXPECT_EQ(allCases<KeyNameContext>(), (std::vector{KeyNameContext::globalHotkey, KeyNameContext::window}));
  EXPECT_EQ(rawValue(KeyNameContext::globalHotkey), "globalHotkey");
  EXPECT_EQ(fromRawValue<KeyNameContext>("window"), KeyNameContext::window);
}

// Inside the windows ⌘ is Ctrl, so ⌃ (which the panel reads from Super)
// cannot be Ctrl there too.
TEST(KeyNamesTest, TheTableNamesEachGlyphOnceAndOnlyCommandAndControlDependOnContext) {
  std::set<char16_t> glyphs;
  for (const KeyGlyphName& entry : keyGlyphNames) {
    // insert() reports false when the glyph is already in the set, which catches a second entry
    // for it.
    EXPECT_TRUE(glyphs.insert(entry.glyph).second);
    if (entry.glyph == u'⌘' || entry.glyph == u'⌃') continue;
    EXPECT_EQ(entry.globalHotkeyName, entry.windowName);
  }
  // The two exceptions cross over: Ctrl is ⌘ in a window and ⌃ in a global hotkey, Super the
  // reverse.
  EXPECT_EQ(keyDisplayText(u"⌘", window), keyDisplayText(u"⌃", global));
  EXPECT_EQ(keyDisplayText(u"⌃", window), keyDisplayText(u"⌘", global));
}

}  // namespace
}  // namespace pellary::ui
