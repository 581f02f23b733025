#pragma once

#include <cstdint>
#include <optional>

#include "core/clip/clipboard_interfaces.h"
#include "ui/foundation/export.h"
#include "ui/search/tabrel_search_types.h"

class QKeyEvent;

namespace pellary::ui {

// The held modifier keys of a panel key press, by the stored modifier they
// stand for (what each is inside the panel: storedModifierMeanings).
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

// The panel's own key codes (those of the ANSI layout the key table was
// drawn up for), and the held modifiers.
struct PELLARY_UI_EXPORT TabrelKeyInput {
  std::uint16_t keyCode = 0;
  TabrelKeyModifiers modifiers;

  // The press as the map reads it, or nothing for a key that has no row in
  // the map (Backspace among them). Digits count by their place on the digit
  // row, so Shift+3 is still 3; letters by their meaning in the layout. Caps
  // Lock, Num Lock and the keypad flag never become modifiers.
  static std::optional<TabrelKeyInput> fromQt(const QKeyEvent& event);
};

namespace tabrel_key_code {
inline constexpr std::uint16_t returnKey = 36;
inline constexpr std::uint16_t tab = 48;
inline constexpr std::uint16_t space = 49;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t forwardDelete = 117;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
inline constexpr std::uint16_t digits[9] = {18, 19, 20, 21, 23, 22, 26, 28, 25};  // 1 to 9
inline constexpr std::uint16_t p = 35;
inline constexpr std::uint16_t t = 17;
inline constexpr std::uint16_t r = 15;
inline constexpr std::uint16_t k = 40;
inline constexpr std::uint16_t i = 34;
inline constexpr std::uint16_t f = 3;
inline constexpr std::uint16_t e = 14;
inline constexpr std::uint16_t d = 2;
}  // namespace tabrel_key_code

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

// Turns one key press in the panel into at most one command. Pure; may be
// called on any thread.
class PELLARY_UI_EXPORT TabrelKeyboardMap {
 public:
  TabrelKeyboardMap() = delete;

  // Nothing when the key has no meaning in the panel.
  static std::optional<TabrelKeyboardCommand> command(const TabrelKeyInput& input);
};

}  // namespace pellary::ui
