#include "ui/search/clip_display_text.h"

#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <string_view>

#include "core/foundation/rtf_text.h"
#include "core/foundation/text.h"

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

// The first bytes of the text up to `limit`, not cutting a UTF-8 sequence.
std::string_view startOf(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isTrimmed(QChar c) {
  // Every white space and line end is in the Basic Multilingual Plane.
  return !c.isSurrogate() && text::contains(text::CharacterSet::whitespacesAndNewlines, c.unicode());
}

}  // namespace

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
  QString text = document.toRawText();
  QString result;
  result.reserve(text.size());
  for (QChar c : text) {
    if (c.unicode() == objectReplacement) continue;
    if (c.unicode() == beginningOfFrame || c.unicode() == endOfFrame) {
      result.append(QLatin1Char('\n'));
    } else {
      result.append(c);
    }
  }
  return result;
}

DisplayTextSource displayTextSource(const Clip& clip, ClipDisplayTextExtent extent) {
  static const std::string empty;
  // A snippet's row is named by its title, which its preview text holds.
  if (clip.kind == ClipKind::snippet && extent == ClipDisplayTextExtent::title && clip.previewText) {
    return {*clip.previewText};
  }
  const std::string& stored = clip.fullText ? *clip.fullText : clip.previewText ? *clip.previewText : empty;
  if (clip.kind != ClipKind::richText) return {stored};
  DisplayTextSource source{startOf(stored, limitOf(extent))};
  source.cut = source.text.size() < stored.size();
  if (stored.starts_with("{\\rtf")) {
    source.markup = DisplayTextSource::Markup::rtf;
  } else if (stored.find('<') != std::string::npos) {
    source.markup = DisplayTextSource::Markup::html;
  }
  return source;
}

QString displayText(const DisplayTextSource& source) {
  QString text;
  bool converted = false;
  switch (source.markup) {
    case DisplayTextSource::Markup::rtf:
      if (auto plain = rtf::plainText(source.text, {.closeOpenGroups = source.cut})) {
        text = fromUtf8(*plain);
        converted = true;
      }
      break;
    case DisplayTextSource::Markup::html:
      text = htmlPlainText(fromUtf8(source.text));
      converted = true;
      break;
    case DisplayTextSource::Markup::none:
      break;
  }
  if (!converted) text = fromUtf8(source.text);
  text.replace(QChar(0x2028), QLatin1Char('\n'));
  text.replace(QChar(0x2029), QLatin1Char('\n'));
  return trimmedWhitespaceAndNewlines(text);
}

QString clipDisplayText(const Clip& clip, ClipDisplayTextExtent extent) {
  return displayText(displayTextSource(clip, extent));
}

}  // namespace pellary::ui
