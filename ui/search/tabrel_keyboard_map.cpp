#include "ui/search/tabrel_keyboard_map.h"

#include <QKeyEvent>
#include <map>

#include "core/automation/desktop_keys.h"

namespace pellary::ui {

namespace {

namespace code = tabrel_key_code;
using Kind = TabrelKeyboardCommand::Kind;

// Function-local statics: built on first use, safely across threads.
const std::map<std::uint16_t, int>& directChoiceTable() {
  static const std::map<std::uint16_t, int> table = [] {
    std::map<std::uint16_t, int> built;
    for (int index = 0; index < 9; ++index) built.emplace(code::digits[index], index);
    return built;
  }();
  return table;
}

const std::map<std::uint16_t, Kind>& commandKeyTable() {
  static const std::map<std::uint16_t, Kind> table{
      {code::p, Kind::togglePin},      {code::t, Kind::setTTL},          {code::r, Kind::reveal},
      {code::k, Kind::commandPalette}, {code::i, Kind::togglePreview},   {code::f, Kind::focusSearch},
      {code::e, Kind::edit},           {code::d, Kind::deleteSelection},
  };
  return table;
}

// X11 and evdev-based Wayland report the digit row 1 to 9 as scan codes 10
// to 18, whatever the layout prints on those keys.
constexpr quint32 firstDigitRowScanCode = 10;

std::optional<std::uint16_t> panelKeyCode(const QKeyEvent& event) {
  const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return code::returnKey;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return code::tab;
    case Qt::Key_Space:
      return code::space;
    case Qt::Key_Escape:
      return code::escape;
    case Qt::Key_Delete:
      return code::forwardDelete;
    case Qt::Key_Left:
      return code::leftArrow;
    case Qt::Key_Right:
      return code::rightArrow;
    case Qt::Key_Down:
      return code::downArrow;
    case Qt::Key_Up:
      return code::upArrow;
    case Qt::Key_P:
      return code::p;
    case Qt::Key_T:
      return code::t;
    case Qt::Key_R:
      return code::r;
    case Qt::Key_K:
      return code::k;
    case Qt::Key_I:
      return code::i;
    case Qt::Key_F:
      return code::f;
    case Qt::Key_E:
      return code::e;
    case Qt::Key_D:
      return code::d;
    default:
      break;
  }
  if (keypad) return std::nullopt;
  const quint32 scanCode = event.nativeScanCode();
  if (scanCode >= firstDigitRowScanCode && scanCode < firstDigitRowScanCode + 9) {
    return code::digits[scanCode - firstDigitRowScanCode];
  }
  // A press without a scan code (one a program made) counts by its key.
  if (scanCode == 0 && event.key() >= Qt::Key_1 && event.key() <= Qt::Key_9) {
    return code::digits[event.key() - Qt::Key_1];
  }
  return std::nullopt;
}

// This desktop's modifiers as Qt names them.
Qt::KeyboardModifier qtModifier(DesktopModifier modifier) {
  switch (modifier) {
    case DesktopModifier::shift:
      return Qt::ShiftModifier;
    case DesktopModifier::control:
      return Qt::ControlModifier;
    case DesktopModifier::alt:
      return Qt::AltModifier;
    case DesktopModifier::super:
      return Qt::MetaModifier;
  }
  return Qt::NoModifier;
}

TabrelKeyModifiers panelModifier(std::uint32_t stored) {
  switch (stored) {
    case hotkey_modifiers::command:
      return TabrelKeyModifiers::command;
    case hotkey_modifiers::shift:
      return TabrelKeyModifiers::shift;
    case hotkey_modifiers::option:
      return TabrelKeyModifiers::option;
    default:
      return TabrelKeyModifiers::control;
  }
}

}  // namespace

std::optional<TabrelKeyInput> TabrelKeyInput::fromQt(const QKeyEvent& event) {
  const std::optional<std::uint16_t> code = panelKeyCode(event);
  if (!code) return std::nullopt;
  const Qt::KeyboardModifiers qt = event.modifiers();
  TabrelKeyModifiers modifiers;
  for (const StoredModifierMeaning& meaning : storedModifierMeanings) {
    if (qt.testFlag(qtModifier(meaning.panel))) modifiers.insert(panelModifier(meaning.stored));
  }
  if (event.key() == Qt::Key_Backtab) modifiers.insert(TabrelKeyModifiers::shift);
  return TabrelKeyInput{*code, modifiers};
}

TabrelKeyboardCommand TabrelKeyboardCommand::makeMove(TabrelSelectionMove move, bool extending) {
  TabrelKeyboardCommand command = make(Kind::move);
  command.move = move;
  command.extending = extending;
  return command;
}

TabrelKeyboardCommand TabrelKeyboardCommand::makeChoose(ClipboardWriteMode mode, bool keepOpen) {
  TabrelKeyboardCommand command = make(Kind::choose);
  command.mode = mode;
  command.keepOpen = keepOpen;
  return command;
}

TabrelKeyboardCommand TabrelKeyboardCommand::makeChooseDirectly(int index) {
  TabrelKeyboardCommand command = make(Kind::chooseDirectly);
  command.index = index;
  return command;
}

TabrelKeyboardCommand TabrelKeyboardCommand::makeCycleFilter(bool reverse) {
  TabrelKeyboardCommand command = make(Kind::cycleFilter);
  command.reverse = reverse;
  return command;
}

TabrelKeyboardCommand TabrelKeyboardCommand::make(Kind kind) {
  TabrelKeyboardCommand command;
  command.kind = kind;
  return command;
}

std::optional<TabrelKeyboardCommand> TabrelKeyboardMap::command(const TabrelKeyInput& input) {
  const TabrelKeyModifiers modifiers = input.modifiers;
  const bool commandHeld = modifiers.contains(TabrelKeyModifiers::command);
  const bool shiftHeld = modifiers.contains(TabrelKeyModifiers::shift);
  // Any set bit, also one outside the four members, is a held modifier.
  const bool noModifier = modifiers.isEmpty();

  switch (input.keyCode) {
    case code::tab:
      return TabrelKeyboardCommand::makeCycleFilter(shiftHeld);
    case code::escape:
      return TabrelKeyboardCommand::make(Kind::escape);
    case code::downArrow:
      return TabrelKeyboardCommand::makeMove(commandHeld ? TabrelSelectionMove::last : TabrelSelectionMove::next,
                                             shiftHeld);
    case code::upArrow:
      return TabrelKeyboardCommand::makeMove(commandHeld ? TabrelSelectionMove::first : TabrelSelectionMove::previous,
                                             shiftHeld);
    case code::returnKey:
      if (commandHeld) return TabrelKeyboardCommand::makeChoose(ClipboardWriteMode::plainText, false);
      return TabrelKeyboardCommand::makeChoose(ClipboardWriteMode::complete, shiftHeld);
    case code::space:
      if (noModifier) return TabrelKeyboardCommand::make(Kind::openPreview);
      break;
    case code::leftArrow:
      if (noModifier) return TabrelKeyboardCommand::makeCycleFilter(true);
      break;
    case code::rightArrow:
      if (noModifier) return TabrelKeyboardCommand::makeCycleFilter(false);
      break;
    case code::forwardDelete:
      if (noModifier) return TabrelKeyboardCommand::make(Kind::deleteSelection);
      break;
    default:
      break;
  }

  if (!commandHeld) return std::nullopt;
  if (input.keyCode == code::forwardDelete) {
    return TabrelKeyboardCommand::make(shiftHeld ? Kind::deleteSource : Kind::deleteSelection);
  }
  if (const auto& table = directChoiceTable(); table.contains(input.keyCode)) {
    return TabrelKeyboardCommand::makeChooseDirectly(table.at(input.keyCode));
  }
  if (const auto& table = commandKeyTable(); table.contains(input.keyCode)) {
    return TabrelKeyboardCommand::make(table.at(input.keyCode));
  }
  return std::nullopt;
}

}  // namespace pellary::ui
