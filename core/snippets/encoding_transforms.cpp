/*
 * Re-writes text for other media and converts between JSON and YAML. The encoders work directly on
 * the input string, while the JSON readers share one path: a nesting check, a parse, then a writer
 * or the YAML encoder. Input that a transform here refuses is reported by throwing
 * ClipTransformError through one helper. The transforms keep no state between calls.
 */
#include "core/snippets/encoding_transforms.h"

#include <cstdint>

#include "core/foundation/base64.h"
#include "core/foundation/bytes.h"
#include "core/foundation/json.h"
#include "core/foundation/text.h"
#include "core/foundation/url.h"
#include "core/snippets/json_writer.h"
#include "core/snippets/yaml_codec.h"

namespace pellary {
namespace {

using clip_kinds::isTextOrCode;
using clip_kinds::isTextual;

// Deeper nesting is refused before parsing: the writer and the YAML encoder
// walk values recursively.
constexpr int kMaximumJsonDepth = 512;

// Marked noreturn so that a caller can go on after the check as if the input were good, with no
// dummy return value.
[[noreturn]] void fail(ClipTransformError::Code code) {
  throw ClipTransformError(code);
}

// Scans once without building values, so the limit holds before any tree exists. Brackets inside
// strings do not count. With limit 2, "[[1]]" passes, while "[[[1]]]" returns true at the third
// bracket.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      // The character after a backslash is skipped whatever it is. In "a\"[" the escaped quote
      // therefore does not end the string, and the bracket stays text.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Counted before the comparison, so exactly limit levels are still accepted.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      // A stray closing bracket can take the depth below zero; such text is not valid JSON and is
      // left for the parser to refuse.
      --depth;
    }
  }
  return false;
}

// Bare scalars are accepted at the top level; comments and trailing commas are not.
Json readJson(const std::string& text) {
  // Must come before the parse, which would otherwise build the deep tree first.
  if (nestsDeeperThan(text, kMaximumJsonDepth)) fail(ClipTransformError::Code::invalidJSON);
  // With exceptions off, a syntax error comes back as a discarded value, which the next check
  // turns into this module's own error.
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (value.is_discarded()) fail(ClipTransformError::Code::invalidJSON);
  return value;
}

}  // namespace

Base64EncodeTransform::Base64EncodeTransform()
    : NamedClipTransform("base64-encode", "Base64 Encode", "textformat.123") {}
bool Base64EncodeTransform::applies(ClipKind kind) const {
  return isTextual(kind);
}

URLEncodeTransform::URLEncodeTransform() : NamedClipTransform("url-encode", "URL Encode", "percent") {}
bool URLEncodeTransform::applies(ClipKind kind) const {
  return isTextual(kind);
}

HTMLEntitiesEncodeTransform::HTMLEntitiesEncodeTransform()
    : NamedClipTransform("html-entities", "HTML Entities", "chevron.left.forwardslash.chevron.right") {}
bool HTMLEntitiesEncodeTransform::applies(ClipKind kind) const {
  return isTextual(kind);
}

HexEncodeTransform::HexEncodeTransform() : NamedClipTransform("hex-encode", "Hex Encode", "number") {}
bool HexEncodeTransform::applies(ClipKind kind) const {
  return isTextual(kind);
}

JSONPrettyPrintTransform::JSONPrettyPrintTransform()
    : NamedClipTransform("json-pretty-print", "JSON Pretty Print", "curlybraces") {}
bool JSONPrettyPrintTransform::applies(ClipKind kind) const {
  // The JSON and YAML conversions test for text or code; the plain encoders use isTextual instead.
  return isTextOrCode(kind);
}

JSONMinifyTransform::JSONMinifyTransform()
    : NamedClipTransform("json-minify", "JSON Minify", "arrow.down.right.and.arrow.up.left") {}
bool JSONMinifyTransform::applies(ClipKind kind) const {
  return isTextOrCode(kind);
}

JSONToYAMLTransform::JSONToYAMLTransform() : NamedClipTransform("json-to-yaml", "JSON to YAML", "arrow.right") {}
bool JSONToYAMLTransform::applies(ClipKind kind) const {
  return isTextOrCode(kind);
}

YAMLToJSONTransform::YAMLToJSONTransform() : NamedClipTransform("yaml-to-json", "YAML to JSON", "arrow.left") {}
bool YAMLToJSONTransform::applies(ClipKind kind) const {
  return isTextOrCode(kind);
}

ShellEscapeTransform::ShellEscapeTransform() : NamedClipTransform("shell-escape", "Shell Escape", "terminal") {}
bool ShellEscapeTransform::applies(ClipKind kind) const {
  return isTextual(kind);
}

JSONStringEscapeTransform::JSONStringEscapeTransform()
    : NamedClipTransform("json-string-escape", "JSON String Escape", "quote.opening") {}
bool JSONStringEscapeTransform::applies(ClipKind kind) const {
  return isTextual(kind);
}

// Works on bytes, so text that is not valid UTF-8 is encoded as well.
std::string Base64EncodeTransform::transform(const std::string& text) const {
  return base64Encode(bytesFromString(text));
}

std::string URLEncodeTransform::transform(const std::string& text) const {
  // Checked first, so malformed bytes are refused instead of reaching the percent encoder.
  if (!text::isValidUtf8(text)) fail(ClipTransformError::Code::unsupportedInput);
  return url::percentEncode(text, url::AllowedSet::queryAllowed);
}

std::string HTMLEntitiesEncodeTransform::transform(const std::string& text) const {
  // One pass gives the same text as replacing "&" first and then the others:
  // no inserted reference holds a character that a later step replaces.
  std::string out;
  // A lower bound: each character gives at least one byte, and escaped ones make the string grow
  // further.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Reads the string's bytes through its length, so embedded zero bytes are included.
std::string HexEncodeTransform::transform(const std::string& text) const {
  return lowercaseHex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Parses and writes afresh instead of re-indenting, so the input's own spacing has no influence on
// the result.
std::string JSONPrettyPrintTransform::transform(const std::string& text) const {
  return jsonText(readJson(text), true);
}

std::string JSONMinifyTransform::transform(const std::string& text) const {
  return jsonText(readJson(text), false);
}

std::string JSONToYAMLTransform::transform(const std::string& text) const {
  return YAMLCodec::encode(readJson(text), 0);
}

std::string YAMLToJSONTransform::transform(const std::string& text) const {
  return jsonText(YAMLCodec::decode(text), true);
}

// Single quotes keep a POSIX shell from expanding anything inside them, but cannot hold a single
// quote. Each one therefore closes the quoting, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. Empty text becomes '', which is still one argument.
std::string ShellEscapeTransform::transform(const std::string& text) const {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::string JSONStringEscapeTransform::transform(const std::string& text) const {
  // The writer would refuse a string that is not UTF-8; that is this
  // transform's own unsupported-input case.
  if (!text::isValidUtf8(text)) fail(ClipTransformError::Code::unsupportedInput);
  // Wrapping the string in an array reuses the writer's escaping. The text a/b is written as
  // ["a\/b"].
  Json array = Json::array();
  array.push_back(text);
  const std::string written = writeJson(array, false);
  // Drops only the array's brackets, so the surrounding double quotes stay in the result. This
  // relies on the compact form; pretty printing would leave line breaks and indentation inside the
  // brackets.
  return written.substr(1, written.size() - 2);
}

}  // namespace pellary
