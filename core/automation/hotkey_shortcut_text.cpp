#include "core/automation/hotkey_shortcut_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/automation/desktop_keys.h"
#include "core/foundation/ascii.h"

namespace pellary {
namespace {

struct ModifierWord {
  std::string_view name;  // lower case
  std::optional<DesktopModifier> desktop;
  std::uint32_t stored = 0;  // for the stored model's own words
};

// This desktop's names and the stored model's own words; the glyphs come
// from the table of stored modifiers.
constexpr std::array<ModifierWord, 10> modifierWords{{
    {"super", DesktopModifier::super},
    {"meta", DesktopModifier::super},
    {"shift", DesktopModifier::shift},
    {"alt", DesktopModifier::alt},
    {"ctrl", DesktopModifier::control},
    {"control", DesktopModifier::control},
    {"ctl", DesktopModifier::control},
    {"cmd", std::nullopt, hotkey_modifiers::command},
    {"command", std::nullopt, hotkey_modifiers::command},
    {"option", std::nullopt, hotkey_modifiers::option},
}};

bool isSeparator(char c) {
  return c == '+' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t codePointLength(unsigned char lead) {
  if ((lead & 0xe0) == 0xc0) return 2;
  if ((lead & 0xf0) == 0xe0) return 3;
  if ((lead & 0xf8) == 0xf0) return 4;
  return 0;
}

// Words (ASCII letters and digits, lower-cased) and single characters
// (glyphs, punctuation, letters of other scripts); nothing when the text
// is no UTF-8.
std::optional<std::vector<std::string>> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  auto endWord = [&] {
    if (!word.empty()) out.push_back(std::exchange(word, {}));
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (isSeparator(c)) {
      endWord();
      ++i;
      continue;
    }
    if (isAsciiLetter(byte) || isAsciiDigit(byte)) {
      word += asciiLower(c);
      ++i;
      continue;
    }
    // X key names are written with underscores ("KP_Add", "Page_Up").
    if (c == '_' && !word.empty()) {
      ++i;
      continue;
    }
    const std::size_t length = byte < 0x80 ? 1 : codePointLength(byte);
    if (length == 0 || i + length > text.size()) return std::nullopt;
    endWord();
    out.emplace_back(text.substr(i, length));
    i += length;
  }
  endWord();
  return out;
}

// The stored modifier a token stands for in a global hotkey.
std::optional<std::uint32_t> modifierNamed(std::string_view token) {
  if (const StoredModifierMeaning* meaning = storedModifierWithGlyph(token)) return meaning->stored;
  for (const ModifierWord& word : modifierWords) {
    if (word.name != token) continue;
    if (!word.desktop) return word.stored;
    for (const StoredModifierMeaning& meaning : storedModifierMeanings) {
      if (meaning.globalHotkey == *word.desktop) return meaning.stored;
    }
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
  // A modifier glyph is a character too, but never the key.
  if (modifierNamed(parts->back())) return std::nullopt;
  const std::optional<std::uint32_t> keysym = keysymNamed(parts->back());
  if (!keysym) return std::nullopt;
  combination.keyCode = storedKeyCodeForKeysym(*keysym);
  if ((combination.modifiers & ~hotkey_modifiers::shift) == 0) return std::nullopt;
  return combination;
}

}  // namespace pellary
