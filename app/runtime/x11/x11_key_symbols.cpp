/*
 * Translates between stored key codes and X keysyms by scanning a constant table of pairs. Both
 * lookups walk the same rows from the top, one comparing the key code and returning the keysym,
 * the other the reverse. The table is built at compile time and is never written, so calls need no
 * setup, order or locking. A value without a row gives an empty optional, not a substitute key.
 */
#include "app/runtime/x11/x11_key_symbols.h"

#include <X11/keysym.h>

#include <array>

namespace pellary::app {
namespace {

struct KeyCodeSymbol {
  // Both fields have the same type, so the compiler does not notice a swapped pair. The number
  // spaces overlap: 97 as a key code is XK_F6, while 97 as a keysym is XK_a, whose key code is 0.
  std::uint32_t keyCode;
  std::uint32_t keysym;
};

// Each key code and each keysym stands in one row only, so the two lookups
// are each other's inverse.
constexpr std::array keyCodeSymbols{
    // Letters and the digit row.
    KeyCodeSymbol{0, XK_a},
    KeyCodeSymbol{1, XK_s},
    KeyCodeSymbol{2, XK_d},
    KeyCodeSymbol{3, XK_f},
    KeyCodeSymbol{4, XK_h},
    KeyCodeSymbol{5, XK_g},
    KeyCodeSymbol{6, XK_z},
    KeyCodeSymbol{7, XK_x},
    KeyCodeSymbol{8, XK_c},
    KeyCodeSymbol{9, XK_v},
    KeyCodeSymbol{11, XK_b},
    KeyCodeSymbol{12, XK_q},
    KeyCodeSymbol{13, XK_w},
    KeyCodeSymbol{14, XK_e},
    KeyCodeSymbol{15, XK_r},
    KeyCodeSymbol{16, XK_y},
    KeyCodeSymbol{17, XK_t},
    KeyCodeSymbol{18, XK_1},
    KeyCodeSymbol{19, XK_2},
    KeyCodeSymbol{20, XK_3},
    KeyCodeSymbol{21, XK_4},
    KeyCodeSymbol{22, XK_6},
    KeyCodeSymbol{23, XK_5},
    KeyCodeSymbol{25, XK_9},
    KeyCodeSymbol{26, XK_7},
    KeyCodeSymbol{28, XK_8},
    KeyCodeSymbol{29, XK_0},
    KeyCodeSymbol{31, XK_o},
    KeyCodeSymbol{32, XK_u},
    KeyCodeSymbol{34, XK_i},
    KeyCodeSymbol{35, XK_p},
    KeyCodeSymbol{37, XK_l},
    KeyCodeSymbol{38, XK_j},
    KeyCodeSymbol{40, XK_k},
    KeyCodeSymbol{45, XK_n},
    KeyCodeSymbol{46, XK_m},
    // Punctuation.
    KeyCodeSymbol{24, XK_equal},
    KeyCodeSymbol{27, XK_minus},
    KeyCodeSymbol{30, XK_bracketright},
    KeyCodeSymbol{33, XK_bracketleft},
    KeyCodeSymbol{39, XK_apostrophe},
    KeyCodeSymbol{41, XK_semicolon},
    KeyCodeSymbol{42, XK_backslash},
    KeyCodeSymbol{43, XK_comma},
    KeyCodeSymbol{44, XK_slash},
    KeyCodeSymbol{47, XK_period},
    KeyCodeSymbol{50, XK_grave},
    // Editing and navigation.
    KeyCodeSymbol{36, XK_Return},
    KeyCodeSymbol{48, XK_Tab},
    KeyCodeSymbol{49, XK_space},
    KeyCodeSymbol{51, XK_BackSpace},
    KeyCodeSymbol{53, XK_Escape},
    KeyCodeSymbol{114, XK_Insert},
    KeyCodeSymbol{115, XK_Home},
    KeyCodeSymbol{116, XK_Prior},
    KeyCodeSymbol{117, XK_Delete},
    KeyCodeSymbol{119, XK_End},
    KeyCodeSymbol{121, XK_Next},
    KeyCodeSymbol{123, XK_Left},
    KeyCodeSymbol{124, XK_Right},
    KeyCodeSymbol{125, XK_Down},
    KeyCodeSymbol{126, XK_Up},
    // Function keys.
    KeyCodeSymbol{122, XK_F1},
    KeyCodeSymbol{120, XK_F2},
    KeyCodeSymbol{99, XK_F3},
    KeyCodeSymbol{118, XK_F4},
    KeyCodeSymbol{96, XK_F5},
    KeyCodeSymbol{97, XK_F6},
    KeyCodeSymbol{98, XK_F7},
    KeyCodeSymbol{100, XK_F8},
    KeyCodeSymbol{101, XK_F9},
    KeyCodeSymbol{109, XK_F10},
    KeyCodeSymbol{103, XK_F11},
    KeyCodeSymbol{111, XK_F12},
    KeyCodeSymbol{105, XK_F13},
    KeyCodeSymbol{107, XK_F14},
    KeyCodeSymbol{113, XK_F15},
    KeyCodeSymbol{106, XK_F16},
    KeyCodeSymbol{64, XK_F17},
    KeyCodeSymbol{79, XK_F18},
    KeyCodeSymbol{80, XK_F19},
    KeyCodeSymbol{90, XK_F20},
    // The keypad.
    KeyCodeSymbol{65, XK_KP_Decimal},
    KeyCodeSymbol{67, XK_KP_Multiply},
    KeyCodeSymbol{69, XK_KP_Add},
    KeyCodeSymbol{75, XK_KP_Divide},
    KeyCodeSymbol{76, XK_KP_Enter},
    KeyCodeSymbol{78, XK_KP_Subtract},
    KeyCodeSymbol{81, XK_KP_Equal},
    KeyCodeSymbol{82, XK_KP_0},
    KeyCodeSymbol{83, XK_KP_1},
    KeyCodeSymbol{84, XK_KP_2},
    KeyCodeSymbol{85, XK_KP_3},
    KeyCodeSymbol{86, XK_KP_4},
    KeyCodeSymbol{87, XK_KP_5},
    KeyCodeSymbol{88, XK_KP_6},
    KeyCodeSymbol{89, XK_KP_7},
    KeyCodeSymbol{91, XK_KP_8},
    KeyCodeSymbol{92, XK_KP_9},
};

}  // namespace

std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode) {
  // The codes follow no order that could be computed or searched by halves: 22 is XK_6 and 23 is
  // XK_5. Hence the plain scan.
  for (const KeyCodeSymbol& entry : keyCodeSymbols) {
    if (entry.keyCode == keyCode) return entry.keysym;
  }
  // Gaps in the table end here, such as key code 10.
  return std::nullopt;
}

// Test the optional itself, not the number in it: XK_a gives key code 0, which is a real answer.
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym) {
  for (const KeyCodeSymbol& entry : keyCodeSymbols) {
    // The match is exact, and the rows hold unshifted keysyms. XK_a is found but XK_A is not, and
    // XK_KP_1 gives 83 while XK_KP_End gives nothing, so a caller must pass the unshifted or
    // numeric form.
    if (entry.keysym == keysym) return entry.keyCode;
  }
  return std::nullopt;
}

}  // namespace pellary::app
