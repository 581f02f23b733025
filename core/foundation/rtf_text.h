#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/export.h"

namespace pellary::rtf {

struct PlainTextOptions {
  // For a document cut short on purpose: groups still open at the end are
  // closed instead of making the document unreadable.
  bool closeOpenGroups = false;
};

// The deepest group nesting a readable document may have.
inline constexpr std::size_t maximumGroupDepth = 256;

// The text of an RTF document as UTF-8: paragraphs ("\par") end in "\n", a
// line break ("\line") is U+2028, "\tab" a tab; font, colour and style tables,
// pictures, document information and every "{\*…}" destination are left out;
// "\'hh" is read in the document's code page ("\ansicpg", "\mac", "\pc") and
// "\uN" as a Unicode character, skipping its "\ucN" fallback characters.
// Nothing when the text is not a document this reader can follow: it does
// not start with "{\rtf", a group closes that was never opened, a group is
// left open (unless the options allow it), groups nest deeper than
// maximumGroupDepth, or anything but white space follows the document.
// Runs in time linear in the input; never throws for any input.
PELLARY_CORE_EXPORT std::optional<std::string> plainText(std::string_view document, PlainTextOptions options = {});

}  // namespace pellary::rtf
