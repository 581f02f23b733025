#include "ui/search/tabrel_keyboard_map.h"

#include <QKeyEvent>
#include <map>
#include <utility>

#include "core/automation/desktop_keys.h"

namespace pellary::ui {

namespace {

using Kind = TabrelKeyboardCommand::Kind;

// The Ctrl rows that give a payload-free command.
const std::map<Qt::Key, Kind>& commandKeyTable() {
  // Function-local static: built on first use, safely across threads.
  static const std::map<Qt::Key, Kind> table{
      {Qt::Key_P, Kind::togglePin},      {Qt::Key_T, Kind::setTTL},          {Qt::Key_R, Kind::reveal},
      {Qt::Key_K, Kind::commandPalette}, {Qt::Key_I, Kind::togglePreview},   {Qt::Key_F, Kind::focusSearch},
      {Qt::Key_E, Kind::edit},           {Qt::Key_D, Kind::deleteSelection},
  };
  return table;
}

// Ctrl+1 to Ctrl+9 choose the first nine entries; 0 chooses none.
std::optional<int> directChoiceIndex(Qt::Key key) {
  if (key < Qt::Key_1 || key > Qt::Key_9) return std::nullopt;
  return key - Qt::Key_1;
}

constexpr Qt::KeyboardModifiers panelModifierKeys =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// This desktop's modifiers as Qt names them.
constexpr Qt::KeyboardModifier qtModifier(DesktopModifier modifier) {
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

// What a stored modifier is inside the panel.
constexpr Qt::KeyboardModifier panelModifier(std::uint32_t stored) {
  for (const StoredModifierMeaning& meaning : storedModifierMeanings) {
    if (meaning.stored == stored) return qtModifier(meaning.panel);
  }
  return Qt::NoModifier;
}

// The map's rows name Ctrl and Shift: what the stored ⌘ and ⇧ are here.
static_assert(panelModifier(hotkey_modifiers::command) == Qt::ControlModifier);
static_assert(panelModifier(hotkey_modifiers::shift) == Qt::ShiftModifier);

// X11 and evdev-based Wayland report the digit row 1 to 9 as scan codes 10
// to 18, whatever the layout prints on those keys.
constexpr quint32 firstDigitRowScanCode = 10;

// Letters, Space and the keys that are no character count as themselves;
// the digit row's keys by their place.
std::optional<Qt::Key> panelKey(const QKeyEvent& event) {
  const auto key = static_cast<Qt::Key>(event.key());
  switch (key) {
    case Qt::Key_Enter:
      return Qt::Key_Return;
    case Qt::Key_Backtab:
      return Qt::Key_Tab;
    default:
      break;
  }
  if (key == Qt::Key_Space || (key >= Qt::Key_A && key <= Qt::Key_Z) || key >= Qt::Key_Escape) return key;
  if (event.modifiers().testFlag(Qt::KeypadModifier)) return std::nullopt;
  const quint32 scanCode = event.nativeScanCode();
  if (scanCode >= firstDigitRowScanCode && scanCode < firstDigitRowScanCode + 9) {
    return static_cast<Qt::Key>(Qt::Key_1 + (scanCode - firstDigitRowScanCode));
  }
  // A press without a scan code (one a program made) counts by its key.
  if (scanCode == 0 && directChoiceIndex(key)) return key;
  return std::nullopt;
}

// X keysyms of the stored key table that are no character, in Qt's words.
// Keypad keysyms are left out: the panel tells no keypad key apart.
constexpr std::pair<std::uint32_t, Qt::Key> namedKeysyms[] = {
    {0xff0d, Qt::Key_Return}, {0xff09, Qt::Key_Tab},      {0xff08, Qt::Key_Backspace}, {0xff1b, Qt::Key_Escape},
    {0xff63, Qt::Key_Insert}, {0xff50, Qt::Key_Home},     {0xff55, Qt::Key_PageUp},    {0xffff, Qt::Key_Delete},
    {0xff57, Qt::Key_End},    {0xff56, Qt::Key_PageDown}, {0xff51, Qt::Key_Left},      {0xff53, Qt::Key_Right},
    {0xff54, Qt::Key_Down},   {0xff52, Qt::Key_Up},
};
constexpr std::uint32_t keysymF1 = 0xffbe;
constexpr std::uint32_t keysymF20 = 0xffd1;

std::optional<Qt::Key> qtKeyForKeysym(std::uint32_t keysym) {
  // Latin keysyms are the characters' own codes, Qt's keys their upper case.
  if (keysym >= 0x20 && keysym <= 0x7e) {
    const auto character = static_cast<char>(keysym);
    return static_cast<Qt::Key>(character >= 'a' && character <= 'z' ? character - 'a' + 'A' : character);
  }
  if (keysym >= keysymF1 && keysym <= keysymF20) return static_cast<Qt::Key>(Qt::Key_F1 + (keysym - keysymF1));
  for (const auto& [named, key] : namedKeysyms) {
    if (named == keysym) return key;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QKeyCombination> TabrelKeyInput::keyPress() const {
  const std::optional<std::uint32_t> keysym = keysymForStoredKeyCode(keyCode);
  const std::optional<Qt::Key> key = keysym ? qtKeyForKeysym(*keysym) : std::nullopt;
  if (!key) return std::nullopt;
  Qt::KeyboardModifiers held;
  std::uint64_t unnamed = modifiers.rawValue;
  const std::pair<TabrelKeyModifiers, std::uint32_t> stored[] = {
      {TabrelKeyModifiers::command, hotkey_modifiers::command},
      {TabrelKeyModifiers::shift, hotkey_modifiers::shift},
      {TabrelKeyModifiers::option, hotkey_modifiers::option},
      {TabrelKeyModifiers::control, hotkey_modifiers::control},
  };
  for (const auto& [member, mask] : stored) {
    if (modifiers.contains(member)) held |= panelModifier(mask);
    unnamed &= ~member.rawValue;
  }
  if (unnamed != 0) held |= Qt::GroupSwitchModifier;
  return QKeyCombination(held, *key);
}

std::optional<QKeyCombination> TabrelKeyboardMap::keyPress(const QKeyEvent& event) {
  const std::optional<Qt::Key> key = panelKey(event);
  if (!key) return std::nullopt;
  Qt::KeyboardModifiers held = event.modifiers() & panelModifierKeys;
  // Qt reports Shift+Tab as Backtab, at times without Shift.
  if (event.key() == Qt::Key_Backtab) held |= Qt::ShiftModifier;
  return QKeyCombination(held, *key);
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

std::optional<TabrelKeyboardCommand> TabrelKeyboardMap::command(QKeyCombination press) {
  const Qt::KeyboardModifiers modifiers = press.keyboardModifiers();
  const bool ctrlHeld = modifiers.testFlag(Qt::ControlModifier);
  const bool shiftHeld = modifiers.testFlag(Qt::ShiftModifier);
  const bool noModifier = modifiers == Qt::NoModifier;

  // Keys with rows of their own; only Ctrl and Shift are read here.
  switch (press.key()) {
    case Qt::Key_Tab:
      return TabrelKeyboardCommand::makeCycleFilter(shiftHeld);
    case Qt::Key_Escape:
      return TabrelKeyboardCommand::make(Kind::escape);
    case Qt::Key_Down:
      return TabrelKeyboardCommand::makeMove(ctrlHeld ? TabrelSelectionMove::last : TabrelSelectionMove::next,
                                             shiftHeld);
    case Qt::Key_Up:
      return TabrelKeyboardCommand::makeMove(ctrlHeld ? TabrelSelectionMove::first : TabrelSelectionMove::previous,
                                             shiftHeld);
    case Qt::Key_Return:
      if (ctrlHeld) return TabrelKeyboardCommand::makeChoose(ClipboardWriteMode::plainText, false);
      return TabrelKeyboardCommand::makeChoose(ClipboardWriteMode::complete, shiftHeld);
    case Qt::Key_Space:
      if (noModifier) return TabrelKeyboardCommand::make(Kind::openPreview);
      break;
    case Qt::Key_Left:
      if (noModifier) return TabrelKeyboardCommand::makeCycleFilter(true);
      break;
    case Qt::Key_Right:
      if (noModifier) return TabrelKeyboardCommand::makeCycleFilter(false);
      break;
    case Qt::Key_Delete:
      if (noModifier) return TabrelKeyboardCommand::make(Kind::deleteSelection);
      break;
    default:
      break;
  }

  // The Ctrl rows; other modifiers held beside Ctrl do not block them.
  if (!ctrlHeld) return std::nullopt;
  if (press.key() == Qt::Key_Delete) {
    return TabrelKeyboardCommand::make(shiftHeld ? Kind::deleteSource : Kind::deleteSelection);
  }
  if (const std::optional<int> index = directChoiceIndex(press.key())) {
    return TabrelKeyboardCommand::makeChooseDirectly(*index);
  }
  if (const auto& table = commandKeyTable(); table.contains(press.key())) {
    return TabrelKeyboardCommand::make(table.at(press.key()));
  }
  return std::nullopt;
}

std::optional<TabrelKeyboardCommand> TabrelKeyboardMap::command(const TabrelKeyInput& input) {
  const std::optional<QKeyCombination> press = input.keyPress();
  if (!press) return std::nullopt;
  return command(*press);
}

}  // namespace pellary::ui
