/*
 * Runs the encoding, escaping, JSON and YAML transforms on literal inputs and compares exact
 * output or the error code. Successful conversions call transform directly, while refusals go
 * through one helper that turns a thrown ClipTransformError into a value. Identity data and the
 * clip kinds each transform accepts are checked from one table through the shared base class.
 */
#include "core/snippets/encoding_transforms.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pellary {
namespace {

using Code = ClipTransformError::Code;

// Gives the error code of a refused text, or nullopt when the transform succeeds, so an unexpected
// success fails the comparison. Exceptions of other types are not caught here and fail the test
// that called it.
std::optional<Code> failureOf(const ClipTransform& transform, const std::string& text) {
  try {
    transform.transform(text);
  } catch (const ClipTransformError& error) {
    return error.code();
  }
  return std::nullopt;
}

// The case table below stores references to these sets, so they have to outlive it.
const std::set<ClipKind> kSetA{ClipKind::text,  ClipKind::richText, ClipKind::url,
                               ClipKind::color, ClipKind::code,     ClipKind::snippet};
const std::set<ClipKind> kSetC{ClipKind::text, ClipKind::code};

TEST(EncodingTransforms, IdentityAndKinds) {
  const struct {
    std::shared_ptr<ClipTransform> transform;
    const char* id;
    const char* name;
    const char* symbol;
    const std::set<ClipKind>& kinds;
  } cases[] = {
      {std::make_shared<Base64EncodeTransform>(), "base64-encode", "Base64 Encode", "textformat.123", kSetA},
      {std::make_shared<URLEncodeTransform>(), "url-encode", "URL Encode", "percent", kSetA},
      {std::make_shared<HTMLEntitiesEncodeTransform>(), "html-entities", "HTML Entities",
       "chevron.left.forwardslash.chevron.right", kSetA},
      {std::make_shared<HexEncodeTransform>(), "hex-encode", "Hex Encode", "number", kSetA},
      {std::make_shared<JSONPrettyPrintTransform>(), "json-pretty-print", "JSON Pretty Print", "curlybraces", kSetC},
      {std::make_shared<JSONMinifyTransform>(), "json-minify", "JSON Minify", "arrow.down.right.and.arrow.up.left",
       kSetC},
      {std::make_shared<JSONToYAMLTransform>(), "json-to-yaml", "JSON to YAML", "arrow.right", kSetC},
      {std::make_shared<YAMLToJSONTransform>(), "yaml-to-json", "YAML to JSON", "arrow.left", kSetC},
      {std::make_shared<ShellEscapeTransform>(), "shell-escape", "Shell Escape", "terminal", kSetA},
      {std::make_shared<JSONStringEscapeTransform>(), "json-string-escape", "JSON String Escape", "quote.opening",
       kSetA},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.transform->id(), c.id);
    EXPECT_EQ(c.transform->name(), c.name);
    EXPECT_EQ(c.transform->systemImageName(), c.symbol);
    // Going through every kind checks refusals as well as acceptances: a kind absent from the set
    // must give false.
    for (const ClipKind kind : allCases<ClipKind>()) {
      EXPECT_EQ(c.transform->applies(kind), c.kinds.count(kind) == 1) << c.id << " " << rawValue(kind);
    }
  }
}

TEST(EncodingTransforms, Base64AndHex) {
  EXPECT_EQ(Base64EncodeTransform().transform(""), "");
  // One leftover byte is padded with two signs, two leftover bytes with one.
  EXPECT_EQ(Base64EncodeTransform().transform("a"), "YQ==");
  EXPECT_EQ(Base64EncodeTransform().transform("ab"), "YWI=");
  EXPECT_EQ(Base64EncodeTransform().transform("\xC3\xA9t\xC3\xA9"), "w6l0w6k=");
  EXPECT_EQ(HexEncodeTransform().transform("\xC3\xA9"), "c3a9");
  // The explicit length 3 keeps the trailing zero byte, which would otherwise end the string. Hex
  // works on bytes, so the invalid UTF-8 byte FF is accepted.
  EXPECT_EQ(HexEncodeTransform().transform(std::string("\n\xFF\0", 3)), "0aff00");
  EXPECT_EQ(HexEncodeTransform().transform(""), "");
}

TEST(EncodingTransforms, URLEncodeKeepsTheQuerySet) {
  const URLEncodeTransform encode;
  // Separators stay as they are, so a value that contains & or = is not protected by this
  // transform.
  EXPECT_EQ(encode.transform("a&b=c/d?e"), "a&b=c/d?e");
  EXPECT_EQ(encode.transform("-._~!$'()*+,;:@"), "-._~!$'()*+,;:@");
  // The percent sign itself becomes %25, so text that is already encoded gets encoded again. A
  // character of two bytes gives two escapes.
  EXPECT_EQ(encode.transform("a b%c#d\xC3\xA9"), "a%20b%25c%23d%C3%A9");
  EXPECT_EQ(encode.transform("[\"]\n"), "%5B%22%5D%0A");
  // A lead byte with no continuation is not valid UTF-8 and is refused rather than escaped.
  EXPECT_EQ(failureOf(encode, "bad \xC3"), Code::unsupportedInput);
}

TEST(EncodingTransforms, HTMLEntitiesEscapeAmpersandFirst) {
  const HTMLEntitiesEncodeTransform encode;
  EXPECT_EQ(encode.transform("a&lt;b"), "a&amp;lt;b");
  // Were the ampersand replaced after the angle brackets, the & of each new &lt; would be escaped
  // again, giving &amp;lt;.
  EXPECT_EQ(encode.transform("<a href=\"x\">it's</a>"), "&lt;a href=&quot;x&quot;&gt;it&#39;s&lt;/a&gt;");
}

TEST(EncodingTransforms, ShellEscapeQuotesOneWord) {
  // A single quote cannot occur inside single quotes, so the word is closed, an escaped quote is
  // added and the word is reopened: 'it' then \' then 's'.
  EXPECT_EQ(ShellEscapeTransform().transform("it's"), "'it'\\''s'");
  // Without the quotes an empty argument would vanish from the command line.
  EXPECT_EQ(ShellEscapeTransform().transform(""), "''");
  EXPECT_EQ(ShellEscapeTransform().transform("$(rm -rf ~) `x` \"y\""), "'$(rm -rf ~) `x` \"y\"'");
}

TEST(EncodingTransforms, JSONStringEscape) {
  const JSONStringEscapeTransform escape;
  EXPECT_EQ(escape.transform("line\n\"quoted\""), "\"line\\n\\\"quoted\\\"\"");
  EXPECT_EQ(escape.transform("a/b\\\t\x01\xC3\xA9"), "\"a\\/b\\\\\\t\\u0001\xC3\xA9\"");
  EXPECT_EQ(escape.transform(""), "\"\"");
  EXPECT_EQ(failureOf(escape, "\xFF"), Code::unsupportedInput);
}

TEST(EncodingTransforms, JSONPrettyPrintAndMinify) {
  const JSONPrettyPrintTransform pretty;
  const JSONMinifyTransform minify;
  const std::string prettyForm = pretty.transform(R"({"b":1,"a":2})");
  EXPECT_EQ(prettyForm, "{\n  \"a\" : 2,\n  \"b\" : 1\n}");
  // Minifying the pretty form shows that the layout adds only white space and that the sorted key
  // order is kept.
  EXPECT_EQ(minify.transform(prettyForm), R"({"a":2,"b":1})");
  // A whole number written as 2.0 loses its fraction.
  EXPECT_EQ(pretty.transform(" [1, 2.0, \"x\"] "), "[\n  1,\n  2,\n  \"x\"\n]");
  EXPECT_EQ(minify.transform("42"), "42");
  EXPECT_EQ(minify.transform("\"s\""), "\"s\"");
  EXPECT_EQ(minify.transform(R"({"u":"https://example.org/a"})"), R"({"u":"https:\/\/example.org\/a"})");
}

TEST(EncodingTransforms, NotJSONFailsWithInvalidJSON) {
  // Strict JSON only: trailing commas, comments, single quotes, invalid UTF-8 and a second
  // document are refused. 1e400 is well-formed but exceeds the range of a double.
  const char* cases[] = {
      "",         "[1, 2,]",           "{\"a\": 1,}", "// note\n{}", "{\"a\": 1 /* note */}",
      "{'a': 1}", "{\"a\": \"\xFF\"}", "[1] [2]",     "1e400",
  };
  for (const char* text : cases) {
    EXPECT_EQ(failureOf(JSONPrettyPrintTransform(), text), Code::invalidJSON) << text;
    EXPECT_EQ(failureOf(JSONMinifyTransform(), text), Code::invalidJSON) << text;
    EXPECT_EQ(failureOf(JSONToYAMLTransform(), text), Code::invalidJSON) << text;
  }
}

TEST(EncodingTransforms, DeepNestingIsRefusedNotOverflowed) {
  // Builds arrays nested depth levels deep; nested(2) is "[[]]".
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The limit is inclusive: 512 levels pass and 513 fail. The 100000 case must also end in an
  // ordinary error, where unlimited recursion could exhaust the stack.
  EXPECT_NO_THROW(JSONMinifyTransform().transform(nested(512)));
  EXPECT_EQ(failureOf(JSONMinifyTransform(), nested(513)), Code::invalidJSON);
  EXPECT_EQ(failureOf(JSONToYAMLTransform(), nested(100000)), Code::invalidJSON);
  // Brackets inside strings do not count.
  EXPECT_NO_THROW(JSONMinifyTransform().transform("[\"" + std::string(1000, '[') + "\\\"\"]"));
}

TEST(EncodingTransforms, JSONToYAML) {
  // Keys are sorted, a list is indented below its key, and the string with a space is quoted. The
  // text ends without a line break.
  EXPECT_EQ(JSONToYAMLTransform().transform(R"({"b":[1,{"c":"x y"}],"a":null})"), "a: null\nb:\n  - 1\n  - c: \"x y\"");
  EXPECT_EQ(JSONToYAMLTransform().transform("\"a b\""), "\"a b\"");
}

TEST(EncodingTransforms, YAMLToJSON) {
  const YAMLToJSONTransform toJson;
  EXPECT_EQ(toJson.transform("a: 1\nb: true\nc: ~\nd: 2.5"),
            "{\n  \"a\" : 1,\n  \"b\" : true,\n  \"c\" : null,\n  \"d\" : 2.5\n}");
  // YAML reads 0x10 as a hexadecimal integer, so JSON gets 16, and the slash is escaped as in the
  // other JSON output.
  EXPECT_EQ(toJson.transform("- x/y\n- 0x10"), "[\n  \"x\\/y\",\n  16\n]");
  // A bare scalar is valid YAML, yet it is refused here, as is empty text.
  EXPECT_EQ(failureOf(toJson, "just a scalar"), Code::invalidYAML);
  EXPECT_EQ(failureOf(toJson, ""), Code::invalidYAML);
  // Readable YAML whose number JSON cannot hold.
  EXPECT_EQ(failureOf(toJson, "a: inf"), Code::invalidJSON);
  EXPECT_EQ(failureOf(toJson, "a: nan"), Code::invalidJSON);
}

}  // namespace
}  // namespace pellary
