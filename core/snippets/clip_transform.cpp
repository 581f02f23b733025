/*
 * Builds the full list of transforms and holds the text helpers they share. The helpers take UTF-8
 * and return new strings, keeping no state between calls. Those that trim or split work on whole
 * characters, so a cluster such as CR LF is not cut in two, while the entity decoder works on byte
 * offsets. Failures that concern the clip's content become ClipTransformError, whose message is
 * chosen from the error code alone.
 */
#include "core/snippets/clip_transform.h"

#include <charconv>
#include <new>
#include <utility>

#include "core/foundation/bytes.h"
#include "core/foundation/regex.h"
#include "core/foundation/text.h"
#include "core/snippets/color_transforms.h"
#include "core/snippets/digest_transforms.h"
#include "core/snippets/encoding_transforms.h"
#include "core/snippets/format_transforms.h"
#include "core/snippets/json_writer.h"
#include "core/snippets/text_transforms.h"

namespace pellary {

namespace {

const char* describe(ClipTransformError::Code code) {
  switch (code) {
    case ClipTransformError::Code::invalidJSON:
      return "The text is not valid JSON.";
    case ClipTransformError::Code::invalidYAML:
      return "The text is not YAML that can be read.";
    case ClipTransformError::Code::invalidCSV:
      return "The text is not valid CSV.";
    case ClipTransformError::Code::invalidColor:
      return "The text is not a colour in the expected notation.";
    case ClipTransformError::Code::unsupportedInput:
      return "The text cannot be transformed this way.";
  }
  // Reached only for a value outside the enumeration; the cases above have no default, so a
  // compiler can warn when a new code lacks a sentence.
  return "The text cannot be transformed.";
}

// Takes a character's first code point. CR LF is a single character that begins with 0x0D, so it
// is recognised here as one separator.
bool isLineSeparator(char32_t c) {
  switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

char32_t firstCodePoint(std::string_view character) {
  auto points = text::codePoints(character);
  // An empty character gives 0, which isLineSeparator does not treat as a separator.
  return points.empty() ? 0 : points.front();
}

// Makes one pass from left to right and does not search the inserted text again. The searched
// string must not be empty: the search would find it at the same position for ever.
void replaceAllOccurrences(std::string& text, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t start = 0;
  std::size_t position = 0;
  while ((position = text.find(what, start)) != std::string::npos) {
    out.append(text, start, position - start);
    out.append(with);
    start = position + what.size();
  }
  out.append(text, start, std::string::npos);
  text = std::move(out);
}

// The scalar a numeric reference names, if it names one.
std::optional<char32_t> referencedScalar(std::string_view digits) {
  // The "x" prefix chooses the base: "65" and "x41" both name U+0041.
  int base = 10;
  if (!digits.empty() && digits.front() == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // from_chars stops at the first character it cannot use, so the end must be compared: "1F"
  // without the prefix reads 1 and is refused because "F" is left over. A number too large for 32
  // bits arrives as an error.
  if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  // Surrogates and values above 0x10FFFF are not Unicode scalar values and have no valid UTF-8
  // form.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

}  // namespace

ClipTransformError::ClipTransformError(Code code) : std::runtime_error(describe(code)), code_(code) {}

NamedClipTransform::NamedClipTransform(std::string id, std::string name, std::string systemImageName)
    : id_(std::move(id)), name_(std::move(name)), systemImageName_(std::move(systemImageName)) {}

namespace clip_kinds {

// Defined by exclusion, unlike the sets below: a kind added to the enumeration counts as textual
// until it is excluded here, but joins the other sets only when named there.
bool isTextual(ClipKind kind) {
  return kind != ClipKind::image && kind != ClipKind::file;
}

bool isDocumentLike(ClipKind kind) {
  return kind == ClipKind::text || kind == ClipKind::richText || kind == ClipKind::code || kind == ClipKind::snippet;
}

bool isTextOrCode(ClipKind kind) {
  return kind == ClipKind::text || kind == ClipKind::code;
}

bool isTextRichTextOrCode(ClipKind kind) {
  return kind == ClipKind::text || kind == ClipKind::richText || kind == ClipKind::code;
}

bool isTextOrRichText(ClipKind kind) {
  return kind == ClipKind::text || kind == ClipKind::richText;
}

bool isTextOrColor(ClipKind kind) {
  return kind == ClipKind::text || kind == ClipKind::color;
}

}  // namespace clip_kinds

std::vector<std::unique_ptr<ClipTransform>> DefaultClipTransforms::all() {
  std::vector<std::unique_ptr<ClipTransform>> transforms;
  transforms.reserve(40);
  // The empty type_identity argument carries the type, so the lambda can deduce T in an ordinary
  // call. Each transform must have a default constructor.
  auto add = [&transforms]<class T>(std::type_identity<T>) { transforms.push_back(std::make_unique<T>()); };
  add(std::type_identity<PlainTextTransform>{});
  add(std::type_identity<TrimTransform>{});
  add(std::type_identity<RemoveLineBreaksTransform>{});
  add(std::type_identity<UppercaseTransform>{});
  add(std::type_identity<LowercaseTransform>{});
  add(std::type_identity<TitleCaseTransform>{});
  add(std::type_identity<SentenceCaseTransform>{});
  add(std::type_identity<SlugifyTransform>{});
  add(std::type_identity<CollapseWhitespaceTransform>{});
  add(std::type_identity<SortLinesTransform>{});
  add(std::type_identity<DeduplicateLinesTransform>{});
  add(std::type_identity<ReverseTextTransform>{});
  add(std::type_identity<RemoveLineNumbersTransform>{});
  add(std::type_identity<Base64EncodeTransform>{});
  add(std::type_identity<URLEncodeTransform>{});
  add(std::type_identity<HTMLEntitiesEncodeTransform>{});
  add(std::type_identity<HexEncodeTransform>{});
  add(std::type_identity<JSONPrettyPrintTransform>{});
  add(std::type_identity<JSONMinifyTransform>{});
  add(std::type_identity<JSONToYAMLTransform>{});
  add(std::type_identity<YAMLToJSONTransform>{});
  add(std::type_identity<ShellEscapeTransform>{});
  add(std::type_identity<JSONStringEscapeTransform>{});
  add(std::type_identity<MarkdownToPlainTextTransform>{});
  add(std::type_identity<HTMLToMarkdownTransform>{});
  add(std::type_identity<RTFToMarkdownTransform>{});
  add(std::type_identity<CSVToMarkdownTableTransform>{});
  add(std::type_identity<MD5Transform>{});
  add(std::type_identity<SHA1Transform>{});
  add(std::type_identity<SHA256Transform>{});
  add(std::type_identity<CharacterCountTransform>{});
  add(std::type_identity<WordCountTransform>{});
  add(std::type_identity<QRCodePayloadTransform>{});
  add(std::type_identity<HEXToRGBTransform>{});
  add(std::type_identity<HEXToHSLTransform>{});
  add(std::type_identity<RGBToHEXTransform>{});
  add(std::type_identity<RGBToHSLTransform>{});
  add(std::type_identity<HSLToHEXTransform>{});
  add(std::type_identity<HSLToRGBTransform>{});
  add(std::type_identity<ColorToNSColorLiteralTransform>{});
  return transforms;
}

std::string replacingMatches(std::string_view text, std::string_view pattern, std::string_view replacementTemplate) {
  auto expression = Regex::tryCompile(pattern);
  if (!expression) return std::string(text);
  // Compiling checks the pattern only; a template that refers to a missing group fails here,
  // during the replacement. Other exceptions pass through.
  try {
    return expression->replaceAll(text, replacementTemplate);
  } catch (const RegexSyntaxError&) {
    // A template naming a group the pattern lacks: as if the step could not be built.
    return std::string(text);
  }
}

std::string trimmingCharacters(std::string_view text, text::CharacterSet set) {
  auto characters = text::characters(text);
  auto inSet = [set](const std::string& character) {
    for (char32_t c : text::codePoints(character)) {
      // One code point outside the set keeps the whole character: a space carrying a combining
      // accent is not trimmed.
      if (!text::contains(set, c)) return false;
    }
    return true;
  };
  std::size_t first = 0;
  std::size_t last = characters.size();
  while (first < last && inSet(characters[first])) ++first;
  while (last > first && inSet(characters[last - 1])) --last;
  // When every character is in the set, first has met last and the result is empty.
  std::string out;
  for (std::size_t i = first; i < last; ++i) out += characters[i];
  return out;
}

// Collects characters until a separator ends the line. "a", CR LF, LF, "b" gives "a" and "b": the
// second separator finds nothing collected and adds no line.
std::vector<std::string> nonEmptyLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (auto& character : text::characters(text)) {
    if (isLineSeparator(firstCodePoint(character))) {
      if (!current.empty()) lines.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next line is
      // collected.
      current.clear();
    } else {
      current += character;
    }
  }
  // The last line may have no separator after it.
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::string lowercaseHex(const std::uint8_t* data, std::size_t size) {
  return hexEncode(data, size);
}

std::string lowercaseHex(const std::vector<std::uint8_t>& bytes) {
  return lowercaseHex(bytes.data(), bytes.size());
}

std::string jsonText(const Json& value, bool prettyPrinted) {
  std::string written;
  try {
    written = writeJson(value, prettyPrinted);
  } catch (const std::bad_alloc&) {
    // Running out of memory says nothing about the JSON, so it must not be turned into invalidJSON
    // by the broader handler below.
    throw;
  } catch (const std::exception&) {
    throw ClipTransformError(ClipTransformError::Code::invalidJSON);
  }
  // Checked on the finished text, because the writer can succeed and still have copied invalid
  // bytes from a string in the value.
  if (!text::isValidUtf8(written)) throw ClipTransformError(ClipTransformError::Code::invalidJSON);
  return written;
}

std::string decodingHTMLEntities(std::string_view text) {
  std::string decoded(text);
  // "&amp;" goes last so that "&amp;lt;" decodes once, to "&lt;".
  replaceAllOccurrences(decoded, "&lt;", "<");
  replaceAllOccurrences(decoded, "&gt;", ">");
  replaceAllOccurrences(decoded, "&quot;", "\"");
  replaceAllOccurrences(decoded, "&#39;", "'");
  replaceAllOccurrences(decoded, "&amp;", "&");

  // One pass over the text left by the named replacements. Matches are found before anything is
  // replaced, so decoded output is not decoded again: "&#38;lt;" ends as "&lt;".
  auto numeric = Regex::tryCompile("&#(x?[0-9A-Fa-f]+);");
  if (!numeric) return decoded;
  auto matches = numeric->allMatches(decoded);
  // Last to first, so earlier offsets stay valid.
  for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
    if (match->groups.empty() || !match->groups.front()) continue;
    // The pattern admits hexadecimal digits without the "x", and numbers of any size; references
    // that referencedScalar refuses, such as "&#1F;" or "&#xD800;", stay in the text.
    if (auto scalar = referencedScalar(*match->groups.front())) {
      decoded.replace(match->begin, match->end - match->begin, text::fromCodePoint(*scalar));
    }
  }
  return decoded;
}

}  // namespace pellary
