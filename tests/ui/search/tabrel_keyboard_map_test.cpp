/*
 * Pins how key presses and stored shortcuts become panel commands. A Qt event goes through
 * TabrelKeyboardMap::keyPress, which evens out differences between keys and layouts, and the
 * resulting QKeyCombination goes to command. A stored shortcut, a key code with modifier bits, is
 * first put into the same Qt terms and then follows the same rules. The tests are tables of cases
 * without shared state, and describe turns a command into text so that the expected results can be
 * read in place.
 */
#include "ui/search/tabrel_keyboard_map.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QKeySequence>
#include <cstdint>
#include <optional>
#include <string>

namespace pellary::ui {
namespace {

// Stored virtual key codes (the ANSI layout's) of the keys used here.
namespace code {
constexpr std::uint16_t returnKey = 36;
constexpr std::uint16_t tab = 48;
constexpr std::uint16_t space = 49;
constexpr std::uint16_t forwardDelete = 117;
constexpr std::uint16_t leftArrow = 123;
constexpr std::uint16_t rightArrow = 124;
constexpr std::uint16_t upArrow = 126;
// Entry i holds the code of digit i + 1. The codes do not rise with the digits: 5 is 23 but 6 is
// 22, and 9 is 25 although 8 is 28, so a digit cannot be worked out by subtraction.
constexpr std::uint16_t digits[9] = {18, 19, 20, 21, 23, 22, 26, 28, 25};  // 1 to 9
constexpr std::uint16_t p = 35;
}  // namespace code
using Kind = TabrelKeyboardCommand::Kind;

// Modifier bits as a stored shortcut holds them. They combine by OR, so cmd | shift is 3 and opt |
// ctrl is 12.
constexpr std::uint64_t cmd = 1;
constexpr std::uint64_t shift = 2;
constexpr std::uint64_t opt = 4;
constexpr std::uint64_t ctrl = 8;

// Prints the kind and just the fields that matter for it, so a case does not compare fields its
// command leaves unused. No command at all prints as "none", which the tables use for presses
// without a meaning.
std::string describe(const std::optional<TabrelKeyboardCommand>& command) {
  if (!command) return "none";
  const auto flag = [](bool value) { return value ? std::string{"true"} : std::string{"false"}; };
  switch (command->kind) {
    case Kind::move: {
      // Indexed by the numeric value of the move, so the order of these names must follow the
      // enumerators of TabrelSelectionMove, starting at zero.
      const char* names[] = {"previous", "next", "first", "last"};
      return std::string{"move("} + names[static_cast<int>(command->move)] + ", " + flag(command->extending) + ")";
    }
    case Kind::choose:
      return std::string{"choose("} + (command->mode == ClipboardWriteMode::complete ? "complete" : "plainText") +
             ", " + flag(command->keepOpen) + ")";
    case Kind::chooseDirectly:
      return "chooseDirectly(" + std::to_string(command->index) + ")";
    case Kind::cycleFilter:
      return "cycleFilter(" + flag(command->reverse) + ")";
    case Kind::openPreview:
      return "openPreview";
    case Kind::togglePin:
      return "togglePin";
    case Kind::setTTL:
      return "setTTL";
    case Kind::reveal:
      return "reveal";
    case Kind::deleteSelection:
      return "deleteSelection";
    case Kind::deleteSource:
      return "deleteSource";
    case Kind::commandPalette:
      return "commandPalette";
    case Kind::togglePreview:
      return "togglePreview";
    case Kind::focusSearch:
      return "focusSearch";
    case Kind::edit:
      return "edit";
    case Kind::escape:
      return "escape";
  }
  // Reached only by a kind the switch does not list. Having no default label lets the compiler
  // warn when a new kind is added without a case.
  return "?";
}

// Covers the rules from a key combination to a command. For Tab, Shift alone decides the
// direction. On the vertical arrows Ctrl jumps to the end of the list and Shift extends the
// selection, independently of each other, so Ctrl+Shift+Up is move(first, true). Alt and Super
// change nothing on these keys, and Escape ignores what is held.
TEST(TabrelKeyboardMapTest, Commands) {
  constexpr Qt::KeyboardModifiers none = Qt::NoModifier;
  constexpr Qt::KeyboardModifier shiftKey = Qt::ShiftModifier;
  constexpr Qt::KeyboardModifier ctrlKey = Qt::ControlModifier;
  constexpr Qt::KeyboardModifier altKey = Qt::AltModifier;
  constexpr Qt::KeyboardModifier metaKey = Qt::MetaModifier;
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* command;
  };
  // On Return, Ctrl outranks Shift: Shift alone keeps the panel open, but Ctrl+Shift gives plain
  // text and closes. Space, Left and Right work only with nothing held, so one extra modifier
  // gives "none". Delete has that strict row and Ctrl rows as well: Shift+Delete does nothing,
  // while Ctrl+Shift+Delete targets the whole source. Digits 1 to 9 become indexes 0 to 8, and 0
  // has no row.
  const Case cases[] = {
      // Tab and Escape, whatever is held.
      {Qt::Key_Tab, none, "cycleFilter(false)"},
      {Qt::Key_Tab, shiftKey, "cycleFilter(true)"},
      {Qt::Key_Tab, metaKey, "cycleFilter(false)"},
      {Qt::Key_Tab, shiftKey | metaKey, "cycleFilter(true)"},
      {Qt::Key_Escape, none, "escape"},
      {Qt::Key_Escape, ctrlKey | altKey, "escape"},
      // Arrows up and down.
      {Qt::Key_Down, none, "move(next, false)"},
      {Qt::Key_Down, shiftKey, "move(next, true)"},
      {Qt::Key_Down, ctrlKey, "move(last, false)"},
      {Qt::Key_Up, none, "move(previous, false)"},
      {Qt::Key_Up, ctrlKey | shiftKey, "move(first, true)"},
      {Qt::Key_Up, altKey | metaKey, "move(previous, false)"},
      // Return.
      {Qt::Key_Return, none, "choose(complete, false)"},
      {Qt::Key_Return, shiftKey, "choose(complete, true)"},
      {Qt::Key_Return, altKey, "choose(complete, false)"},
      {Qt::Key_Return, ctrlKey, "choose(plainText, false)"},
      {Qt::Key_Return, ctrlKey | shiftKey, "choose(plainText, false)"},
      // Keys that need no modifier at all.
      {Qt::Key_Space, none, "openPreview"},
      {Qt::Key_Space, ctrlKey, "none"},
      {Qt::Key_Space, shiftKey, "none"},
      {Qt::Key_Left, none, "cycleFilter(true)"},
      {Qt::Key_Left, ctrlKey, "none"},
      {Qt::Key_Right, none, "cycleFilter(false)"},
      {Qt::Key_Right, altKey, "none"},
      {Qt::Key_Delete, none, "deleteSelection"},
      {Qt::Key_Delete, shiftKey, "none"},
      {Qt::Key_Delete, ctrlKey, "deleteSelection"},
      {Qt::Key_Delete, ctrlKey | shiftKey, "deleteSource"},
      // Ctrl rows; other modifiers do not block them.
      {Qt::Key_1, ctrlKey, "chooseDirectly(0)"},
      {Qt::Key_3, ctrlKey | shiftKey, "chooseDirectly(2)"},
      {Qt::Key_5, ctrlKey, "chooseDirectly(4)"},
      {Qt::Key_6, ctrlKey, "chooseDirectly(5)"},
      {Qt::Key_9, ctrlKey | altKey | metaKey, "chooseDirectly(8)"},
      {Qt::Key_1, none, "none"},
      {Qt::Key_0, ctrlKey, "none"},
      {Qt::Key_P, ctrlKey, "togglePin"},
      {Qt::Key_P, ctrlKey | altKey, "togglePin"},
      {Qt::Key_P, none, "none"},
      {Qt::Key_T, ctrlKey, "setTTL"},
      {Qt::Key_R, ctrlKey, "reveal"},
      {Qt::Key_K, ctrlKey, "commandPalette"},
      {Qt::Key_I, ctrlKey, "togglePreview"},
      {Qt::Key_F, ctrlKey, "focusSearch"},
      {Qt::Key_E, ctrlKey, "edit"},
      {Qt::Key_D, ctrlKey, "deleteSelection"},
      {Qt::Key_D, shiftKey, "none"},
      {Qt::Key_A, ctrlKey, "none"},
      {Qt::Key_Backspace, none, "none"},
      {Qt::Key_Backspace, ctrlKey, "none"},
  };
  for (const Case& c : cases) {
    // On failure the combination is printed as a readable shortcut, since the cases have no names.
    EXPECT_EQ(describe(TabrelKeyboardMap::command(QKeyCombination(c.modifiers, c.key))), c.command)
        << QKeySequence(QKeyCombination(c.modifiers, c.key)).toString().toStdString();
  }
}

// A stored shortcut means what its press means: ⌘ is Ctrl, ⌃ Super.
TEST(TabrelKeyboardMapTest, StoredShortcutCommands) {
  struct Case {
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    const char* command;
  };
  // The stored Control bit becomes Super, which Tab ignores, and Command becomes Ctrl, so
  // Command+Shift+Return gives plain text as Ctrl+Shift+Return does. A stray bit such as 16 must
  // count as held: Space, the arrows and a bare forward delete need an empty modifier set and so
  // give "none". With Command added, forward delete matches its Ctrl row, which tolerates other
  // modifiers.
  const Case cases[] = {
      {code::tab, ctrl, "cycleFilter(false)"},
      {code::upArrow, opt | ctrl, "move(previous, false)"},
      {code::returnKey, cmd | shift, "choose(plainText, false)"},
      // The digit row's codes are not in order.
      {code::digits[4], cmd, "chooseDirectly(4)"},
      {code::digits[5], cmd, "chooseDirectly(5)"},
      {code::p, cmd, "togglePin"},
      // A bit outside the four members is a held modifier too.
      {code::space, 16, "none"},
      {code::leftArrow, 16, "none"},
      {code::rightArrow, 16, "none"},
      {code::forwardDelete, 16, "none"},
      {code::forwardDelete, 16 | cmd, "deleteSelection"},
      {29, cmd, "none"},  // 0
      {0, cmd, "none"},   // A
      {51, cmd, "none"},  // Backspace
  };
  for (const Case& c : cases) {
    // This overload of command takes the stored form directly, so the case covers the translation
    // and the lookup together.
    const TabrelKeyInput input{c.keyCode, TabrelKeyModifiers{c.modifiers}};
    EXPECT_EQ(describe(TabrelKeyboardMap::command(input)), c.command)
        << "key " << c.keyCode << ", modifiers " << c.modifiers;
  }
}

// Checks the set operations on the modifier bits, where a set is the OR of its members and two
// sets are equal when their bits are.
TEST(TabrelKeyboardMapTest, ModifierAlgebra) {
  TabrelKeyModifiers held = TabrelKeyModifiers::command | TabrelKeyModifiers::shift;
  EXPECT_EQ(held.rawValue, 3U);
  EXPECT_TRUE(held.contains(TabrelKeyModifiers::shift));
  EXPECT_FALSE(held.contains(TabrelKeyModifiers::option));
  EXPECT_TRUE(TabrelKeyModifiers::shift.isSubset(held));
  EXPECT_TRUE(held.isDisjoint(TabrelKeyModifiers::control));
  EXPECT_EQ(held.subtracting(TabrelKeyModifiers::command), TabrelKeyModifiers::shift);
  // Shift is in both operands, so XOR removes it: 3 ^ 2 leaves 1, the command bit.
  EXPECT_EQ((held ^ TabrelKeyModifiers::shift), TabrelKeyModifiers::command);
  EXPECT_EQ((held & TabrelKeyModifiers::shift), TabrelKeyModifiers::shift);
  // Removing command takes 3 to 2, and inserting control, which is 8, gives the 10 checked below.
  held.remove(TabrelKeyModifiers::command);
  held.insert(TabrelKeyModifiers::control);
  EXPECT_EQ(held.rawValue, 10U);
  EXPECT_TRUE(TabrelKeyModifiers{}.isEmpty());
  // A bit that belongs to none of the four named members still makes the set non-empty, which is
  // what keeps such a shortcut from matching rows that need no modifier.
  EXPECT_FALSE(TabrelKeyModifiers{16}.isEmpty());
}

// Checks how an event is evened out before the lookup. Keypad Enter becomes Return, and the keypad
// and group switch modifiers are dropped, so Num Lock or a mode switch does not spoil a match.
// Backtab becomes Shift+Tab even when the event reports no Shift, because the key itself already
// says so.
TEST(TabrelKeyboardMapTest, KeyPressFromQt) {
  struct Case {
    const char* name;
    int key;
    quint32 scanCode;
    Qt::KeyboardModifiers modifiers;
    std::optional<QKeyCombination> press;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  // Digits go by the position of the key, as Shift or the layout can change the symbol. Scan codes
  // 10 to 18 are the keys 1 to 9, so Ctrl+Shift+3 arrives as a number sign with code 12 and
  // becomes 12 - 9 = 3. The 0 key and the keypad 3 lie outside that range and give no press. An
  // event made by a program has scan code 0 and keeps its digit. Letters go by the key Qt reports,
  // so Ctrl+D holds wherever the layout puts D.
  const Case cases[] = {
      {"Return", Qt::Key_Return, 36, Qt::NoModifier, QKeyCombination(none, Qt::Key_Return)},
      {"keypad Enter with Num Lock", Qt::Key_Enter, 104, Qt::KeypadModifier, QKeyCombination(none, Qt::Key_Return)},
      {"Shift+Return", Qt::Key_Return, 36, Qt::ShiftModifier, Qt::ShiftModifier | Qt::Key_Return},
      {"Tab", Qt::Key_Tab, 23, Qt::NoModifier, QKeyCombination(none, Qt::Key_Tab)},
      {"Shift+Tab", Qt::Key_Backtab, 23, Qt::ShiftModifier, Qt::ShiftModifier | Qt::Key_Tab},
      {"Backtab without Shift", Qt::Key_Backtab, 23, Qt::NoModifier, Qt::ShiftModifier | Qt::Key_Tab},
      {"Delete", Qt::Key_Delete, 119, Qt::NoModifier, QKeyCombination(none, Qt::Key_Delete)},
      {"Ctrl+Shift+Delete", Qt::Key_Delete, 119, Qt::ControlModifier | Qt::ShiftModifier,
       Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Delete},
      {"Space", Qt::Key_Space, 65, Qt::NoModifier, QKeyCombination(none, Qt::Key_Space)},
      {"Escape", Qt::Key_Escape, 9, Qt::NoModifier, QKeyCombination(none, Qt::Key_Escape)},
      {"Left", Qt::Key_Left, 113, Qt::NoModifier, QKeyCombination(none, Qt::Key_Left)},
      {"Right", Qt::Key_Right, 114, Qt::NoModifier, QKeyCombination(none, Qt::Key_Right)},
      {"Up", Qt::Key_Up, 111, Qt::NoModifier, QKeyCombination(none, Qt::Key_Up)},
      {"Super+Down", Qt::Key_Down, 116, Qt::MetaModifier, Qt::MetaModifier | Qt::Key_Down},
      {"Alt+Down", Qt::Key_Down, 116, Qt::AltModifier, Qt::AltModifier | Qt::Key_Down},
      {"keypad Down without Num Lock", Qt::Key_Down, 88, Qt::KeypadModifier, QKeyCombination(none, Qt::Key_Down)},
      {"Mode switch is no modifier", Qt::Key_P, 33, Qt::ControlModifier | Qt::GroupSwitchModifier,
       Qt::ControlModifier | Qt::Key_P},
      {"Ctrl+1", Qt::Key_1, 10, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_1},
      {"Ctrl+Shift+3", Qt::Key_NumberSign, 12, Qt::ControlModifier | Qt::ShiftModifier,
       Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_3},
      {"Ctrl+9", Qt::Key_9, 18, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_9},
      {"Ctrl+0", Qt::Key_0, 19, Qt::ControlModifier, std::nullopt},
      {"keypad 3", Qt::Key_3, 89, Qt::ControlModifier | Qt::KeypadModifier, std::nullopt},
      {"digit made by a program", Qt::Key_4, 0, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_4},
      {"Ctrl+P", Qt::Key_P, 33, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_P},
      {"Ctrl+T", Qt::Key_T, 28, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_T},
      {"Ctrl+R", Qt::Key_R, 27, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_R},
      {"Ctrl+K", Qt::Key_K, 45, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_K},
      {"Ctrl+I", Qt::Key_I, 31, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_I},
      {"Ctrl+F", Qt::Key_F, 41, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_F},
      {"Ctrl+E", Qt::Key_E, 26, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_E},
      {"Ctrl+D, other layout", Qt::Key_D, 35, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_D},
      {"Ctrl+A", Qt::Key_A, 38, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_A},
      {"Backspace", Qt::Key_Backspace, 22, Qt::ControlModifier, Qt::ControlModifier | Qt::Key_Backspace},
  };
  for (const Case& c : cases) {
    // The fourth argument is the native scan code; the native virtual key and native modifiers are
    // left at zero.
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
    const std::optional<QKeyCombination> press = TabrelKeyboardMap::keyPress(event);
    // Fatal, so that the lines below do not dereference an expected press that is absent.
    ASSERT_EQ(press.has_value(), c.press.has_value()) << c.name;
    // Both sides are empty here, so there is nothing left to compare.
    if (!press) continue;
    EXPECT_EQ(press->key(), c.press->key()) << c.name;
    EXPECT_EQ(press->keyboardModifiers(), c.press->keyboardModifiers()) << c.name;
  }
  // Keys without a row in the map come through it and mean nothing there.
  for (const Qt::Key key : {Qt::Key_A, Qt::Key_Backspace}) {
    // Scan code 0 takes the key as given, without going by position.
    const QKeyEvent event(QEvent::KeyPress, key, Qt::ControlModifier, 0, 0, 0);
    const std::optional<QKeyCombination> press = TabrelKeyboardMap::keyPress(event);
    ASSERT_TRUE(press) << key;
    // Whether a press can be expressed and whether it means something are separate questions:
    // keyPress answers the first and command the second.
    EXPECT_FALSE(TabrelKeyboardMap::command(*press)) << key;
  }
}

// A stored shortcut is read in this desktop's words: ⌘ is Ctrl, ⌃ Super.
TEST(TabrelKeyboardMapTest, StoredShortcutsBecomeKeyPresses) {
  struct Case {
    const char* name;
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    std::optional<QKeyCombination> press;
  };
  // Key code 0 is the A key and not a missing key, while the keypad 3 and code 10 have no
  // counterpart and give nullopt. A bit outside the four is carried as GroupSwitchModifier, so the
  // press still counts as having something held; events, in contrast, have that modifier dropped.
  // Digits are looked up by code: digits[2] is 20, which becomes Key_3.
  const Case cases[] = {
      {"Return", code::returnKey, 0, QKeyCombination(Qt::NoModifier, Qt::Key_Return)},
      {"⌘⇧⌦", code::forwardDelete, cmd | shift, Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Delete},
      {"⌥⌃↑", code::upArrow, opt | ctrl, Qt::AltModifier | Qt::MetaModifier | Qt::Key_Up},
      {"⌘3", code::digits[2], cmd, Qt::ControlModifier | Qt::Key_3},
      {"⌘P", code::p, cmd, Qt::ControlModifier | Qt::Key_P},
      {"⌘A", 0, cmd, Qt::ControlModifier | Qt::Key_A},
      {"F1", 122, 0, QKeyCombination(Qt::NoModifier, Qt::Key_F1)},
      {"Backspace", 51, 0, QKeyCombination(Qt::NoModifier, Qt::Key_Backspace)},
      {"a bit outside the four", code::space, 16 | cmd, Qt::ControlModifier | Qt::GroupSwitchModifier | Qt::Key_Space},
      {"keypad 3", 85, cmd, std::nullopt},
      {"no key", 10, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<QKeyCombination> press = TabrelKeyInput{c.keyCode, TabrelKeyModifiers{c.modifiers}}.keyPress();
    // The fatal check comes first because the comparisons below dereference both optionals.
    ASSERT_EQ(press.has_value(), c.press.has_value()) << c.name;
    if (!press) continue;
    EXPECT_EQ(press->key(), c.press->key()) << c.name;
    EXPECT_EQ(press->keyboardModifiers(), c.press->keyboardModifiers()) << c.name;
  }
}

}  // namespace
}  // namespace pellary::ui
