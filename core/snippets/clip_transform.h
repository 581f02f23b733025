#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip/clip_enums.h"
#include "core/foundation/export.h"
#include "core/foundation/json.h"
#include "core/foundation/text.h"

namespace pellary {

// A transform that cannot handle its input. Carries its case only: the input
// is clip text and never appears in the message.
class PELLARY_CORE_EXPORT ClipTransformError : public std::runtime_error {
 public:
  enum class Code { invalidJSON, invalidYAML, invalidCSV, invalidColor, unsupportedInput };

  explicit ClipTransformError(Code code);
  Code code() const noexcept { return code_; }
  bool operator==(const ClipTransformError& other) const noexcept { return code_ == other.code_; }

 private:
  Code code_;
};

// A pure function from a clip's text to a new text, offered for some clip
// kinds. Implementations are immutable and may be used from any thread.
class ClipTransform {
 public:
  virtual ~ClipTransform() = default;

  virtual std::string id() const = 0;
  virtual std::string name() const = 0;
  virtual std::string systemImageName() const = 0;
  virtual bool applies(ClipKind kind) const = 0;
  // Throws ClipTransformError; never returns partial output.
  virtual std::string transform(const std::string& text) const = 0;
};

// The three constant fields every transform carries; concrete transforms set
// them in their default constructor and add applies() and transform().
class NamedClipTransform : public ClipTransform {
 public:
  std::string id() const override { return id_; }
  std::string name() const override { return name_; }
  std::string systemImageName() const override { return systemImageName_; }

 protected:
  NamedClipTransform(std::string id, std::string name, std::string systemImageName);

 private:
  std::string id_;
  std::string name_;
  std::string systemImageName_;
};

// The six kind sets the catalogue uses. No transform is offered for images or
// files; every transform is offered for plain text.
namespace clip_kinds {
bool isTextual(ClipKind kind);             // every kind except image and file
bool isDocumentLike(ClipKind kind);        // text, richText, code, snippet
bool isTextOrCode(ClipKind kind);          // text, code
bool isTextRichTextOrCode(ClipKind kind);  // text, richText, code
bool isTextOrRichText(ClipKind kind);      // text, richText
bool isTextOrColor(ClipKind kind);         // text, color
}  // namespace clip_kinds

// The catalogue, in its fixed order. Every call builds new transforms.
struct PELLARY_CORE_EXPORT DefaultClipTransforms {
  DefaultClipTransforms() = delete;
  static std::vector<std::unique_ptr<ClipTransform>> all();
};

// Helpers shared by the transform families.

// Replaces every match of an ICU pattern (built without options) by the
// template ($1, $2 for groups). A pattern that does not compile leaves the
// text unchanged; engine failures propagate as RegexEngineError.
PELLARY_CORE_EXPORT std::string replacingMatches(std::string_view text, std::string_view pattern,
                                                 std::string_view replacementTemplate);

// Removes the leading and trailing run of characters whose code points all
// lie in the set; a character is a grapheme cluster, so "\r\n" goes as one.
PELLARY_CORE_EXPORT std::string trimmingCharacters(std::string_view text, text::CharacterSet set);

// The lines of a text, cut at every line-separator character (CR LF counts as
// one); empty pieces are dropped, nothing is trimmed.
PELLARY_CORE_EXPORT std::vector<std::string> nonEmptyLines(std::string_view text);

// Two lower-case hexadecimal digits per byte, in order.
PELLARY_CORE_EXPORT std::string lowercaseHex(const std::uint8_t* data, std::size_t size);
PELLARY_CORE_EXPORT std::string lowercaseHex(const std::vector<std::uint8_t>& bytes);

// JSON text with sorted keys, fragments allowed and "\/" for slashes; throws
// ClipTransformError(invalidJSON) when the value cannot be written as UTF-8 JSON.
PELLARY_CORE_EXPORT std::string jsonText(const Json& value, bool prettyPrinted);

// Decodes &amp; &lt; &gt; &quot; &#39; and then decimal and "x" hexadecimal
// numeric references that name a Unicode scalar value; others stay as written.
PELLARY_CORE_EXPORT std::string decodingHTMLEntities(std::string_view text);

}  // namespace pellary
