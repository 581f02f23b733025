#include "core/automation/desktop_keys.h"

#include <algorithm>
#include <string>

#include "core/foundation/ascii.h"

namespace pellary {
namespace {

struct StoredKey {
  std::uint32_t keyCode;
  std::uint32_t keysym;
};

// The virtual key codes of the stored model (drawn up for the US layout)
// and the X keysym each stands for. Each code and each keysym stands in one
// row only, so the two lookups are each other's inverse.
constexpr std::array storedKeys{
    StoredKey{0, 0x0061},    // a
    StoredKey{1, 0x0073},    // s
    StoredKey{2, 0x0064},    // d
    StoredKey{3, 0x0066},    // f
    StoredKey{4, 0x0068},    // h
    StoredKey{5, 0x0067},    // g
    StoredKey{6, 0x007a},    // z
    StoredKey{7, 0x0078},    // x
    StoredKey{8, 0x0063},    // c
    StoredKey{9, 0x0076},    // v
    StoredKey{11, 0x0062},   // b
    StoredKey{12, 0x0071},   // q
    StoredKey{13, 0x0077},   // w
    StoredKey{14, 0x0065},   // e
    StoredKey{15, 0x0072},   // r
    StoredKey{16, 0x0079},   // y
    StoredKey{17, 0x0074},   // t
    StoredKey{18, 0x0031},   // 1
    StoredKey{19, 0x0032},   // 2
    StoredKey{20, 0x0033},   // 3
    StoredKey{21, 0x0034},   // 4
    StoredKey{22, 0x0036},   // 6
    StoredKey{23, 0x0035},   // 5
    StoredKey{25, 0x0039},   // 9
    StoredKey{26, 0x0037},   // 7
    StoredKey{28, 0x0038},   // 8
    StoredKey{29, 0x0030},   // 0
    StoredKey{31, 0x006f},   // o
    StoredKey{32, 0x0075},   // u
    StoredKey{34, 0x0069},   // i
    StoredKey{35, 0x0070},   // p
    StoredKey{37, 0x006c},   // l
    StoredKey{38, 0x006a},   // j
    StoredKey{40, 0x006b},   // k
    StoredKey{45, 0x006e},   // n
    StoredKey{46, 0x006d},   // m
    StoredKey{24, 0x003d},   // equal
    StoredKey{27, 0x002d},   // minus
    StoredKey{30, 0x005d},   // bracketright
    StoredKey{33, 0x005b},   // bracketleft
    StoredKey{39, 0x0027},   // apostrophe
    StoredKey{41, 0x003b},   // semicolon
    StoredKey{42, 0x005c},   // backslash
    StoredKey{43, 0x002c},   // comma
    StoredKey{44, 0x002f},   // slash
    StoredKey{47, 0x002e},   // period
    StoredKey{50, 0x0060},   // grave
    StoredKey{36, 0xff0d},   // Return
    StoredKey{48, 0xff09},   // Tab
    StoredKey{49, 0x0020},   // space
    StoredKey{51, 0xff08},   // BackSpace
    StoredKey{53, 0xff1b},   // Escape
    StoredKey{114, 0xff63},  // Insert
    StoredKey{115, 0xff50},  // Home
    StoredKey{116, 0xff55},  // Prior
    StoredKey{117, 0xffff},  // Delete
    StoredKey{119, 0xff57},  // End
    StoredKey{121, 0xff56},  // Next
    StoredKey{123, 0xff51},  // Left
    StoredKey{124, 0xff53},  // Right
    StoredKey{125, 0xff54},  // Down
    StoredKey{126, 0xff52},  // Up
    StoredKey{122, 0xffbe},  // F1
    StoredKey{120, 0xffbf},  // F2
    StoredKey{99, 0xffc0},   // F3
    StoredKey{118, 0xffc1},  // F4
    StoredKey{96, 0xffc2},   // F5
    StoredKey{97, 0xffc3},   // F6
    StoredKey{98, 0xffc4},   // F7
    StoredKey{100, 0xffc5},  // F8
    StoredKey{101, 0xffc6},  // F9
    StoredKey{109, 0xffc7},  // F10
    StoredKey{103, 0xffc8},  // F11
    StoredKey{111, 0xffc9},  // F12
    StoredKey{105, 0xffca},  // F13
    StoredKey{107, 0xffcb},  // F14
    StoredKey{113, 0xffcc},  // F15
    StoredKey{106, 0xffcd},  // F16
    StoredKey{64, 0xffce},   // F17
    StoredKey{79, 0xffcf},   // F18
    StoredKey{80, 0xffd0},   // F19
    StoredKey{90, 0xffd1},   // F20
    StoredKey{65, 0xffae},   // KP_Decimal
    StoredKey{67, 0xffaa},   // KP_Multiply
    StoredKey{69, 0xffab},   // KP_Add
    StoredKey{75, 0xffaf},   // KP_Divide
    StoredKey{76, 0xff8d},   // KP_Enter
    StoredKey{78, 0xffad},   // KP_Subtract
    StoredKey{81, 0xffbd},   // KP_Equal
    StoredKey{82, 0xffb0},   // KP_0
    StoredKey{83, 0xffb1},   // KP_1
    StoredKey{84, 0xffb2},   // KP_2
    StoredKey{85, 0xffb3},   // KP_3
    StoredKey{86, 0xffb4},   // KP_4
    StoredKey{87, 0xffb5},   // KP_5
    StoredKey{88, 0xffb6},   // KP_6
    StoredKey{89, 0xffb7},   // KP_7
    StoredKey{91, 0xffb8},   // KP_8
    StoredKey{92, 0xffb9},   // KP_9
};

struct NamedKeysym {
  std::string_view name;  // lower case, without underscores, or a glyph
  std::uint32_t keysym;
};

// Names of keys that are no single character. X's own names, the aliases
// people type, and the glyphs of the settings document.
constexpr NamedKeysym namedKeysyms[] = {
    {"space", 0x0020},
    {"equal", 0x003d},
    {"minus", 0x002d},
    {"bracketright", 0x005d},
    {"bracketleft", 0x005b},
    {"apostrophe", 0x0027},
    {"quote", 0x0027},
    {"semicolon", 0x003b},
    {"backslash", 0x005c},
    {"comma", 0x002c},
    {"slash", 0x002f},
    {"period", 0x002e},
    {"grave", 0x0060},
    {"less", 0x003c},  // the key beside the left Shift of ISO keyboards
    {"greater", 0x003e},
    {"return", 0xff0d},
    {"enter", 0xff0d},
    {"\u23CE", 0xff0d},  // ⏎
    {"\u21A9", 0xff0d},  // ↩
    {"tab", 0xff09},
    {"\u21E5", 0xff09},  // ⇥
    {"escape", 0xff1b},
    {"esc", 0xff1b},
    {"\u238B", 0xff1b},  // ⎋
    {"backspace", 0xff08},
    {"\u232B", 0xff08},  // ⌫
    {"delete", 0xffff},
    {"del", 0xffff},
    {"\u2326", 0xffff},  // ⌦
    {"insert", 0xff63},
    {"ins", 0xff63},
    {"help", 0xff63},  // the key in Insert's place on the keyboards the key codes were drawn up for
    {"home", 0xff50},
    {"end", 0xff57},
    {"pageup", 0xff55},
    {"pgup", 0xff55},
    {"prior", 0xff55},
    {"pagedown", 0xff56},
    {"pgdn", 0xff56},
    {"pgdown", 0xff56},
    {"next", 0xff56},
    {"left", 0xff51},
    {"\u2190", 0xff51},  // ←
    {"up", 0xff52},
    {"\u2191", 0xff52},  // ↑
    {"right", 0xff53},
    {"\u2192", 0xff53},  // →
    {"down", 0xff54},
    {"\u2193", 0xff54},  // ↓
    {"print", 0xff61},
    {"printscreen", 0xff61},
    {"sysreq", 0xff15},
    {"pause", 0xff13},
    {"break", 0xff6b},
    {"scrolllock", 0xff14},
    {"menu", 0xff67},
    {"kpdecimal", 0xffae},
    {"kpseparator", 0xffac},
    {"kpmultiply", 0xffaa},
    {"kpadd", 0xffab},
    {"kpplus", 0xffab},
    {"kpdivide", 0xffaf},
    {"kpenter", 0xff8d},
    {"kpsubtract", 0xffad},
    {"kpminus", 0xffad},
    {"kpequal", 0xffbd},
    {"kphome", 0xff95},
    {"kpleft", 0xff96},
    {"kpup", 0xff97},
    {"kpright", 0xff98},
    {"kpdown", 0xff99},
    {"kpprior", 0xff9a},
    {"kppageup", 0xff9a},
    {"kpnext", 0xff9b},
    {"kppagedown", 0xff9b},
    {"kpend", 0xff9c},
    {"kpbegin", 0xff9d},
    {"kpinsert", 0xff9e},
    {"kpdelete", 0xff9f},
    {"xf86monbrightnessup", 0x1008ff02},
    {"xf86monbrightnessdown", 0x1008ff03},
    {"xf86audiolowervolume", 0x1008ff11},
    {"xf86audiomute", 0x1008ff12},
    {"xf86audioraisevolume", 0x1008ff13},
    {"xf86audioplay", 0x1008ff14},
    {"xf86audiostop", 0x1008ff15},
    {"xf86audioprev", 0x1008ff16},
    {"xf86audionext", 0x1008ff17},
    {"xf86homepage", 0x1008ff18},
    {"xf86mail", 0x1008ff19},
    {"xf86search", 0x1008ff1b},
    {"xf86audiorecord", 0x1008ff1c},
    {"xf86calculator", 0x1008ff1d},
    {"xf86back", 0x1008ff26},
    {"xf86forward", 0x1008ff27},
    {"xf86refresh", 0x1008ff29},
    {"xf86poweroff", 0x1008ff2a},
    {"xf86wakeup", 0x1008ff2b},
    {"xf86eject", 0x1008ff2c},
    {"xf86sleep", 0x1008ff2f},
    {"xf86favorites", 0x1008ff30},
    {"xf86audiopause", 0x1008ff31},
    {"xf86audiomedia", 0x1008ff32},
    {"xf86mycomputer", 0x1008ff33},
    {"xf86explorer", 0x1008ff5d},
    {"xf86tools", 0x1008ff81},
};

constexpr std::uint32_t keysymF1 = 0xffbe;
constexpr int lastFunctionKey = 35;
constexpr std::uint32_t keysymKP0 = 0xffb0;
// Characters beyond Latin-1 have keysyms of their code point above this.
constexpr std::uint32_t unicodeKeysymBase = 0x0100'0000;
constexpr std::uint32_t largestKeysym = 0x1fff'ffff;

// The one code point of a UTF-8 text that holds exactly one.
std::optional<char32_t> onlyCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  char32_t point = 0;
  if (lead < 0x80) {
    length = 1;
    point = lead;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2;
    point = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
    point = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4;
    point = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    point = (point << 6) | (next & 0x3f);
  }
  return point;
}

std::optional<std::uint32_t> functionKeysym(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'f') return std::nullopt;
  int number = 0;
  for (char digit : name.substr(1)) {
    if (!isAsciiDigit(static_cast<unsigned char>(digit))) return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  if (number < 1 || number > lastFunctionKey || name[1] == '0') return std::nullopt;
  return keysymF1 + static_cast<std::uint32_t>(number - 1);
}

std::optional<std::uint32_t> keypadDigitKeysym(std::string_view name) {
  if (name.size() != 3 || !name.starts_with("kp") || !isAsciiDigit(static_cast<unsigned char>(name[2]))) {
    return std::nullopt;
  }
  return keysymKP0 + static_cast<std::uint32_t>(name[2] - '0');
}

std::optional<std::uint32_t> characterKeysym(std::string_view name) {
  const std::optional<char32_t> point = onlyCodePoint(name);
  if (!point || *point < 0x20 || *point == 0x7f || (*point >= 0x80 && *point < 0xa0)) return std::nullopt;
  if (*point < 0x80) return asciiLower(static_cast<char>(*point));
  if (*point <= 0xff) return static_cast<std::uint32_t>(*point);
  if (*point > 0x10ffff) return std::nullopt;
  return unicodeKeysymBase + static_cast<std::uint32_t>(*point);
}

}  // namespace

std::optional<std::uint32_t> keysymForStoredKeyCode(std::uint32_t keyCode) {
  if ((keyCode & ownKeyCodeBit) != 0) {
    const std::uint32_t keysym = keyCode & ~ownKeyCodeBit;
    if (keysym == 0 || keysym > largestKeysym) return std::nullopt;
    return keysym;
  }
  for (const StoredKey& key : storedKeys) {
    if (key.keyCode == keyCode) return key.keysym;
  }
  return std::nullopt;
}

std::uint32_t storedKeyCodeForKeysym(std::uint32_t keysym) {
  for (const StoredKey& key : storedKeys) {
    if (key.keysym == keysym) return key.keyCode;
  }
  return ownKeyCodeBit | keysym;
}

std::optional<DesktopHotkey> toDesktopHotkey(const HotkeyCombination& combination) {
  const std::optional<std::uint32_t> keysym = keysymForStoredKeyCode(combination.keyCode);
  if (!keysym) return std::nullopt;
  DesktopHotkey hotkey{*keysym, {}};
  std::uint32_t left = combination.modifiers;
  for (const StoredModifierMeaning& meaning : storedModifierMeanings) {
    if ((left & meaning.stored) == 0) continue;
    hotkey.modifiers.insert(meaning.globalHotkey);
    left &= ~meaning.stored;
  }
  if (left != 0) return std::nullopt;
  return hotkey;
}

HotkeyCombination toStoredHotkey(const DesktopHotkey& hotkey) {
  HotkeyCombination combination{storedKeyCodeForKeysym(hotkey.keysym), 0};
  for (const StoredModifierMeaning& meaning : storedModifierMeanings) {
    if (hotkey.modifiers.contains(meaning.globalHotkey)) combination.modifiers |= meaning.stored;
  }
  return combination;
}

std::optional<std::uint32_t> keysymNamed(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c != '_') folded += asciiLower(c);
  }
  // The glyphs first: each is one character, but not the key it draws.
  for (const NamedKeysym& named : namedKeysyms) {
    if (named.name == folded) return named.keysym;
  }
  if (auto keysym = characterKeysym(name)) return keysym;
  if (auto keysym = functionKeysym(folded)) return keysym;
  return keypadDigitKeysym(folded);
}

}  // namespace pellary
