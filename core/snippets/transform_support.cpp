/*
 * Gives the transforms their shared tools: tests on clip kinds, hexadecimal and JSON output, HTML
 * entity decoding, time-limited regular expression replacement and trimming. An expression is
 * compiled once into a BoundedRegex, and replacingMatches passes the text on to its replaceAll or
 * returns it unchanged when there is no expression. JSON that cannot be written and searches that
 * fail surface as ClipTransformError, whereas entity decoding leaves what it cannot read in place.
 */
#include "core/snippets/transform_support.h"

#include <unicode/regex.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/snippets/clip_transform.h"
#include "core/snippets/json_writer.h"

namespace pellary::transform_support {

// Written as an exclusion, so a kind added to the enum later is accepted here, while the three
// tests below refuse it until it is listed.
bool everyTextualKind(ClipKind kind) { return kind != ClipKind::image && kind != ClipKind::file; }

bool textOrCode(ClipKind kind) { return kind == ClipKind::text || kind == ClipKind::code; }

bool textRichTextOrCode(ClipKind kind) {
  return kind == ClipKind::text || kind == ClipKind::richText || kind == ClipKind::code;
}

bool textOrRichText(ClipKind kind) { return kind == ClipKind::text || kind == ClipKind::richText; }

std::string lowercaseHex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xE9 could give a negative index.
    // As unsigned it picks digits 14 and 9, "e9".
    const auto byte = static_cast<unsigned char>(c);
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
  }
  return out;
}

std::string jsonText(const Json& value, bool prettyPrinted) {
  std::string written;
  // Two failures end in the same error code: the writer refusing the value, and output that is not
  // valid UTF-8. Other exceptions pass through.
  try {
    written = writeJson(value, prettyPrinted);
  } catch (const JsonWriteError&) {
    throw ClipTransformError(ClipTransformError::Code::invalidJSON);
  }
  if (!text::isValidUtf8(written)) throw ClipTransformError(ClipTransformError::Code::invalidJSON);
  return written;
}

namespace {

// The searched string must not be empty, or the search would never move forward. Inserted text is
// not searched again within the same call.
void replaceAllLiteral(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  std::size_t found = text.find(from);
  if (found == std::string::npos) return;
  out.reserve(text.size());
  while (found != std::string::npos) {
    out.append(text, start, found - start);
    out += to;
    start = found + from.size();
    found = text.find(from, start);
  }
  out.append(text, start);
  text = std::move(out);
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Unsigned 32-bit parse of digits in the base; nothing on a foreign digit or overflow.
std::optional<std::uint32_t> parseUInt32(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    // Letters are read as 10 to 15 before the base is known to allow them, so base 10 refuses them
    // here.
    if (digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so the 64-bit value cannot wrap however long the input is.
    // "4294967296" is one past the limit and gives nothing.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// The character a numeric reference's body ("65", "x41") names, if any.
std::optional<std::string> numericReference(std::string_view body) {
  // Only a small "x" marks hexadecimal: "x41" is 65, the letter A, while "41" is decimal 41, a
  // closing bracket. "4A" without the "x" is refused by base 10 and so stays in the text.
  const bool hex = !body.empty() && body.front() == 'x';
  const auto value = hex ? parseUInt32(body.substr(1), 16) : parseUInt32(body, 10);
  // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form.
  if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
  return text::fromCodePoint(static_cast<char32_t>(*value));
}

}  // namespace

std::string decodingHTMLEntities(std::string_view input) {
  std::string text(input);
  replaceAllLiteral(text, "&amp;", "&");
  replaceAllLiteral(text, "&lt;", "<");
  replaceAllLiteral(text, "&gt;", ">");
  replaceAllLiteral(text, "&quot;", "\"");
  replaceAllLiteral(text, "&#39;", "'");

  // Numeric references: the matches of &#(x?[0-9A-Fa-f]+); taken left to right
  // without overlap. Each replacement only touches its own match, so building
  // the result forwards equals replacing from the last match back.
  std::string out;
  out.reserve(text.size());
  // Everything before this offset is already in the output. It moves only on a replacement, so
  // skipped references are copied later as ordinary text.
  std::size_t copied = 0;
  std::size_t position = text.find("&#");
  while (position != std::string::npos) {
    std::size_t bodyStart = position + 2;
    std::size_t cursor = bodyStart;
    // The "x" is stepped over only when a hexadecimal digit follows; otherwise the digit run is
    // empty and the reference is rejected.
    if (cursor < text.size() && text[cursor] == 'x' && cursor + 1 < text.size() && isHexDigit(text[cursor + 1])) {
      ++cursor;
    }
    const std::size_t digitsStart = cursor;
    while (cursor < text.size() && isHexDigit(text[cursor])) ++cursor;
    if (cursor > digitsStart && cursor < text.size() && text[cursor] == ';') {
      const std::string_view body(text.data() + bodyStart, cursor - bodyStart);
      if (auto character = numericReference(body)) {
        out.append(text, copied, position - copied);
        out += *character;
        copied = cursor + 1;
      }
      position = text.find("&#", cursor + 1);
    } else {
      // An unfinished reference may have a good one right behind it: in "&#12&#65;" the search
      // resumes just past the first "&" and still finds "&#65;".
      position = text.find("&#", position + 1);
    }
  }
  // A replacement sets the offset past its semicolon, so zero means none happened and the output
  // is still empty.
  if (copied == 0) return text;
  out.append(text, copied);
  return out;
}

// Defined here so that the header needs no ICU types. Copies of a BoundedRegex share one compiled
// pattern.
struct BoundedRegex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<BoundedRegex> BoundedRegex::compile(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  auto compiled = std::make_shared<Compiled>();
  compiled->pattern.reset(icu::RegexPattern::compile(text::toUnicode(pattern), 0, parseError, status));
  if (U_FAILURE(status) || !compiled->pattern) return std::nullopt;
  return BoundedRegex(std::move(compiled));
}

std::string BoundedRegex::replaceAll(std::string_view text, std::string_view replacementTemplate,
                                     const BoundedRegex* closing) const {
  // ICU calls do nothing once the status holds a failure, so it is checked before a result is
  // used. A search that runs out of time also arrives here.
  const auto giveUp = [](UErrorCode status) {
    if (U_FAILURE(status)) throw ClipTransformError(ClipTransformError::Code::unsupportedInput);
  };
  // The matcher keeps a reference to the subject: both live in this scope.
  const icu::UnicodeString subject = text::toUnicode(text);
  const icu::UnicodeString replacement = text::toUnicode(replacementTemplate);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
  giveUp(status);
  matcher->setTimeLimit(timeLimit, status);
  giveUp(status);

  // Finds the end of the last closing match, in UTF-16 units. With ">" as the closing, "<b>x</b> <
  // <" gives 8, so the two later "<" are never tried.
  if (closing) {
    std::unique_ptr<icu::RegexMatcher> closingMatcher(closing->compiled_->pattern->matcher(subject, status));
    giveUp(status);
    closingMatcher->setTimeLimit(timeLimit, status);
    giveUp(status);
    int32_t searchEnd = 0;
    while (closingMatcher->find(status)) {
      searchEnd = closingMatcher->end(status);
      giveUp(status);
    }
    giveUp(status);
    // No closing match means the main expression cannot match either, so the text goes back
    // unchanged.
    if (searchEnd == 0) return std::string(text);
    // Region bounds are opaque, as the whole text's ends would be; the
    // patterns given a closing use no anchors or look-around.
    matcher->region(0, searchEnd, status);
    giveUp(status);
  }

  icu::UnicodeString result;
  while (true) {
    const bool found = matcher->find(status);
    // The status comes first: false with a failure means the search was stopped, not that the
    // matches ran out.
    giveUp(status);
    if (!found) break;
    // Adds the text since the previous match, then the template with its groups filled in.
    matcher->appendReplacement(result, replacement, status);
    giveUp(status);
  }
  // Copies up to the end of the subject, not of the region, so the tail left out of the search is
  // kept.
  matcher->appendTail(result);
  return text::toUtf8(result);
}

std::string replacingMatches(std::string_view text, const std::optional<BoundedRegex>& regex,
                             std::string_view replacementTemplate, const BoundedRegex* closing) {
  if (!regex) return std::string(text);
  return regex->replaceAll(text, replacementTemplate, closing);
}

std::string trimCharacters(std::string_view input, text::CharacterSet set) {
  const auto allIn = [set](std::string_view character) {
    for (const char32_t c : text::codePoints(character)) {
      if (!text::contains(set, c)) return false;
    }
    return true;
  };
  // Most texts have nothing to trim; skip the grapheme walk for them.
  const bool nothingToTrim = [&]() {
    if (input.empty()) return true;
    // Four bytes hold the longest UTF-8 code point. Only the first one is looked at, so a cut
    // later in the slice does not matter.
    const auto first = text::codePoints(input.substr(0, std::min<std::size_t>(4, input.size())));
    // Steps back over continuation bytes to a code point's start. For "aé€", six bytes, the tail
    // starts at 2, inside the "é", and moves to 1.
    std::size_t tail = input.size() >= 4 ? input.size() - 4 : 0;
    while (tail > 0 && (static_cast<unsigned char>(input[tail]) & 0xC0) == 0x80) --tail;
    const auto last = text::codePoints(input.substr(tail));
    return (first.empty() || !text::contains(set, first.front())) &&
           (last.empty() || !text::contains(set, last.back()));
  }();
  if (nothingToTrim) return std::string(input);

  // A space that carries a combining mark gets this far because its first code point is in the
  // set, but the mark is not, so the whole character stays.
  const std::vector<std::string> characters = text::characters(input);
  std::size_t begin = 0;
  std::size_t end = characters.size();
  while (begin < end && allIn(characters[begin])) ++begin;
  while (end > begin && allIn(characters[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) out += characters[i];
  return out;
}

}  // namespace pellary::transform_support
