/*
 * Words what an entry row shows and what a screen reader says about it. An entry's display text
 * becomes a preview, masked if the clip is masked and not revealed, and that preview is then built
 * into the spoken label. Both the preview and the accessibility content come in two forms: the
 * shorter one derives the text itself and hands over to the one that takes it ready made, so the
 * rules live in one place.
 */
#include "ui/search/tabrel_entry_texts.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextBoundaryFinder>

#include "ui/foundation/display_format.h"
#include "ui/search/clip_display_text.h"
#include "ui/search/tabrel_clip_kind_title.h"

namespace pellary::ui {
namespace {

QString tr(const char* text) {
  return QCoreApplication::translate("TabrelEntryTexts", text);
}

QString masked(const QString& text) {
  return QString::fromUtf16(maskingMark) + lastCharacters(text, 4);
}

}  // namespace

// Steps back from the end one grapheme at a time, so a letter with combining marks or a joined
// emoji is never split. For four characters of abcdef the boundaries are 5, 4, 3 and 2, which
// leaves cdef; for abcd the fourth step reaches 0 and the whole text is returned.
QString lastCharacters(const QString& text, int count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  finder.toEnd();
  for (int i = 0; i < count; ++i) {
    if (finder.toPreviousBoundary() <= 0) return text;
  }
  return text.mid(finder.position());
}

QString entryPreviewText(const Clip& clip, bool isRevealed) {
  return entryPreviewText(clip, clipDisplayText(clip, ClipDisplayTextExtent::title), isRevealed);
}

QString entryPreviewText(const Clip& clip, const std::optional<QString>& displayText, bool isRevealed) {
  const bool hidden = clip.isMasked && !isRevealed;
  if (!displayText) return hidden ? QString::fromUtf16(maskingMark) : QString();
  // Empty text and missing text differ: empty gets the fallback wording, which is chosen before
  // masking and so is masked like other text.
  const QString text = displayText->isEmpty() ? tr("Binary content") : *displayText;
  return hidden ? masked(text) : text;
}

TabrelEntryAccessibilityContent::TabrelEntryAccessibilityContent(const Clip& clip, bool isRevealed, bool isSelected,
                                                                 int position, int total, const QString& age,
                                                                 const std::optional<QString>& expiry)
    : TabrelEntryAccessibilityContent(clip, entryPreviewText(clip, isRevealed), isRevealed, isSelected, position, total,
                                      age, expiry) {}

TabrelEntryAccessibilityContent::TabrelEntryAccessibilityContent(const Clip& clip, QString preview, bool isRevealed,
                                                                 bool isSelected, int position, int total,
                                                                 const QString& age,
                                                                 const std::optional<QString>& expiry)
    : preview(std::move(preview)) {
  const QString source = clip.sourceAppName ? QString::fromStdString(*clip.sourceAppName) : tr("Unknown app");
  // The member is named explicitly because the parameter of the same name has been moved from. One
  // call fills all three placeholders in a single pass, so a %1 inside the title stays as it is.
  label = tr("Entry %1 of %2: %3").arg(format::integer(position), format::integer(total), this->preview);
  QStringList parts;
  parts << tr("Source: %1").arg(source);
  parts << tr("Type: %1").arg(TabrelClipKindTitle::localized(clip.kind));
  parts << tr("Age: %1").arg(age);
  parts << (expiry ? tr("Expires %1").arg(*expiry) : tr("Does not expire"));
  if (isSelected) parts << tr("Selected");
  if (clip.isPinned) parts << tr("Pinned entry");
  // The clip stays marked as masked after a reveal, so the reveal flag decides the wording.
  // Unmasked entries get no such part.
  if (clip.isMasked) parts << (isRevealed ? tr("Masked content is revealed") : tr("Masked content is hidden"));
  value = parts.join(QStringLiteral(", "));
  hint = tr("Selects this entry and updates the preview");
}

// A count of 0 takes the plural sentence.
QString TabrelSearchAccessibilitySummary::localized(int resultCount, const QString& durationMilliseconds) {
  // As the summary beside it is drawn: one entry, otherwise entries.
  const QString sentence = resultCount == 1 ? tr("Search results: %1 entry in %2 milliseconds")
                                            : tr("Search results: %1 entries in %2 milliseconds");
  return sentence.arg(format::integer(resultCount), durationMilliseconds);
}

}  // namespace pellary::ui
