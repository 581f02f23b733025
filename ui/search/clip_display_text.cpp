/*
 * Turns a clip's stored text into the text shown as a title, a preview or in whole. The work has
 * two stages: displayTextSource picks the part of the stored bytes to convert and records what is
 * left out, then displayText converts any markup, tidies line ends and, for a preview, adds the
 * line telling how much more there is. The picked text is a view into the clip's own strings, so
 * the clip must stay alive and unchanged until the second stage has run. Markup is limited twice,
 * by bytes before conversion and by the preview's limits after it.
 */
#include "ui/search/clip_display_text.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <algorithm>
#include <string_view>

#include "core/foundation/rtf_text.h"
#include "core/foundation/text.h"
#include "ui/foundation/display_format.h"
#include "ui/foundation/qt_text.h"

namespace pellary::ui {
namespace {

// Markup must never make the program read a file or the network: images,
// style sheets and links resolve to nothing.
class InertTextDocument : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

constexpr char16_t beginningOfFrame = 0xFDD0;  // QTextBeginningOfFrame
constexpr char16_t endOfFrame = 0xFDD1;        // QTextEndOfFrame
constexpr char16_t objectReplacement = 0xFFFC;

// The lines of a file list (a URI list ends its lines with CR LF) that name
// a file.
std::size_t listedFileCount(std::string_view list) {
  // Blank lines do not count: "a\r\n\r\nb" gives 2, since its middle line holds only a CR. The min
  // turns a missing final '\n' into the end of the list, so the last line counts too.
  std::size_t count = 0;
  for (std::size_t start = 0; start < list.size();) {
    const std::size_t end = std::min(list.find('\n', start), list.size());
    if (list.substr(start, end - start).find_first_not_of(" \t\r") != std::string_view::npos) ++count;
    start = end + 1;
  }
  return count;
}

// Limits on markup source, applied before conversion.
std::size_t limitOf(ClipDisplayTextExtent extent) {
  switch (extent) {
    case ClipDisplayTextExtent::title:
      return titleConversionLimit;
    case ClipDisplayTextExtent::preview:
      return previewConversionLimit;
    case ClipDisplayTextExtent::whole:
      break;
  }
  return std::string_view::npos;
}

bool isContinuationByte(char c) {
  // UTF-8 continuation bytes have the form 10xxxxxx, so 0xA9 passes and a lead byte such as 0xC3
  // does not.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

constexpr std::string_view asciiWhitespace = " \t\r\n\v\f";

// Only white space left out needs no mention.
bool showsEverything(std::string_view rest) {
  return rest.find_first_not_of(asciiWhitespace) == std::string_view::npos;
}

// The start of a plain text the preview shows: at most previewTextLimit
// bytes and previewLineLimit lines.
std::string_view previewHead(std::string_view text) {
  std::string_view head = text::prefixBytes(text, previewTextLimit);
  std::size_t lineEnd = 0;
  // Finds the line end that closes the last allowed line and keeps it. Were the limit 3,
  // "a\nb\nc\nd" would give "a\nb\nc\n"; with fewer line ends the byte limit alone decides.
  for (std::size_t lines = 0; lines < previewLineLimit; ++lines) {
    lineEnd = head.find('\n', lineEnd);
    if (lineEnd == std::string_view::npos) return head;
    ++lineEnd;
  }
  return head.substr(0, lineEnd);
}

// Converted markup held to the preview's limits; `leftOut` grows by the
// UTF-8 bytes cut off.
QString previewBounded(const QString& text, std::size_t& leftOut) {
  // Counted in UTF-16 units here, whereas previewHead counts bytes.
  qsizetype end = std::min<qsizetype>(text.size(), static_cast<qsizetype>(previewTextLimit));
  qsizetype lineEnd = 0;
  for (std::size_t lines = 0; lines < previewLineLimit; ++lines) {
    lineEnd = text.indexOf(QLatin1Char('\n'), lineEnd);
    if (lineEnd < 0 || lineEnd >= end) break;
    ++lineEnd;
    if (lines + 1 == previewLineLimit) end = lineEnd;
  }
  // A cut between the two halves of a surrogate pair moves back by one, so the whole character
  // falls into the part left out.
  if (end < text.size() && text[end].isLowSurrogate()) --end;
  if (end >= text.size()) return text;
  // convertedText has already trimmed the text, so a part cut off here ends in something visible
  // and needs no test for white space alone.
  leftOut += static_cast<std::size_t>(QStringView(text).mid(end).toUtf8().size());
  return trimmedWhitespaceAndNewlines(text.left(end));
}

// Goes by content, as rich text may be stored in either format or as plain text. One '<' anywhere
// in the stored text is enough for html.
DisplayTextSource::Markup markupOf(std::string_view stored) {
  if (stored.starts_with("{\\rtf")) return DisplayTextSource::Markup::rtf;
  if (stored.find('<') != std::string_view::npos) return DisplayTextSource::Markup::html;
  return DisplayTextSource::Markup::none;
}

bool isTrimmed(QChar c) {
  // Every white space and line end is in the Basic Multilingual Plane.
  return !c.isSurrogate() && text::contains(text::CharacterSet::whitespacesAndNewlines, c.unicode());
}

}  // namespace

// At most the last `limit` bytes, starting on a whole character, so the result may be shorter:
// "aé" is three bytes, and a limit of 2 gives "é" but a limit of 1 gives nothing.
std::string_view utf8Tail(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t start = text.size() - limit;
  while (start < text.size() && isContinuationByte(text[start])) ++start;
  return text.substr(start);
}

std::size_t lineCount(std::string_view rest) {
  // An unfinished last line counts as a line: "a\nb" and "a\nb\n" both give 2, and empty text
  // gives 0.
  const auto breaks = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
  return breaks + (!rest.empty() && rest.back() != '\n' ? 1 : 0);
}

QString previewMoreLine(std::size_t bytes, std::optional<std::size_t> lines) {
  const QString size = format::byteCount(static_cast<std::int64_t>(bytes));
  if (!lines) return QCoreApplication::translate("ClipDisplayText", "… %1 more not shown").arg(size);
  const QString count = format::integer(static_cast<std::int64_t>(*lines));
  return *lines == 1
             ? QCoreApplication::translate("ClipDisplayText", "… %1 more (%2 line) not shown").arg(size, count)
             : QCoreApplication::translate("ClipDisplayText", "… %1 more (%2 lines) not shown").arg(size, count);
}

QString firstLine(const QString& text, int maximumCharacters) {
  const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
  const QStringView line = QStringView(text).left(lineEnd < 0 ? text.size() : lineEnd);
  // A character is at least one UTF-16 unit: a short line needs no count.
  if (line.size() <= maximumCharacters) return lineEnd < 0 ? text : line.toString();
  // Counts grapheme clusters, so a cut never splits an emoji or an accented letter. "abc" with a
  // maximum of 2 becomes "ab…", while two emoji of two units each reach the end at the second
  // boundary and stay whole. Ending at a line break adds no ellipsis.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line.data(), line.size());
  for (int characters = 0; characters < maximumCharacters; ++characters) {
    if (finder.toNextBoundary() < 0 || finder.position() >= line.size()) return line.toString();
  }
  return line.left(finder.position()).toString() + QChar(0x2026);
}

QString trimmedWhitespaceAndNewlines(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isTrimmed(text[begin])) ++begin;
  while (end > begin && isTrimmed(text[end - 1])) --end;
  return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

QString htmlPlainText(const QString& html) {
  InertTextDocument document;
  document.setHtml(html);
  // Raw text keeps no-break spaces, which toPlainText would turn into ordinary ones. In return the
  // frame marks must be replaced below, and the paragraph separators in convertedText.
  QString text = document.toRawText();
  QString result;
  result.reserve(text.size());
  for (QChar c : text) {
    if (c.unicode() == objectReplacement) continue;
    // Without a line break here, the texts of neighbouring table cells would run together.
    if (c.unicode() == beginningOfFrame || c.unicode() == endOfFrame) {
      result.append(QLatin1Char('\n'));
    } else {
      result.append(c);
    }
  }
  return result;
}

DisplayTextSource displayTextSource(const Clip& clip, ClipDisplayTextExtent extent) {
  // Static because the returned source may hold a view into it.
  static const std::string empty;
  // A snippet's row is named by its title, which its preview text holds.
  if (clip.kind == ClipKind::snippet && extent == ClipDisplayTextExtent::title && clip.previewText) {
    return {*clip.previewText};
  }
  const std::string& stored = clip.fullText ? *clip.fullText : clip.previewText ? *clip.previewText : empty;
  if (extent == ClipDisplayTextExtent::whole) {
    DisplayTextSource source{stored};
    if (clip.kind == ClipKind::richText) source.markup = markupOf(stored);
    return source;
  }
  DisplayTextSource source;
  source.preview = extent == ClipDisplayTextExtent::preview;
  if (clip.kind == ClipKind::richText) source.markup = markupOf(stored);
  if (source.markup != DisplayTextSource::Markup::none) {
    source.text = text::prefixBytes(stored, limitOf(extent));
  } else if (source.preview) {
    source.text = previewHead(stored);
  } else {
    // A title is read from its first words, however much white space leads.
    const std::size_t start = std::min(stored.find_first_not_of(asciiWhitespace), stored.size());
    source.text = text::prefixBytes(std::string_view(stored).substr(start), displayTextPieceBytes);
    // Leading white space skipped counts as read, not as cut: "  hello" has start 2 and 5 bytes of
    // text, which reach its size of 7. A clip that carries only the start of its text is cut in
    // any case.
    source.cut = start + source.text.size() < stored.size() || clip.wholeText;
    // Counted over all the stored text, not just the piece taken for the title.
    if (clip.kind == ClipKind::file) source.fileCount = listedFileCount(stored);
    return source;
  }
  // Bytes of the stored text up to the end of the picked part; the subtraction needs source.text
  // to point into `stored`.
  const std::size_t shown = static_cast<std::size_t>(source.text.data() - stored.data()) + source.text.size();
  if (clip.wholeText) {
    // The clip carries the start of its text: what is left out is counted
    // from the whole text's size.
    const auto wholeBytes = static_cast<std::size_t>(std::max<std::int64_t>(clip.wholeText->bytes, 0));
    source.cut = shown < wholeBytes;
    if (source.preview && source.cut) {
      const std::string_view before = std::string_view(stored).substr(0, shown);
      const auto breaks = static_cast<std::int64_t>(std::count(before.begin(), before.end(), '\n'));
      source.rest = std::string_view(stored).substr(shown);
      source.restBytes = wholeBytes - shown;
      // Line ends before the cut are lines already shown: 10 lines in all with 4 breaks shown
      // leave 6. A line cut in its middle counts as left out.
      source.restLines = static_cast<std::size_t>(std::max<std::int64_t>(clip.wholeText->lines - breaks, 0));
    }
    return source;
  }
  source.cut = shown < stored.size();
  // When only white space remains, `cut` is still set but restBytes is not, so displayText adds no
  // line about more. restLines stays unset here, and displayText counts the lines from `rest`.
  if (source.preview && !showsEverything(std::string_view(stored).substr(shown))) {
    source.rest = std::string_view(stored).substr(shown);
    source.restBytes = source.rest.size();
  }
  return source;
}

namespace {

QString convertedText(const DisplayTextSource& source) {
  QString text;
  bool converted = false;
  switch (source.markup) {
    case DisplayTextSource::Markup::rtf:
      // RTF cut at the byte limit usually ends inside open groups, so the reader is told to close
      // them. If it gives no text, the stored source itself is shown.
      if (auto plain = rtf::plainText(source.text, {.closeOpenGroups = source.cut})) {
        text = fromStd(*plain);
        converted = true;
      }
      break;
    case DisplayTextSource::Markup::html:
      text = htmlPlainText(fromStd(source.text));
      converted = true;
      break;
    case DisplayTextSource::Markup::none:
      break;
  }
  if (!converted) text = fromStd(source.text);
  // Line and paragraph separators become '\n' because previewBounded and firstLine look only for
  // that.
  text.replace(QChar(0x2028), QLatin1Char('\n'));
  text.replace(QChar(0x2029), QLatin1Char('\n'));
  return trimmedWhitespaceAndNewlines(text);
}

// "3 files: report.pdf, photo.png, notes.txt": the count, then the names of
// the files the title's text holds (paths or file URIs, one a line).
QString fileListTitle(const QString& text, std::size_t count) {
  QStringList names;
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QString entry = line.trimmed();
    if (entry.isEmpty()) continue;
    if (entry.startsWith(QLatin1String("file:"))) entry = QUrl(entry).path();
    while (entry.size() > 1 && entry.endsWith(QLatin1Char('/'))) entry.chop(1);
    names << entry.mid(entry.lastIndexOf(QLatin1Char('/')) + 1);
  }
  // The names come from the title's piece alone, so the count can exceed the names listed.
  return QCoreApplication::translate("ClipDisplayText", "%1 files: %2")
      .arg(format::integer(static_cast<std::int64_t>(count)), names.join(QStringLiteral(", ")));
}

}  // namespace

QString displayText(const DisplayTextSource& source) {
  const QString text = convertedText(source);
  // A single file is not given the list form; its text is shown as converted.
  if (source.fileCount > 1) return fileListTitle(text, source.fileCount);
  if (!source.preview) return text;
  std::size_t leftOut = source.restBytes;
  if (source.markup == DisplayTextSource::Markup::none) {
    if (leftOut == 0) return text;
    return text + QStringLiteral("\n\n") +
           previewMoreLine(leftOut, source.restLines ? *source.restLines : lineCount(source.rest));
  }
  // `leftOut` starts with the markup bytes never converted and grows by the converted text cut
  // off. No line count is given, since line breaks in markup source are not lines of the shown
  // text.
  const QString bounded = previewBounded(text, leftOut);
  if (leftOut == 0) return bounded;
  return bounded + QStringLiteral("\n\n") + previewMoreLine(leftOut, std::nullopt);
}

QString clipDisplayText(const Clip& clip, ClipDisplayTextExtent extent) {
  return displayText(displayTextSource(clip, extent));
}

}  // namespace pellary::ui
