#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

#include "core/clip/clip.h"
#include "ui/foundation/export.h"

namespace pellary::ui {

// How much of a rich-text entry is converted: a one-line title never needs
// more than the start of a document, the preview shows more of it.
enum class ClipDisplayTextExtent { title, preview, whole };

inline constexpr std::size_t titleConversionLimit = 64 * 1024;      // bytes of markup
inline constexpr std::size_t previewConversionLimit = 1024 * 1024;  // bytes of markup

// The plain text rows, the preview, accessibility texts and the tray
// show for a clip: its full text, else its preview text, else "" (a
// snippet's title, its preview text, for the title extent). Only a
// rich-text clip is converted: a text starting with "{\rtf" as RTF, else one
// holding "<" as HTML (reading no file and nothing from the network); an
// unreadable document stays as stored. The start of the markup is converted,
// up to the extent's limit; an unreadable cut document shows that start as
// stored. Line and paragraph separators become line feeds
// and the text is trimmed of white space and line ends.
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
};
// For a rich-text clip with a limited extent, the start of the text up to the
// limit (markup and raw fallback alike); otherwise the whole text.
PELLARY_UI_EXPORT DisplayTextSource displayTextSource(const Clip& clip, ClipDisplayTextExtent extent);
PELLARY_UI_EXPORT QString displayText(const DisplayTextSource& source);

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
