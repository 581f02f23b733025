#include "ui/search/tabrel_keyboard_map.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <optional>
#include <string>

namespace pellary::ui {
namespace {

namespace code = tabrel_key_code;
using Kind = TabrelKeyboardCommand::Kind;

constexpr std::uint64_t cmd = 1;
constexpr std::uint64_t shift = 2;
constexpr std::uint64_t opt = 4;
constexpr std::uint64_t ctrl = 8;

std::string describe(const std::optional<TabrelKeyboardCommand>& command) {
  if (!command) return "none";
  const auto flag = [](bool value) { return value ? std::string{"true"} : std::string{"false"}; };
  switch (command->kind) {
    case Kind::move: {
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
  return "?";
}

TEST(TabrelKeyboardMapTest, Commands) {
  struct Case {
    std::uint16_t keyCode;
    std::uint64_t modifiers;
    const char* command;
  };
  const Case cases[] = {
      // Tab and Escape, whatever is held.
      {code::tab, 0, "cycleFilter(false)"},
      {code::tab, shift, "cycleFilter(true)"},
      {code::tab, ctrl, "cycleFilter(false)"},
      {code::tab, shift | ctrl, "cycleFilter(true)"},
      {code::escape, 0, "escape"},
      {code::escape, cmd | opt, "escape"},
      // Arrows up and down.
      {code::downArrow, 0, "move(next, false)"},
      {code::downArrow, shift, "move(next, true)"},
      {code::downArrow, cmd, "move(last, false)"},
      {code::upArrow, 0, "move(previous, false)"},
      {code::upArrow, cmd | shift, "move(first, true)"},
      {code::upArrow, opt | ctrl, "move(previous, false)"},
      // Return.
      {code::returnKey, 0, "choose(complete, false)"},
      {code::returnKey, shift, "choose(complete, true)"},
      {code::returnKey, opt, "choose(complete, false)"},
      {code::returnKey, cmd, "choose(plainText, false)"},
      {code::returnKey, cmd | shift, "choose(plainText, false)"},
      // Keys that need no modifier at all.
      {code::space, 0, "openPreview"},
      {code::space, cmd, "none"},
      {code::space, shift, "none"},
      {code::leftArrow, 0, "cycleFilter(true)"},
      {code::leftArrow, cmd, "none"},
      {code::rightArrow, 0, "cycleFilter(false)"},
      {code::rightArrow, opt, "none"},
      {code::forwardDelete, 0, "deleteSelection"},
      {code::forwardDelete, shift, "none"},
      {code::forwardDelete, cmd, "deleteSelection"},
      {code::forwardDelete, cmd | shift, "deleteSource"},
      // A bit outside the four members is a held modifier too.
      {code::space, 16, "none"},
      {code::leftArrow, 16, "none"},
      {code::rightArrow, 16, "none"},
      {code::forwardDelete, 16, "none"},
      {code::forwardDelete, 16 | cmd, "deleteSelection"},
      // Command rows; other modifiers do not block them.
      {code::digits[0], cmd, "chooseDirectly(0)"},
      {code::digits[2], cmd | shift, "chooseDirectly(2)"},
      {code::digits[4], cmd, "chooseDirectly(4)"},
      {code::digits[5], cmd, "chooseDirectly(5)"},
      {code::digits[8], cmd | opt | ctrl, "chooseDirectly(8)"},
      {code::digits[0], 0, "none"},
      {29, cmd, "none"},  // 0
      {code::p, cmd, "togglePin"},
      {code::p, cmd | opt, "togglePin"},
      {code::p, 0, "none"},
      {code::t, cmd, "setTTL"},
      {code::r, cmd, "reveal"},
      {code::k, cmd, "commandPalette"},
      {code::i, cmd, "togglePreview"},
      {code::f, cmd, "focusSearch"},
      {code::e, cmd, "edit"},
      {code::d, cmd, "deleteSelection"},
      {code::d, shift, "none"},
      {0, cmd, "none"},   // A
      {51, 0, "none"},    // Backspace
      {51, cmd, "none"},  // Backspace
  };
  for (const Case& c : cases) {
    const TabrelKeyInput input{c.keyCode, TabrelKeyModifiers{c.modifiers}};
    EXPECT_EQ(describe(TabrelKeyboardMap::command(input)), c.command)
        << "key " << c.keyCode << ", modifiers " << c.modifiers;
  }
}

TEST(TabrelKeyboardMapTest, ModifierAlgebra) {
  TabrelKeyModifiers held = TabrelKeyModifiers::command | TabrelKeyModifiers::shift;
  EXPECT_EQ(held.rawValue, 3U);
  EXPECT_TRUE(held.contains(TabrelKeyModifiers::shift));
  EXPECT_FALSE(held.contains(TabrelKeyModifiers::option));
  EXPECT_TRUE(TabrelKeyModifiers::shift.isSubset(held));
  EXPECT_TRUE(held.isDisjoint(TabrelKeyModifiers::control));
  EXPECT_EQ(held.subtracting(TabrelKeyModifiers::command), TabrelKeyModifiers::shift);
  EXPECT_EQ((held ^ TabrelKeyModifiers::shift), TabrelKeyModifiers::command);
  EXPECT_EQ((held & TabrelKeyModifiers::shift), TabrelKeyModifiers::shift);
  held.remove(TabrelKeyModifiers::command);
  held.insert(TabrelKeyModifiers::control);
  EXPECT_EQ(held.rawValue, 10U);
  EXPECT_TRUE(TabrelKeyModifiers{}.isEmpty());
  EXPECT_FALSE(TabrelKeyModifiers{16}.isEmpty());
}

TEST(TabrelKeyInputTest, FromQt) {
  struct Case {
    const char* name;
    int key;
    quint32 scanCode;
    Qt::KeyboardModifiers modifiers;
    std::optional<std::uint16_t> keyCode;
    std::uint64_t held;
  };
  const Case cases[] = {
      {"Return", Qt::Key_Return, 36, Qt::NoModifier, code::returnKey, 0},
      {"keypad Enter with Num Lock", Qt::Key_Enter, 104, Qt::KeypadModifier, code::returnKey, 0},
      {"Shift+Return", Qt::Key_Return, 36, Qt::ShiftModifier, code::returnKey, shift},
      {"Tab", Qt::Key_Tab, 23, Qt::NoModifier, code::tab, 0},
      {"Shift+Tab", Qt::Key_Backtab, 23, Qt::ShiftModifier, code::tab, shift},
      {"Backtab without Shift", Qt::Key_Backtab, 23, Qt::NoModifier, code::tab, shift},
      {"Delete", Qt::Key_Delete, 119, Qt::NoModifier, code::forwardDelete, 0},
      {"Ctrl+Shift+Delete", Qt::Key_Delete, 119, Qt::ControlModifier | Qt::ShiftModifier, code::forwardDelete,
       cmd | shift},
      {"Space", Qt::Key_Space, 65, Qt::NoModifier, code::space, 0},
      {"Escape", Qt::Key_Escape, 9, Qt::NoModifier, code::escape, 0},
      {"Left", Qt::Key_Left, 113, Qt::NoModifier, code::leftArrow, 0},
      {"Right", Qt::Key_Right, 114, Qt::NoModifier, code::rightArrow, 0},
      {"Up", Qt::Key_Up, 111, Qt::NoModifier, code::upArrow, 0},
      {"Super+Down", Qt::Key_Down, 116, Qt::MetaModifier, code::downArrow, ctrl},
      {"Alt+Down", Qt::Key_Down, 116, Qt::AltModifier, code::downArrow, opt},
      {"Ctrl+1", Qt::Key_1, 10, Qt::ControlModifier, code::digits[0], cmd},
      {"Ctrl+Shift+3", Qt::Key_NumberSign, 12, Qt::ControlModifier | Qt::ShiftModifier, code::digits[2], cmd | shift},
      {"Ctrl+9", Qt::Key_9, 18, Qt::ControlModifier, code::digits[8], cmd},
      {"Ctrl+0", Qt::Key_0, 19, Qt::ControlModifier, std::nullopt, 0},
      {"keypad 3", Qt::Key_3, 89, Qt::ControlModifier | Qt::KeypadModifier, std::nullopt, 0},
      {"digit made by a program", Qt::Key_4, 0, Qt::ControlModifier, code::digits[3], cmd},
      {"Ctrl+P", Qt::Key_P, 33, Qt::ControlModifier, code::p, cmd},
      {"Ctrl+T", Qt::Key_T, 28, Qt::ControlModifier, code::t, cmd},
      {"Ctrl+R", Qt::Key_R, 27, Qt::ControlModifier, code::r, cmd},
      {"Ctrl+K", Qt::Key_K, 45, Qt::ControlModifier, code::k, cmd},
      {"Ctrl+I", Qt::Key_I, 31, Qt::ControlModifier, code::i, cmd},
      {"Ctrl+F", Qt::Key_F, 41, Qt::ControlModifier, code::f, cmd},
      {"Ctrl+E", Qt::Key_E, 26, Qt::ControlModifier, code::e, cmd},
      {"Ctrl+D, other layout", Qt::Key_D, 35, Qt::ControlModifier, code::d, cmd},
      {"Ctrl+A", Qt::Key_A, 38, Qt::ControlModifier, std::nullopt, 0},
      {"Backspace", Qt::Key_Backspace, 22, Qt::ControlModifier, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0);
    const std::optional<TabrelKeyInput> input = TabrelKeyInput::fromQt(event);
    ASSERT_EQ(input.has_value(), c.keyCode.has_value()) << c.name;
    if (!input) continue;
    EXPECT_EQ(input->keyCode, *c.keyCode) << c.name;
    EXPECT_EQ(input->modifiers.rawValue, c.held) << c.name;
  }
}

}  // namespace
}  // namespace pellary::ui
