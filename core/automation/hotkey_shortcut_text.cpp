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

// The desktop-neutral key codes (those of HotkeyCombination) by name.
constexpr std::array<NamedKey, 36> letterAndDigitKeys{{
    {"a", 0},  {"s", 1},  {"d", 2},  {"f", 3},  {"h", 4},  {"g", 5},  {"z", 6},  {"x", 7},  {"c", 8},
    {"v", 9},  {"b", 11}, {"q", 12}, {"w", 13}, {"e", 14}, {"r", 15}, {"y", 16}, {"t", 17}, {"1", 18},
    {"2", 19}, {"3", 20}, {"4", 21}, {"6", 22}, {"5", 23}, {"9", 25}, {"7", 26}, {"8", 28}, {"0", 29},
    {"o", 31}, {"u", 32}, {"i", 34}, {"p", 35}, {"l", 37}, {"j", 38}, {"k", 40}, {"n", 45}, {"m", 46},
}};
constexpr std::uint32_t kReturnKeyCode = 36;
constexpr std::uint32_t kTabKeyCode = 48;
constexpr std::uint32_t kEscapeKeyCode = 53;

constexpr std::array<NamedKey, 9> namedKeys{{
    {"space", kSpaceKeyCode},
    {"return", kReturnKeyCode},
    {"enter", kReturnKeyCode},
    {"\u23CE", kReturnKeyCode},  // ⏎
    {"\u21A9", kReturnKeyCode},  // ↩
    {"tab", kTabKeyCode},
    {"\u21E5", kTabKeyCode},  // ⇥
    {"escape", kEscapeKeyCode},
    {"esc", kEscapeKeyCode},
}};
constexpr NamedKey escapeGlyph{"\u238B", kEscapeKeyCode};  // ⎋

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

// The glyphs that stand alone as a token even without a separator.
constexpr std::array<std::string_view, 8> glyphTokens{
    "\u2318", "\u21E7", "\u2325", "\u2303", "\u23CE", "\u21A9", "\u21E5", "\u238B",
};

bool isSeparator(char c) {
  return c == '+' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Words (ASCII letters and digits, lower-cased) and glyphs; nothing when the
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
  for (const NamedKey& k : letterAndDigitKeys) {
    if (k.name == token) return k.keyCode;
  }
  for (const NamedKey& k : namedKeys) {
    if (k.name == token) return k.keyCode;
  }
  if (token == escapeGlyph.name) return escapeGlyph.keyCode;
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
