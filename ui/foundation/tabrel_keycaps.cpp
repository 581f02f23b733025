/*
 * Splits a stored shortcut into keycap texts and supplies the measures and font for each keycap
 * size. keycapTexts cuts the text at white space with pieces, then takes the leading modifier
 * glyphs off each piece. Both steps move by the grapheme clusters that characters finds, so no
 * cluster is cut in two. The views passed between these helpers point into the caller's text; only
 * the returned strings own their characters.
 */
#include "ui/foundation/tabrel_keycaps.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "ui/foundation/tabrel_typography.h"

namespace pellary::ui {
namespace {

constexpr char16_t ellipsis = u'\u2026';
constexpr char16_t enDash = u'\u2013';

// Characters (grapheme clusters) of a text, in order.
QList<QStringView> characters(QStringView text) {
  QList<QStringView> out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), static_cast<int>(text.size()));
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    out.append(text.mid(start, end - start));
    start = end;
  }
  return out;
}

// The text must not be empty, which isWhiteSpace checks first. A code point beyond U+FFFF takes
// two UTF-16 units, so both are joined before it is classified.
char32_t firstCodePoint(QStringView character) {
  if (character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate()) {
    return QChar::surrogateToUcs4(character[0], character[1]);
  }
  return character.front().unicode();
}

// White space as Unicode defines it; QChar's separator test covers the same set.
bool isWhiteSpace(QStringView character) {
  return !character.isEmpty() && QChar::isSpace(firstCodePoint(character));
}

// The pieces of a text between runs of white space.
QList<QStringView> pieces(QStringView text) {
  QList<QStringView> out;
  // -1 means that no piece is open. "⌘ ⇧ K" opens pieces at 0, 2 and 4; the spaces close the first
  // two, and the line after the loop closes the last.
  qsizetype start = -1;
  qsizetype position = 0;
  for (QStringView character : characters(text)) {
    if (isWhiteSpace(character)) {
      if (start >= 0) out.append(text.mid(start, position - start));
      start = -1;
    } else if (start < 0) {
      start = position;
    }
    position += character.size();
  }
  if (start >= 0) out.append(text.mid(start));
  return out;
}

}  // namespace

bool isKeycapModifierGlyph(QStringView text) {
  return text.size() == 1 && std::find(keycapModifierGlyphs.begin(), keycapModifierGlyphs.end(),
                                       text.front().unicode()) != keycapModifierGlyphs.end();
}

QStringList keycapTexts(QStringView shortcut) {
  const QList<QStringView> parts = pieces(shortcut);
  if (parts.isEmpty()) return {shortcut.toString()};

  QStringList keycaps;
  for (QStringView piece : parts) {
    // A range such as "⌘1…⌘9" stays one keycap.
    if (piece.contains(QChar(ellipsis)) || piece.contains(QChar(enDash))) {
      keycaps.append(piece.toString());
      continue;
    }
    qsizetype offset = 0;
    for (QStringView character : characters(piece)) {
      // Only leading modifiers are split off: "⇧⌥Space" gives "⇧", "⌥" and "Space", while "K⌘"
      // stays one keycap.
      if (!isKeycapModifierGlyph(character)) break;
      keycaps.append(character.toString());
      offset += character.size();
    }
    // A piece made only of modifiers leaves no rest, and this test keeps an empty keycap from
    // being added.
    if (offset < piece.size()) keycaps.append(piece.mid(offset).toString());
  }
  return keycaps;
}

TabrelKeycapMetrics keycapMetrics(TabrelKeycapSize size) {
  switch (size) {
    case TabrelKeycapSize::small:
      return {.fontSize = 9.5, .cornerRadius = 5, .horizontalPadding = 6, .minimumSize = 19, .rowSpacing = 3};
    case TabrelKeycapSize::regular:
      return {.fontSize = 11, .cornerRadius = 6, .horizontalPadding = 8, .minimumSize = 24, .rowSpacing = 3};
    case TabrelKeycapSize::large:
      return {.fontSize = 17, .cornerRadius = 14, .horizontalPadding = 16, .minimumSize = 48, .rowSpacing = 8};
  }
  // Reached only for a value outside the enumeration; it repeats the regular measures and should
  // change with them.
  return {.fontSize = 11, .cornerRadius = 6, .horizontalPadding = 8, .minimumSize = 24, .rowSpacing = 3};
}

const QFont& keycapFont(TabrelKeycapSize size) {
  // The first call builds all three fonts, whichever size it asks for. They are static, so the
  // returned reference stays valid after the call.
  static const QFont small = systemFont(keycapMetrics(TabrelKeycapSize::small).fontSize, QFont::DemiBold);
  static const QFont regular = systemFont(keycapMetrics(TabrelKeycapSize::regular).fontSize, QFont::DemiBold);
  static const QFont large = systemFont(keycapMetrics(TabrelKeycapSize::large).fontSize, QFont::DemiBold);
  switch (size) {
    case TabrelKeycapSize::small:
      return small;
    case TabrelKeycapSize::large:
      return large;
    case TabrelKeycapSize::regular:
      break;
  }
  return regular;
}

}  // namespace pellary::ui
