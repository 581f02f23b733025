#pragma once

#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/export.h"

namespace pellary::text {

// Text is UTF-8 in std::string everywhere; ICU's UnicodeString only at the
// boundary of an ICU call.
PELLARY_CORE_EXPORT icu::UnicodeString toUnicode(std::string_view utf8);
PELLARY_CORE_EXPORT std::string toUtf8(const icu::UnicodeString& text);
PELLARY_CORE_EXPORT std::string toUtf8(std::u16string_view utf16);
PELLARY_CORE_EXPORT std::u16string toUtf16(std::string_view utf8);

PELLARY_CORE_EXPORT bool isValidUtf8(std::string_view bytes);
// Nothing when the bytes are not valid UTF-8.
PELLARY_CORE_EXPORT std::optional<std::string> decodeUtf8(std::string_view bytes);
// The bytes as UTF-8 text, each invalid sequence shown as U+FFFD: what a
// person sees of, and searches for in, a text whose bytes are kept as they are.
PELLARY_CORE_EXPORT std::string decodeUtf8Replacing(std::string_view bytes);

// Characters are extended grapheme clusters ("\r\n" is one).
PELLARY_CORE_EXPORT std::size_t characterCount(std::string_view text);
PELLARY_CORE_EXPORT std::vector<std::string> characters(std::string_view text);
// The characters as views into `text`.
std::vector<std::string_view> characterViews(std::string_view text);
// The first `count` characters (the whole text when shorter).
PELLARY_CORE_EXPORT std::string prefixCharacters(std::string_view text, std::size_t count);
// The longest start of the text of at most `bytes` bytes that cuts no UTF-8
// sequence: a bounded piece of a text of any size, without reading the rest.
PELLARY_CORE_EXPORT std::string_view prefixBytes(std::string_view text, std::size_t bytes);

// One character of a UTF-8 text.
struct Character {
  std::size_t begin = 0;  // byte range in the text
  std::size_t end = 0;
  char32_t first = 0;  // its first code point (U+FFFD for an invalid sequence)
  bool singleScalar = true;
};

// Walks a text character by character, for callers that look at each
// character once and may stop early. ASCII followed by ASCII is cut without
// ICU; wherever a non-ASCII code point may join a character, ICU's grapheme
// rules decide. The text must outlive the walker.
class CharacterWalker {
 public:
  explicit CharacterWalker(std::string_view text);
  ~CharacterWalker();
  CharacterWalker(const CharacterWalker&) = delete;
  CharacterWalker& operator=(const CharacterWalker&) = delete;

  // The next character; false at the end of the text.
  bool next(Character& character);

 private:
  struct GraphemeBreaks;

  void nextByGraphemeRules(Character& character);
  std::size_t boundaryAfter(std::size_t position);

  std::string_view text_;
  std::size_t position_ = 0;
  std::unique_ptr<GraphemeBreaks> breaks_;  // opened at the first non-ASCII character
};

// The character sets that text rules name, tested on one code point.
enum class CharacterSet {
  whitespaces,             // Zs and tab
  newlines,                // U+000A–U+000D, U+0085, U+2028, U+2029
  whitespacesAndNewlines,  // both of the above
  letters,                 // L and M
  decimalDigits,           // Nd
  alphanumerics,           // L, M and N
  punctuation,             // P
  symbols,                 // S
  uppercaseLetters,        // Lu and Lt
  lowercaseLetters,        // Ll
};
PELLARY_CORE_EXPORT bool contains(CharacterSet set, char32_t codePoint);
// A character belongs to a set when its first code point does.
PELLARY_CORE_EXPORT bool characterIn(CharacterSet set, std::string_view character);

// Unicode's White_Space property: every character that Unicode classes as
// white space.
PELLARY_CORE_EXPORT bool isUnicodeWhitespace(char32_t codePoint);

// Removes the leading and trailing run of code points in the set.
PELLARY_CORE_EXPORT std::string trim(std::string_view text, CharacterSet set = CharacterSet::whitespacesAndNewlines);
// The same, as a view into `text` rather than a copy.
PELLARY_CORE_EXPORT std::string_view trimmedView(std::string_view text,
                                                 CharacterSet set = CharacterSet::whitespacesAndNewlines);

// Splits at runs of Unicode white space; no empty words.
PELLARY_CORE_EXPORT std::vector<std::string> splitWords(std::string_view text);

// Full, locale-independent case mapping ("ß" → "SS").
PELLARY_CORE_EXPORT std::string lowercased(std::string_view text);
PELLARY_CORE_EXPORT std::string uppercased(std::string_view text);
// Locale-independent case folding (for comparisons).
PELLARY_CORE_EXPORT std::string caseFolded(std::string_view text);

// Case- and diacritic-insensitive form: NFD, combining marks removed, case folded.
PELLARY_CORE_EXPORT std::string folded(std::string_view text);

PELLARY_CORE_EXPORT std::string nfc(std::string_view text);
PELLARY_CORE_EXPORT std::string nfd(std::string_view text);
PELLARY_CORE_EXPORT std::string nfkd(std::string_view text);

// Code points of a UTF-8 text (invalid sequences become U+FFFD).
PELLARY_CORE_EXPORT std::vector<char32_t> codePoints(std::string_view text);
PELLARY_CORE_EXPORT std::string fromCodePoint(char32_t codePoint);

// UTF-16 length and conversions between UTF-16 offsets and UTF-8 byte offsets.
// An offset inside a code point gives that code point's start; one past the
// end gives the end.
PELLARY_CORE_EXPORT std::size_t utf16Length(std::string_view text);
PELLARY_CORE_EXPORT std::size_t utf8OffsetForUtf16(std::string_view text, std::size_t utf16Offset);
PELLARY_CORE_EXPORT std::size_t utf16OffsetForUtf8(std::string_view text, std::size_t utf8Offset);

}  // namespace pellary::text
