#pragma once

#include <string>
#include <string_view>

#include "core/clip/clip.h"
#include "core/foundation/json.h"
#include "core/foundation/regex.h"
#include "core/foundation/text.h"

// Helpers shared by the encoding and format transforms.
namespace pellary::transform_support {

// The kind sets the transforms are offered for.
bool everyTextualKind(ClipKind kind);  // all but image and file
bool textOrCode(ClipKind kind);
bool textRichTextOrCode(ClipKind kind);
bool textOrRichText(ClipKind kind);

// Two lower-case hexadecimal digits per byte, no separator.
std::string lowercaseHex(std::string_view bytes);

// The JSON text of a value with sorted keys; ClipTransformError::invalidJSON
// when the value cannot be written.
std::string jsonText(const Json& value, bool prettyPrinted);

// Decodes &amp; &lt; &gt; &quot; &#39; and then numeric references
// (&#65; &#x41;) that name a Unicode scalar value; anything else stays.
std::string decodingHTMLEntities(std::string_view text);

// Every match replaced by the template; a pattern that did not compile
// (nothing) leaves the text as it is.
std::string replacingMatches(std::string_view text, const std::optional<Regex>& regex,
                             std::string_view replacementTemplate);

// Removes the leading and trailing characters (grapheme clusters) whose code
// points all belong to the set.
std::string trimCharacters(std::string_view text, text::CharacterSet set);

}  // namespace pellary::transform_support
