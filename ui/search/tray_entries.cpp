#include "ui/search/tray_entries.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "core/foundation/text.h"
#include "ui/search/clip_display_text.h"
#include "ui/search/clip_kind_symbols.h"
#include "ui/search/tabrel_clip_kind_title.h"
#include "ui/search/tabrel_entry_texts.h"

namespace pellary::ui {
namespace {

QString tr(const char* text) {
  return QCoreApplication::translate("TrayEntryPresentation", text);
}

// The first ⌊L/2⌋ characters, "…" and the last ⌊(L−1)/2⌋: L in all. Reads
// only the characters it keeps and one more, however long the title.
QString shortenedInTheMiddle(const QString& title, int maximumLength) {
  if (maximumLength < 5 || title.size() <= maximumLength) return title;  // UTF-16 length ≥ characters
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
  const int head = maximumLength / 2;
  const int tail = (maximumLength - 1) / 2;
  qsizetype headEnd = 0;
  for (int characters = 1; characters <= maximumLength; ++characters) {
    if (finder.toNextBoundary() < 0 || finder.position() >= title.size()) return title;  // L characters or fewer
    if (characters == head) headEnd = finder.position();
  }
  finder.toEnd();
  for (int i = 0; i < tail; ++i) finder.toPreviousBoundary();
  return title.left(headEnd) + QChar(0x2026) + title.mid(finder.position());
}

// A row shows one short line, and an entry can hold tens of megabytes: a long
// plain text is read as its start and its end, with "…" between them.
std::optional<QString> menuDisplayText(const Clip& clip) {
  const DisplayTextSource title = displayTextSource(clip, ClipDisplayTextExtent::title);
  if (title.markup != DisplayTextSource::Markup::none || !title.cut) return displayText(title);
  const std::string_view text = displayTextSource(clip, ClipDisplayTextExtent::whole).text;
  const QString more = QLatin1Char('\n') + QChar(0x2026);
  // A listed clip carries only the start of a long text: its end is not known here.
  if (clip.wholeText) return displayText({pellary::text::prefixBytes(text, displayTextPieceBytes)}) + more;
  if (text.size() <= 2 * displayTextPieceBytes) return displayText({text});
  const QString head = displayText({pellary::text::prefixBytes(text, displayTextPieceBytes)});
  const QString tail = displayText({utf8Tail(text, displayTextPieceBytes)});
  return head + more + QLatin1Char('\n') + tail;
}

}  // namespace

std::vector<Clip> TrayRecentEntries::select(const std::vector<Clip>& clips, int limit) {
  const std::size_t count = static_cast<std::size_t>(std::clamp(limit, 0, 200));
  std::vector<const Clip*> order;
  order.reserve(clips.size());
  for (const Clip& clip : clips) order.push_back(&clip);
  const auto newerFirst = [](const Clip* a, const Clip* b) {
    if (a->createdAt != b->createdAt) return a->createdAt > b->createdAt;
    return a->uuid.text() < b->uuid.text();
  };
  const std::size_t kept = std::min(count, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(), newerFirst);
  std::vector<Clip> selected;
  selected.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) selected.push_back(*order[i]);
  return selected;
}

TrayEntryPresentation::TrayEntryPresentation(const Clip& clip, int maximumTitleLength)
    : TrayEntryPresentation(clip, menuDisplayText(clip), maximumTitleLength) {}

TrayEntryPresentation::TrayEntryPresentation(const Clip& clip, const std::optional<QString>& displayText,
                                             int maximumTitleLength)
    : id(clip.uuid), systemImage(fromStd(clipKindSymbol(clip.kind).trayEntry)), isMasked(clip.isMasked) {
  const QString text = displayText.value_or(QString());
  if (clip.isMasked) {
    title = text.isEmpty() || clip.wholeText ? tr("Masked entry")
                                             : QString::fromUtf16(maskingMark) + lastCharacters(text, 4);
    tooltip = tr("Masked entry");
  } else if (clip.kind == ClipKind::image) {
    title = QStringLiteral("[IMAGE]");
    tooltip = tr("Hover to preview image");
  } else if (!displayText) {
    // Still converting: nothing rather than markup.
  } else {
    const QString base = text.isEmpty() ? TabrelClipKindTitle::localized(clip.kind) : text;
    tooltip = base;
    title = base.simplified();
  }
  // Of a text known by its start only, the title is that start.
  title = clip.wholeText && !clip.isMasked ? firstLine(title, std::max(maximumTitleLength - 1, 1))
                                           : shortenedInTheMiddle(title, maximumTitleLength);
}

}  // namespace pellary::ui
