#pragma once

#include <QKeyCombination>
#include <cstdint>
#include <optional>

#include "core/clip/clipboard_interfaces.h"
#include "ui/foundation/export.h"
#include "ui/search/tabrel_search_types.h"

class QKeyEvent;

namespace pellary::ui {

// The held modifiers of a stored panel shortcut (what each is inside the
// panel: storedModifierMeanings).
struct PELLARY_UI_EXPORT TabrelKeyModifiers {
  std::uint64_t rawValue = 0;

  static const TabrelKeyModifiers command;
  static const TabrelKeyModifiers shift;
  static const TabrelKeyModifiers option;
  static const TabrelKeyModifiers control;

  constexpr TabrelKeyModifiers() = default;
  constexpr explicit TabrelKeyModifiers(std::uint64_t raw) : rawValue(raw) {}

  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr bool contains(TabrelKeyModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
  constexpr bool isDisjoint(TabrelKeyModifiers other) const { return (rawValue & other.rawValue) == 0; }
  constexpr bool isSubset(TabrelKeyModifiers other) const { return other.contains(*this); }
  constexpr bool isSuperset(TabrelKeyModifiers other) const { return contains(other); }
  constexpr TabrelKeyModifiers subtracting(TabrelKeyModifiers other) const {
    return TabrelKeyModifiers{rawValue & ~other.rawValue};
  }
  constexpr void insert(TabrelKeyModifiers other) { rawValue |= other.rawValue; }
  constexpr void remove(TabrelKeyModifiers other) { rawValue &= ~other.rawValue; }

  friend constexpr TabrelKeyModifiers operator|(TabrelKeyModifiers a, TabrelKeyModifiers b) {
    return TabrelKeyModifiers{a.rawValue | b.rawValue};
  }
  friend constexpr TabrelKeyModifiers operator&(TabrelKeyModifiers a, TabrelKeyModifiers b) {
    return TabrelKeyModifiers{a.rawValue & b.rawValue};
  }
  friend constexpr TabrelKeyModifiers operator^(TabrelKeyModifiers a, TabrelKeyModifiers b) {
    return TabrelKeyModifiers{a.rawValue ^ b.rawValue};
  }
  constexpr bool operator==(const TabrelKeyModifiers&) const = default;
};

inline constexpr TabrelKeyModifiers TabrelKeyModifiers::command{1};
inline constexpr TabrelKeyModifiers TabrelKeyModifiers::shift{2};
inline constexpr TabrelKeyModifiers TabrelKeyModifiers::option{4};
inline constexpr TabrelKeyModifiers TabrelKeyModifiers::control{8};

// A panel shortcut in the stored model: a virtual key code of the ANSI
// layout the stored key table was drawn up for, and the held stored
// modifiers. The panel reads its keys in Qt's words; this is the form a
// stored shortcut comes in, turned into Qt's words once, by keyPress().
struct PELLARY_UI_EXPORT TabrelKeyInput {
  std::uint16_t keyCode = 0;
  TabrelKeyModifiers modifiers;

  // The shortcut as a key press in the panel, through the stored key table
  // of desktop_keys.h and the panel's column of storedModifierMeanings.
  // Nothing for a code that names no key, or a keypad key (the panel tells
  // no keypad key apart). A bit outside the four members stays a held
  // modifier: it becomes Qt::GroupSwitchModifier, which the panel gives no
  // meaning of its own.
  std::optional<QKeyCombination> keyPress() const;
};

// One panel command; only the fields of its kind mean anything.
struct PELLARY_UI_EXPORT TabrelKeyboardCommand {
  enum class Kind {
    move,
    choose,
    chooseDirectly,
    cycleFilter,
    openPreview,
    togglePin,
    setTTL,
    reveal,
    deleteSelection,
    deleteSource,
    commandPalette,
    togglePreview,
    focusSearch,
    edit,
    escape,
  };

  Kind kind = Kind::escape;
  TabrelSelectionMove move = TabrelSelectionMove::next;    // move
  bool extending = false;                                  // move
  ClipboardWriteMode mode = ClipboardWriteMode::complete;  // choose
  bool keepOpen = false;                                   // choose
  int index = 0;                                           // chooseDirectly
  bool reverse = false;                                    // cycleFilter

  static TabrelKeyboardCommand makeMove(TabrelSelectionMove move, bool extending);
  static TabrelKeyboardCommand makeChoose(ClipboardWriteMode mode, bool keepOpen);
  static TabrelKeyboardCommand makeChooseDirectly(int index);
  static TabrelKeyboardCommand makeCycleFilter(bool reverse);
  static TabrelKeyboardCommand make(Kind kind);
};

// Turns one key press in the panel into at most one command. Its table
// speaks Qt's keys and modifiers: Ctrl is what the stored ⌘ means in the
// program's windows. Pure; may be called on any thread.
class PELLARY_UI_EXPORT TabrelKeyboardMap {
 public:
  TabrelKeyboardMap() = delete;

  // The press as the map reads it: keypad Enter is Return, Backtab is
  // Shift+Tab, and only Shift, Ctrl, Alt and Meta are modifiers (Caps Lock,
  // Num Lock and the keypad flag never are). Digits count by their place on
  // the digit row, so Shift+3 is still 3 whatever the layout prints there;
  // letters by their meaning in the layout. Nothing for a keypad digit or a
  // digit elsewhere, which choose no entry.
  static std::optional<QKeyCombination> keyPress(const QKeyEvent& event);

  // Nothing when the key has no meaning in the panel.
  static std::optional<TabrelKeyboardCommand> command(QKeyCombination press);
  // A stored shortcut, turned into a press first.
  static std::optional<TabrelKeyboardCommand> command(const TabrelKeyInput& input);
};

}  // namespace pellary::ui
