/*
 * Turns the glyphs of a stored shortcut into key names a person can read. joinedKeyNames and
 * keyDisplayTexts split the shortcut with keycapTexts and pass each keycap to keyDisplayText,
 * which walks it one grapheme cluster at a time and asks glyphName for a replacement. The "+"
 * signs come from two places: keyDisplayText puts them inside a keycap, joinedKeyNames between
 * keycaps.
 */
#include "ui/foundation/key_names.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <optional>

#include "ui/foundation/qt_text.h"
#include "ui/foundation/tabrel_keycaps.h"

namespace pellary::ui {
namespace {

std::optional<QString> glyphName(QStringView character, KeyNameContext context) {
  if (character.size() != 1) return std::nullopt;
  const char16_t c = character.front().unicode();
  auto it =
      std::find_if(keyGlyphNames.begin(), keyGlyphNames.end(), [c](const KeyGlyphName& g) { return g.glyph == c; });
  if (it == keyGlyphNames.end()) return std::nullopt;
  const std::string_view name = context == KeyNameContext::globalHotkey ? it->globalHotkeyName : it->windowName;
  return fromStd(name);
}

// Characters that already separate keys, so no "+" goes next to them.
bool isSeparator(QStringView character) {
  if (character.size() != 1) return false;
  const QChar c = character.front();
  return c.isSpace() || c == u'+' || c == u'\u2026' || c == u'\u2013';
}

}  // namespace

QString keyDisplayText(QStringView keycapText, KeyNameContext context) {
  QString out;
  bool afterName = false;     // the last thing written was a key name
  bool afterKeyText = false;  // the last thing written was a key character, not a separator
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, keycapText.data(), static_cast<int>(keycapText.size()));
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const QStringView character = keycapText.mid(start, finder.position() - start);
    start = finder.position();
    if (auto name = glyphName(character, context)) {
      if (afterName || afterKeyText) out += u'+';
      out += *name;
      afterName = true;
      afterKeyText = false;
    } else {
      const bool separator = isSeparator(character);
      // In "⌘1…⌘9" the "1" follows a name and gets its "+"; the "…" is written bare and clears
      // both flags, so the second name starts without one.
      if (afterName && !separator) out += u'+';
      out += character;
      afterName = false;
      afterKeyText = !separator;
    }
  }
  return out;
}

QStringList keyDisplayTexts(QStringView shortcut, KeyNameContext context) {
  QStringList out;
  for (const QString& keycap : keycapTexts(shortcut)) out.append(keyDisplayText(keycap, context));
  return out;
}

QString joinedKeyNames(QStringView shortcut, KeyNameContext context) {
  const QStringList keycaps = keycapTexts(shortcut);
  QString out;
  for (qsizetype i = 0; i < keycaps.size(); ++i) {
    // The test needs the stored keycap, not its display text, because a name such as "Shift" no
    // longer matches a modifier glyph. "⏎" is not a modifier, so a space follows it.
    if (i > 0) out += isKeycapModifierGlyph(keycaps[i - 1]) ? u'+' : u' ';
    out += keyDisplayText(keycaps[i], context);
  }
  return out;
}

}  // namespace pellary::ui
