/*
 * Converts between Json values and a block-style subset of YAML. Decoding checks the encoding,
 * cuts the text into indented lines, and lets BlockReader walk them once, forwards, with
 * indentation alone deciding where a block ends. Encoding recurses over the value and builds the
 * text from the inside out. Flow forms such as [1, 2] are not parsed and read as plain strings.
 * Decoding errors raised here share one error code and carry no position.
 */
#include "core/snippets/yaml_codec.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/foundation/ascii.h"
#include "core/foundation/text.h"
#include "core/snippets/clip_transform.h"
#include "core/snippets/json_writer.h"

namespace pellary {
namespace {

// One meaningful line: the count of leading spaces and the text after them. Blank and comment
// lines never become a Line, so content is not empty.
struct Line {
  int indentation = 0;
  std::string content;
};

[[noreturn]] void fail() {
  throw ClipTransformError(ClipTransformError::Code::invalidYAML);
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Cuts at LF, CR, VT, FF, U+0085, U+2028 and U+2029 and drops empty pieces
// (so a CR LF pair needs no special case).
std::vector<std::string_view> nonEmptyPieces(std::string_view text) {
  // The pieces are views into the argument, which must outlive them.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t i = 0;
  // Ends the piece before the separator and starts the next one after it. In "a\r\nb" the cut at 1
  // stores "a", the cut at 2 finds nothing to store, and "b" is left for the end.
  const auto cut = [&](std::size_t separatorLength) {
    if (i > start) pieces.push_back(text.substr(start, i - start));
    i += separatorLength;
    start = i;
  };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      cut(1);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      cut(2);
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      cut(3);
    } else {
      ++i;
    }
  }
  // The last piece has no separator after it and would be lost without this.
  if (i > start) pieces.push_back(text.substr(start, i - start));
  return pieces;
}

std::vector<Line> readLines(std::string_view text) {
  std::vector<Line> lines;
  for (const std::string_view piece : nonEmptyPieces(text)) {
    std::string content = trimmingCharacters(piece, text::CharacterSet::whitespaces);
    // A comment is recognised only at the start of a line; a "#" further on belongs to the
    // content.
    if (content.empty() || content.front() == '#') continue;
    int indentation = 0;
    while (static_cast<std::size_t>(indentation) < piece.size() && piece[indentation] == ' ') ++indentation;

    // A sequence item that holds a mapping entry becomes a bare dash and the
    // entry below it, indented as the item's text is.
    if (startsWith(content, "- ") && content.find(':', 2) != std::string::npos) {
      // For "  - name: x" this gives a dash at 2 and "name: x" at 4, so a following "age: 3"
      // written at column 4 joins the same mapping.
      lines.push_back({indentation, "-"});
      lines.push_back({indentation + 2, content.substr(2)});
    } else {
      lines.push_back({indentation, std::move(content)});
    }
  }
  return lines;
}

std::string trimmed(std::string_view text) {
  return trimmingCharacters(text, text::CharacterSet::whitespacesAndNewlines);
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Checking the digits first keeps text such as "12px" away from the conversion, which would stop
  // at the "p" with a value of 12.
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars takes a minus sign but no plus sign.
  const std::string_view number = text.front() == '+' ? digits : text;
  std::int64_t value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number too large for 64 bits gives nothing, and parseScalar then reads it as floating point.
  if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return std::nullopt;
  return value;
}

// strtod's full grammar (hexadecimal forms, inf, nan) in the C locale, never
// the process locale, and only when it consumes the whole text.
std::optional<double> parseFloatingPoint(const std::string& text) {
  // Created on first use and kept for the life of the process, so later calls share it.
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (text.empty() || cLocale == static_cast<locale_t>(nullptr)) return std::nullopt;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = strtod_l(begin, &end, cLocale);
  // A partial parse is no number: "1.5kg" stops at the "k" and stays a string.
  if (end != begin + text.size()) return std::nullopt;
  return value;
}

// The order decides the type. Integers go before floating point, so "42" stays an integer while
// "4.5" becomes a double. A quoted "42" fails both number parsers because of its quotes and ends
// as a string.
Json parseScalar(const std::string& text) {
  if (text == "~" || asciiEqualsIgnoringCase(text, "null")) return nullptr;
  if (asciiEqualsIgnoringCase(text, "true")) return true;
  if (asciiEqualsIgnoringCase(text, "false")) return false;
  if (auto integer = parseInteger(text)) return *integer;
  if (auto number = parseFloatingPoint(text)) return *number;
  // A lone quote is both first and last character, so the size check keeps it from being taken as
  // a quoted string.
  if (text.size() >= 2) {
    const char first = text.front();
    const char last = text.back();
    if ((first == '"' && last == '"') || (first == '\'' && last == '\'')) {
      // The quotes must be whole characters: a combining mark on a quote
      // makes it part of another character.
      const std::vector<std::string> characters = text::characters(text);
      if (characters.size() >= 2 && characters.front().size() == 1 && characters.back().size() == 1) {
        return text.substr(1, text.size() - 2);
      }
    }
  }
  return text;
}

// Recursive reader over the lines with one shared position that only moves forward. Each entry
// steps past its own line before it looks for a nested block, so the position then stands on the
// first child.
class BlockReader {
 public:
  explicit BlockReader(std::vector<Line> lines) : lines_(std::move(lines)) {}

  Json readDocument() {
    if (lines_.empty()) fail();
    // The first line sets the base indentation, so a document that is indented as a whole still
    // reads.
    Json value = parseBlock(lines_.front().indentation, 1);
    // Lines left over mean the indentation did not fit. In "a: 1" followed by "  b: 2" the mapping
    // at 0 ends before the second line, and the document is refused.
    if (index_ != lines_.size()) fail();
    return value;
  }

 private:
  bool hasLine() const { return index_ < lines_.size(); }
  const Line& line() const { return lines_[index_]; }

  Json parseBlock(int indentation, int depth) {
    // Bounds the recursion, so deeply nested input ends in an error rather than an exhausted
    // stack.
    if (depth > YAMLCodec::maximumDepth) fail();
    if (!hasLine() || line().indentation != indentation) fail();
    const std::string& first = line().content;
    if (startsWith(first, "- ") || first == "-") return parseSequence(indentation, depth);
    return parseMapping(indentation, depth);
  }

  // The block more indented than `indentation` that starts at the current line, if any.
  std::optional<Json> nestedBlock(int indentation, int depth) {
    // A child must be indented deeper than its parent, by any amount; its own first line sets the
    // level for its siblings. A list under a key therefore has to be indented more than the key.
    if (!hasLine() || line().indentation <= indentation) return std::nullopt;
    return parseBlock(line().indentation, depth + 1);
  }

  Json parseSequence(int indentation, int depth) {
    Json list = Json::array();
    while (hasLine() && line().indentation == indentation && startsWith(line().content, "-")) {
      // The item is copied out before the position moves, since line() refers to the current line.
      std::string item = trimmed(std::string_view(line().content).substr(1));
      ++index_;
      if (!item.empty()) {
        list.push_back(parseScalar(item));
      } else if (auto block = nestedBlock(indentation, depth)) {
        list.push_back(std::move(*block));
      } else {
        // A dash with neither text nor a deeper block is an error, unlike a key without a value,
        // which becomes null.
        fail();
      }
    }
    return list;
  }

  Json parseMapping(int indentation, int depth) {
    Json map = Json::object();
    while (hasLine() && line().indentation == indentation && !startsWith(line().content, "-")) {
      const std::string& content = line().content;
      const std::size_t colon = content.find(':');
      if (colon == std::string::npos) fail();
      std::string key = trimmed(std::string_view(content).substr(0, colon));
      if (key.empty()) fail();
      std::string rest = trimmed(std::string_view(content).substr(colon + 1));
      ++index_;
      // Starts as null and stays so when the key has no text and no deeper block.
      Json value;
      if (!rest.empty()) {
        value = parseScalar(rest);
      } else if (auto block = nestedBlock(indentation, depth)) {
        value = std::move(*block);
      }
      // A repeated key overwrites the earlier value, so the last one wins.
      map[key] = std::move(value);
    }
    return map;
  }

  std::vector<Line> lines_;
  std::size_t index_ = 0;
};

bool needsQuotes(std::string_view s) {
  // An empty string has to be quoted, or the entry would look like a key without a value and read
  // back as null.
  if (s.empty()) return true;
  for (const char c : s) {
    if (c == ':' || c == '#' || c == '[' || c == ']' || c == '{' || c == '}') return true;
  }
  for (const char32_t c : text::codePoints(s)) {
    if (text::isUnicodeWhitespace(c)) return true;
  }
  return false;
}

std::string formatScalar(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      char buffer[64];
      std::to_chars_result result{};
      // The library counts unsigned numbers as integers too. Testing for them first keeps values
      // above the signed 64-bit maximum intact.
      if (value.is_number_integer() && value.is_number_unsigned()) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>());
      } else if (value.is_number_integer()) {
        result = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>());
      } else {
        // Writes the shortest digits that read back as the same double, whatever the locale: 0.1
        // gives "0.1".
        result = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
      }
      // The conversion adds no terminating zero, so the end pointer sets the length.
      return std::string(buffer, result.ptr);
    }
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      if (!needsQuotes(s)) return s;
      std::string quoted = "\"";
      for (const char c : s) {
        if (c == '"') quoted += '\\';
        quoted += c;
      }
      quoted += '"';
      return quoted;
    }
    default:
      return "null";
  }
}

bool isCollection(const Json& value) {
  return value.is_object() || value.is_array();
}

// Each entry begins with its own indentation and has no line break at its end; the join at the
// bottom puts breaks between entries only. Members are taken in key order, so equal objects give
// equal text.
std::string encodeValue(const Json& value, std::size_t indentation) {
  const std::string prefix(indentation, ' ');
  std::vector<std::string> entries;
  if (value.is_object()) {
    for (const auto& member : membersInKeyOrder(value)) {
      if (isCollection(member.value())) {
        entries.push_back(prefix + member.key() + ":\n" + encodeValue(member.value(), indentation + 2));
      } else {
        entries.push_back(prefix + member.key() + ": " + formatScalar(member.value()));
      }
    }
  } else if (value.is_array()) {
    for (const Json& element : value) {
      if (isCollection(element)) {
        // The element's first line continues right after the dash.
        const std::string nested = encodeValue(element, indentation + 2);
        // Cuts the nested text's first indentation, since the dash and space fill those two
        // columns. At 0, "  a: 1" and "  b: 2" become "- a: 1" and "  b: 2". The minimum matters
        // for an empty collection, whose text is empty: cutting past its end would throw.
        entries.push_back(prefix + "- " + nested.substr(std::min(indentation + 2, nested.size())));
      } else {
        entries.push_back(prefix + "- " + formatScalar(element));
      }
    }
  } else {
    return prefix + formatScalar(value);
  }
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += '\n';
    out += entries[i];
  }
  return out;
}

}  // namespace

Json YAMLCodec::decode(std::string_view text) {
  // Must come before the split, which recognises multi-byte separators by their raw bytes.
  if (!text::isValidUtf8(text)) fail();
  return BlockReader(readLines(text)).readDocument();
}

std::string YAMLCodec::encode(const Json& value, int indentation) {
  // A negative indentation counts as 0; converted directly it would become a huge unsigned width.
  return encodeValue(value, indentation > 0 ? static_cast<std::size_t>(indentation) : 0);
}

}  // namespace pellary
