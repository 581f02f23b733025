#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/clip/clip.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// How much of a rich-text entry is converted: a one-line title never needs
// more than the start of a document, the preview shows more of it.
enum class ClipDisplayTextExtent { title, preview, whole };

inline constexpr std::size_t titleConversionLimit = 64 * 1024;      // bytes of markup
inline constexpr std::size_t previewConversionLimit = 1024 * 1024;  // bytes of markup

// An entry may hold tens of megabytes, and what the views draw must stay
// small whatever its size: a one-line title reads one piece of a plain text,
// the preview a bounded head followed by a line saying what is left out.
inline constexpr std::size_t displayTextPieceBytes = 4096;
// Laying out the preview's text costs about a millisecond per few hundred
// lines: these keep a selection under a frame or three.
inline constexpr std::size_t previewTextLimit = 16 * 1024;  // bytes of text, also characters of converted markup
inline constexpr std::size_t previewLineLimit = 500;
// Search results carry a long plain text by a start that holds all of this.
static_assert(previewTextLimit <= foundTextHeadBytes && displayTextPieceBytes <= foundTextHeadBytes);

// The plain text rows, the preview, accessibility texts and the tray
// show for a clip: its full text, else its preview text, else "" (a
// snippet's title, its preview text, for the title extent). Only a
// rich-text clip is converted: a text starting with "{\rtf" as RTF, else one
// holding "<" as HTML (reading no file and nothing from the network); an
// unreadable document stays as stored. The start of the markup is converted,
// up to the extent's limit; an unreadable cut document shows that start as
// stored. Line and paragraph separators become line feeds
// and the text is trimmed of white space and line ends.
// The title extent reads at most displayTextPieceBytes of a plain text; the
// preview extent shows at most previewTextLimit bytes and previewLineLimit
// lines, and ends in a line saying how much more there is (previewMoreLine).
// Pure and safe on any thread; converts on every call (see
// ClipDisplayTexts for the cached, non-blocking form).
PELLARY_UI_EXPORT QString clipDisplayText(const Clip& clip,
                                          ClipDisplayTextExtent extent = ClipDisplayTextExtent::whole);

// What clipDisplayText reads of a clip, and how.
struct DisplayTextSource {
  enum class Markup { none, rtf, html };

  std::string_view text;  // a view into the clip's text
  Markup markup = Markup::none;
  bool cut = false;  // the text is the start of a longer document
  // The preview extent: the converted text is held to the preview's limits,
  // and what is left out is described in a last line.
  bool preview = false;
  std::size_t restBytes = 0;               // stored bytes after `text`
  std::string_view rest{};                 // those bytes, where lines are counted (plain text)
  std::optional<std::size_t> restLines{};  // counted already, for a clip carrying the start of its text
  // A file entry's title: how many files it lists, one a line.
  std::size_t fileCount = 0;
};
// For a limited extent, the start of the text up to the extent's limit
// (markup and raw fallback alike); for the whole extent, the whole text.
PELLARY_UI_EXPORT DisplayTextSource displayTextSource(const Clip& clip, ClipDisplayTextExtent extent);
PELLARY_UI_EXPORT QString displayText(const DisplayTextSource& source);

// The preview's last line for what it leaves out: "… 18.9 MB more (412,000
// lines) not shown"; without a line count for markup.
PELLARY_UI_EXPORT QString previewMoreLine(std::size_t bytes, std::optional<std::size_t> lines);
// The lines `rest` holds or starts: a partial last line counts.
PELLARY_UI_EXPORT std::size_t lineCount(std::string_view rest);

// The last bytes of the text up to `limit`, never cutting a UTF-8 sequence
// (text::prefixBytes gives the first).
PELLARY_UI_EXPORT std::string_view utf8Tail(std::string_view text, std::size_t limit);

// The first line of a display text, at most `maximumCharacters` characters
// (grapheme clusters), "…" ending a cut line: what a one-line row shows.
PELLARY_UI_EXPORT QString firstLine(const QString& text, int maximumCharacters);

// Whether the display text of the clip means parsing markup, the costly case.
inline bool needsConversion(const Clip& clip, ClipDisplayTextExtent extent) {
  return displayTextSource(clip, extent).markup != DisplayTextSource::Markup::none;
}

// The text without leading and trailing white space and line ends.
PELLARY_UI_EXPORT QString trimmedWhitespaceAndNewlines(const QString& text);

// HTML as plain text: paragraphs and frames end in line feeds, images and
// other objects leave nothing. Nothing is read from files or the network
// for links, images or style sheets the markup names.
PELLARY_UI_EXPORT QString htmlPlainText(const QString& html);

}  // namespace pellary::ui
