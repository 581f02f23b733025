/*
 * Prepares clips for a menu: one part picks the newest entries, the other turns a clip into a
 * title, a tooltip and a symbol. The title depends first on masking, then on the kind, then on
 * whether the display text has arrived, and is shortened in the middle last. Lengths count
 * grapheme clusters, so a cut never splits a visible character.
 */
#include "ui/search/menu_bar_entries.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "ui/search/clip_display_text.h"
#include "ui/search/tabrel_clip_kind_title.h"
#include "ui/search/tabrel_entry_texts.h"

namespace pellary::ui {
namespace {

QString tr(const char* text) {
  return QCoreApplication::translate("MenuBarEntryPresentation", text);
}

QString symbolOf(ClipKind kind) {
  switch (kind) {
    case ClipKind::text:
      return QStringLiteral("text.alignleft");
    case ClipKind::richText:
      return QStringLiteral("textformat");
    case ClipKind::url:
      return QStringLiteral("link");
    case ClipKind::image:
      return QStringLiteral("photo");
    case ClipKind::file:
      return QStringLiteral("doc");
    case ClipKind::color:
      return QStringLiteral("paintpalette");
    case ClipKind::code:
      return QStringLiteral("chevron.left.forwardslash.chevron.right");
    case ClipKind::snippet:
      return QStringLiteral("text.quote");
  }
  return QStringLiteral("text.alignleft");
}

// The positions of the character boundaries of the text, both ends included.
std::vector<qsizetype> characterBoundaries(const QString& text) {
  // Entry i is where character i starts and the last entry is the text's end, so there is one more
  // boundary than characters. An "e" with a combining accent followed by "x" gives 0, 2, 3.
  std::vector<qsizetype> boundaries{0};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  while (finder.toNextBoundary() > 0) boundaries.push_back(finder.position());
  return boundaries;
}

// The first ⌊L/2⌋ characters, "…" and the last ⌊(L−1)/2⌋: L in all.
QString shortenedInTheMiddle(const QString& title, int maximumLength) {
  if (maximumLength < 5 || title.size() <= maximumLength) return title;  // UTF-16 length ≥ characters
  const std::vector<qsizetype> boundaries = characterBoundaries(title);
  const auto characters = static_cast<int>(boundaries.size()) - 1;
  if (characters <= maximumLength) return title;
  // For a limit of 10 and 25 characters, head is 5 and tail is 4; with the ellipsis that makes 10,
  // and the tail starts at boundary 21.
  const int head = maximumLength / 2;
  const int tail = (maximumLength - 1) / 2;
  const qsizetype tailStart = boundaries[static_cast<std::size_t>(characters - tail)];
  return title.left(boundaries[static_cast<std::size_t>(head)]) + QChar(0x2026) + title.mid(tailStart);
}

}  // namespace

std::vector<Clip> MenuBarRecentEntries::select(const std::vector<Clip>& clips, int limit) {
  // Clamped before the cast, as a negative limit would become a huge unsigned count.
  const std::size_t count = static_cast<std::size_t>(std::clamp(limit, 0, 200));
  // Sorting pointers means only the selected clips are copied.
  std::vector<const Clip*> order;
  order.reserve(clips.size());
  for (const Clip& clip : clips) order.push_back(&clip);
  const auto newerFirst = [](const Clip* a, const Clip* b) {
    if (a->createdAt != b->createdAt) return a->createdAt > b->createdAt;
    // Equal times fall back to the identifier, so the order does not depend on that of the input.
    return a->uuid.text() < b->uuid.text();
  };
  const std::size_t kept = std::min(count, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(), newerFirst);
  std::vector<Clip> selected;
  selected.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) selected.push_back(*order[i]);
  return selected;
}

// Converts on the calling thread, so the text passed on is always present, if perhaps empty.
MenuBarEntryPresentation::MenuBarEntryPresentation(const Clip& clip, int maximumTitleLength)
    : MenuBarEntryPresentation(clip, clipDisplayText(clip, ClipDisplayTextExtent::title), maximumTitleLength) {}

MenuBarEntryPresentation::MenuBarEntryPresentation(const Clip& clip, const std::optional<QString>& displayText,
                                                   int maximumTitleLength)
    : id(clip.uuid), systemImage(symbolOf(clip.kind)), isMasked(clip.isMasked) {
  const QString text = displayText.value_or(QString());
  // Tested before the kind, so a masked image is shown as masked too. A text that is empty or not
  // yet converted gives the general title.
  if (clip.isMasked) {
    title = text.isEmpty() ? tr("Masked entry") : QString::fromUtf16(maskingMark) + lastCharacters(text, 4);
    tooltip = tr("Masked entry");
  } else if (clip.kind == ClipKind::image) {
    title = QStringLiteral("[IMAGE]");
    tooltip = tr("Hover to preview image");
  } else if (!displayText) {
    // Still converting: nothing rather than markup.
  } else {
    const QString base = text.isEmpty() ? TabrelClipKindTitle::localized(clip.kind) : text;
    tooltip = base;
    // Runs of white space become single spaces for the one-line title, while the tooltip keeps its
    // line breaks: "a", a line feed and "b" read "a b".
    title = base.simplified();
  }
  // Applies to every branch: with a limit of 5 even "[IMAGE]" becomes "[I…E]".
  title = shortenedInTheMiddle(title, maximumTitleLength);
}

}  // namespace pellary::ui
