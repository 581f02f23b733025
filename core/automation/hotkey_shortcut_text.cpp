#include "core/automation/hotkey_shortcut_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/foundation/ascii.h"

namespace pellary {
namespace {

struct NamedKey {
  std::string_view name;  // lower case
  std::uint32_t keyCode;
};

// The desktop-neutral key codes (those of HotkeyCombination) by name: the
// keys' own characters, X key names without underscores, and glyphs.
constexpr NamedKey namedKeys[] = {
    {"a", 0},           {"s", 1},
    {"d", 2},           {"f", 3},
    {"h", 4},           {"g", 5},
    {"z", 6},           {"x", 7},
    {"c", 8},           {"v", 9},
    {"b", 11},          {"q", 12},
    {"w", 13},          {"e", 14},
    {"r", 15},          {"y", 16},
    {"t", 17},          {"1", 18},
    {"2", 19},          {"3", 20},
    {"4", 21},          {"6", 22},
    {"5", 23},          {"9", 25},
    {"7", 26},          {"8", 28},
    {"0", 29},          {"o", 31},
    {"u", 32},          {"i", 34},
    {"p", 35},          {"l", 37},
    {"j", 38},          {"k", 40},
    {"n", 45},          {"m", 46},
    {"=", 24},          {"equal", 24},
    {"-", 27},          {"minus", 27},
    {"]", 30},          {"bracketright", 30},
    {"[", 33},          {"bracketleft", 33},
    {"'", 39},          {"apostrophe", 39},
    {"quote", 39},      {";", 41},
    {"semicolon", 41},  {"\\", 42},
    {"backslash", 42},  {",", 43},
    {"comma", 43},      {"/", 44},
    {"slash", 44},      {".", 47},
    {"period", 47},     {"`", 50},
    {"grave", 50},      {"space", kSpaceKeyCode},
    {"return", 36},     {"enter", 36},
    {"\u23CE", 36},     {"\u21A9", 36},  // ⏎ ↩
    {"tab", 48},        {"\u21E5", 48},  // ⇥
    {"escape", 53},     {"esc", 53},
    {"\u238B", 53},                      // ⎋
    {"backspace", 51},  {"\u232B", 51},  // ⌫
    {"delete", 117},    {"del", 117},
    {"\u2326", 117},  // ⌦
    {"insert", 114},    {"ins", 114},
    {"help", 114},      {"home", 115},
    {"end", 119},       {"pageup", 116},
    {"pgup", 116},      {"prior", 116},
    {"pagedown", 121},  {"pgdn", 121},
    {"pgdown", 121},    {"next", 121},
    {"left", 123},      {"\u2190", 123},
    {"right", 124},     {"\u2192", 124},  // ← →
    {"down", 125},      {"\u2193", 125},
    {"up", 126},        {"\u2191", 126},  // ↓ ↑
    {"f1", 122},        {"f2", 120},
    {"f3", 99},         {"f4", 118},
    {"f5", 96},         {"f6", 97},
    {"f7", 98},         {"f8", 100},
    {"f9", 101},        {"f10", 109},
    {"f11", 103},       {"f12", 111},
    {"f13", 105},       {"f14", 107},
    {"f15", 113},       {"f16", 106},
    {"f17", 64},        {"f18", 79},
    {"f19", 80},        {"f20", 90},
    {"kpdecimal", 65},  {"kpmultiply", 67},
    {"kpadd", 69},      {"kpplus", 69},
    {"kpdivide", 75},   {"kpenter", 76},
    {"kpsubtract", 78}, {"kpminus", 78},
    {"kpequal", 81},    {"kp0", 82},
    {"kp1", 83},        {"kp2", 84},
    {"kp3", 85},        {"kp4", 86},
    {"kp5", 87},        {"kp6", 88},
    {"kp7", 89},        {"kp8", 91},
    {"kp9", 92},
};

struct NamedModifier {
  std::string_view name;  // lower case, or a glyph
  std::uint32_t modifier;
};
constexpr std::array<NamedModifier, 14> modifierNames{{
    {"\u2318", hotkey_modifiers::command},  // ⌘
    {"super", hotkey_modifiers::command},
    {"meta", hotkey_modifiers::command},
    {"cmd", hotkey_modifiers::command},
    {"command", hotkey_modifiers::command},
    {"\u21E7", hotkey_modifiers::shift},  // ⇧
    {"shift", hotkey_modifiers::shift},
    {"\u2325", hotkey_modifiers::option},  // ⌥
    {"alt", hotkey_modifiers::option},
    {"option", hotkey_modifiers::option},
    {"\u2303", hotkey_modifiers::control},  // ⌃
    {"ctrl", hotkey_modifiers::control},
    {"control", hotkey_modifiers::control},
    {"ctl", hotkey_modifiers::control},
}};

// The glyphs and punctuation keys that stand alone as a token even without
// a separator.
constexpr std::array<std::string_view, 25> glyphTokens{
    "\u2318", "\u21E7", "\u2325", "\u2303", "\u23CE", "\u21A9", "\u21E5", "\u238B", "\u232B",
    "\u2326", "\u2190", "\u2192", "\u2193", "\u2191", "=",      "-",      "]",      "[",
    "'",      ";",      "\\",     ",",      "/",      ".",      "`",
};

bool isSeparator(char c) {
  return c == '+' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Words (ASCII letters and digits, lower-cased), glyphs and punctuation keys; nothing when the
// text holds anything else.
std::optional<std::vector<std::string>> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  auto endWord = [&] {
    if (!word.empty()) out.push_back(std::exchange(word, {}));
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (isSeparator(c)) {
      endWord();
      ++i;
      continue;
    }
    if (isAsciiLetter(static_cast<unsigned char>(c)) || isAsciiDigit(static_cast<unsigned char>(c))) {
      word += asciiLower(c);
      ++i;
      continue;
    }
    // X key names are written with underscores ("KP_Add", "Page_Up").
    if (c == '_' && !word.empty()) {
      ++i;
      continue;
    }
    const auto glyph = std::find_if(glyphTokens.begin(), glyphTokens.end(),
                                    [&](std::string_view g) { return text.substr(i, g.size()) == g; });
    if (glyph == glyphTokens.end()) return std::nullopt;
    endWord();
    out.emplace_back(*glyph);
    i += glyph->size();
  }
  endWord();
  return out;
}

std::optional<std::uint32_t> modifierNamed(std::string_view token) {
  for (const NamedModifier& m : modifierNames) {
    if (m.name == token) return m.modifier;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> keyNamed(std::string_view token) {
  for (const NamedKey& k : namedKeys) {
    if (k.name == token) return k.keyCode;
  }
  return std::nullopt;
}

}  // namespace

std::optional<HotkeyCombination> parseHotkeyShortcut(std::string_view text) {
  const std::optional<std::vector<std::string>> parts = tokens(text);
  if (!parts || parts->empty()) return std::nullopt;
  HotkeyCombination combination;
  for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
    const std::optional<std::uint32_t> modifier = modifierNamed((*parts)[i]);
    if (!modifier) return std::nullopt;
    combination.modifiers |= *modifier;
  }
  const std::optional<std::uint32_t> key = keyNamed(parts->back());
  if (!key) return std::nullopt;
  combination.keyCode = *key;
  if ((combination.modifiers & ~hotkey_modifiers::shift) == 0) return std::nullopt;
  return combination;
}

}  // namespace pellary
