#pragma once

#include <QString>
#include <optional>

#include "core/clip/clip.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// What stands for the text of a masked entry that is not revealed; never
// translated.
inline constexpr char16_t maskingMark[] = u"••••••••••";

// The last `count` characters (grapheme clusters) of the text, the whole
// text when it is not longer.
PELLARY_UI_EXPORT QString lastCharacters(const QString& text, int count);

// The one-line title of an entry as lists show it: its display text, or
// "Binary content" when that is empty; a masked entry that is not revealed
// shows the masking mark and the last four characters of it.
PELLARY_UI_EXPORT QString entryPreviewText(const Clip& clip, bool isRevealed);
// The same from a display text already at hand; `displayText` nothing means
// it is still being converted: the title is then empty, or the masking mark
// alone for a hidden masked entry, never the raw markup.
PELLARY_UI_EXPORT QString entryPreviewText(const Clip& clip, const std::optional<QString>& displayText,
                                           bool isRevealed);

// What an entry row shows and tells a screen reader.
struct PELLARY_UI_EXPORT TabrelEntryAccessibilityContent {
  QString preview;  // the title (entryPreviewText)
  QString label;    // "Entry 3 of 12: <title>"
  QString value;    // source, type, age, expiry and the entry's states
  QString hint;

  // `position` counts from 1 in the visible list of `total` entries; `age`
  // and `expiry` (nothing: does not expire) come formatted.
  TabrelEntryAccessibilityContent(const Clip& clip, bool isRevealed, bool isSelected, int position, int total,
                                  const QString& age, const std::optional<QString>& expiry);
  // The same with the title already made.
  TabrelEntryAccessibilityContent(const Clip& clip, QString preview, bool isRevealed, bool isSelected, int position,
                                  int total, const QString& age, const std::optional<QString>& expiry);

  bool operator==(const TabrelEntryAccessibilityContent&) const = default;
};

// The spoken summary of a result list.
struct PELLARY_UI_EXPORT TabrelSearchAccessibilitySummary {
  // "Search results: 12 entries in 3.4 milliseconds" ("1 entry" for one);
  // the duration comes formatted.
  static QString localized(int resultCount, const QString& durationMilliseconds);
};

}  // namespace pellary::ui
