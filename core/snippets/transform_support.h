#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clip/clip.h"
#include "core/foundation/json.h"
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

// A compiled regular expression (ICU syntax, no options) whose searches give
// up after a bounded amount of work: the transforms' patterns rescan the rest
// of the text from every unclosed "<" or "[", which takes hours on a large
// hostile text. Immutable; may be shared between threads.
class BoundedRegex {
 public:
  // Engine steps (about a millisecond each) one search may take.
  static constexpr std::int32_t timeLimit = 2000;

  // Nothing when the pattern does not compile.
  static std::optional<BoundedRegex> compile(std::string_view pattern);

  // Every non-overlapping match replaced by the template ($1, $2 for groups).
  // When every match of this expression ends with a match of `closing`, the
  // search stops at the end of the last closing match: no match can start
  // later, and skipping that tail keeps a text full of unclosed tags fast.
  // Throws ClipTransformError(unsupportedInput) when the engine gives up.
  std::string replaceAll(std::string_view text, std::string_view replacementTemplate,
                         const BoundedRegex* closing = nullptr) const;

 private:
  struct Compiled;
  explicit BoundedRegex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// Every match replaced by the template; a pattern that did not compile
// (nothing) leaves the text as it is.
std::string replacingMatches(std::string_view text, const std::optional<BoundedRegex>& regex,
                             std::string_view replacementTemplate, const BoundedRegex* closing = nullptr);

// Removes the leading and trailing characters (grapheme clusters) whose code
// points all belong to the set.
std::string trimCharacters(std::string_view text, text::CharacterSet set);

}  // namespace pellary::transform_support
