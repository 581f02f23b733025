/*
 * Pins down the YAML subset that YAMLCodec reads and writes. Decoding goes by lines and
 * indentation, and gives each plain scalar its type from its spelling; text it cannot read ends in
 * a ClipTransformError with the code invalidYAML. Encoding turns Json into indented blocks. The
 * last test ties the two together and shows which values change on the way through both.
 */
#include "core/snippets/yaml_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/snippets/clip_transform.h"

namespace pellary {
namespace {

// A successful decode or another error code gives false, and an exception of another type passes
// through and fails the test.
bool rejects(const std::string& yaml) {
  try {
    YAMLCodec::decode(yaml);
  } catch (const ClipTransformError& error) {
    return error.code() == ClipTransformError::Code::invalidYAML;
  }
  return false;
}

TEST(YAMLCodecDecode, TypesScalars) {
  const Json value = YAMLCodec::decode("a: 1\nb: true\nc: ~\nd: 2.5");
  ASSERT_TRUE(value.is_object());
  EXPECT_TRUE(value["a"].is_number_integer());
  EXPECT_EQ(value["a"], 1);
  EXPECT_EQ(value["b"], true);
  EXPECT_TRUE(value["c"].is_null());
  EXPECT_TRUE(value["d"].is_number_float());
  EXPECT_EQ(value["d"], 2.5);
}

TEST(YAMLCodecDecode, ScalarRules) {
  // Null and booleans ignore case, and "0x1p3" is a hexadecimal float, 1 times 2 to the power 3.
  // Quotes come off only when both ends match, and the content then stays a string, so '12' is not
  // a number. Bracketed lists and trailing "#" notes are kept as plain text.
  const struct {
    const char* text;
    Json expected;
  } cases[] = {
      {"NULL", nullptr},
      {"False", false},
      {"+5", 5},
      {"-0", 0},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", 9223372036854775808.0},  // past int64: a double
      {"1e3", 1000.0},
      {".5", 0.5},
      {"0x1p3", 8.0},
      {"\"true\"", "true"},
      {"'12'", "12"},
      {"\"a\\nb\"", "a\\nb"},  // escapes stay as written
      {"\"", "\""},
      {"\"a'", "\"a'"},
      {"[1, 2]", "[1, 2]"},
      {"x # note", "x # note"},
      {"yes", "yes"},
  };
  for (const auto& c : cases) {
    const Json value = YAMLCodec::decode(std::string("k: ") + c.text);
    EXPECT_EQ(value["k"], c.expected) << c.text;
    // The kind of number is compared on its own: "1e3" has to come back as a float, not as the
    // integer 1000.
    EXPECT_EQ(value["k"].is_number_float(), c.expected.is_number_float()) << c.text;
  }
  const Json infinite = YAMLCodec::decode("k: -inf");
  EXPECT_TRUE(std::isinf(infinite["k"].get<double>()));
}

TEST(YAMLCodecDecode, NestedBlocks) {
  // "empty:" has no deeper line below it and so becomes null. Keys after "- key: v" line up with
  // "key", two columns past the dash. A colon needs no space after it, so "a:b" is a map and not a
  // string.
  const Json value = YAMLCodec::decode(
      "# settings\n"
      "name: demo\n"
      "empty:\n"
      "items:\n"
      "  - plain\n"
      "  - key: v\n"
      "    other: 2\n"
      "  -\n"
      "    - inner\n"
      "links:\n"
      "  - https://example.org\n"
      "  - a:b\n");
  EXPECT_EQ(value, Json::parse(R"({
    "name": "demo", "empty": null,
    "items": ["plain", {"key": "v", "other": 2}, ["inner"]],
    "links": [{"https": "//example.org"}, {"a": "b"}]
  })"));
}

TEST(YAMLCodecDecode, LineBreaksIndentationAndRepeatedKeys) {
  // The literal is split because "d" is a hexadecimal digit and would otherwise be read as part of
  // the escape before it. The three bytes are U+2028, which ends a line just as "\r\n" and a lone
  // "\r" do.
  EXPECT_EQ(YAMLCodec::decode("a: 1\r\nb: 2\rc: 3\xE2\x80\xA8"
                              "d: 4"),
            Json::parse(R"({"a":1,"b":2,"c":3,"d":4})"));
  // The first line sets the top level, here two spaces, and the rest is measured from it.
  EXPECT_EQ(YAMLCodec::decode("  a: 1\n  b:\n    - x"), Json::parse(R"({"a":1,"b":["x"]})"));
  // A tab is not indentation: the line below "a:" sits at the top level.
  EXPECT_EQ(YAMLCodec::decode("a:\n\tb: 1"), Json::parse(R"({"a":null,"b":1})"));
  EXPECT_EQ(YAMLCodec::decode("a: 1\na: 2"), Json::parse(R"({"a":2})"));
  // Quotes are not taken off keys, unlike values.
  EXPECT_EQ(YAMLCodec::decode("\"q\": 1"), Json::parse(R"({"\"q\"":1})"));
}

TEST(YAMLCodecDecode, RejectsWhatItCannotRead) {
  const char* cases[] = {
      "",
      "\n\n# only a comment\n",
      "42",         // a lone scalar
      "---\na: 1",  // a document marker
      "key without colon",
      ": value",       // empty key
      "a:\n- 1\n- 2",  // list at the key's own indentation
      "a: 1\n  b: 2",  // deeper line under a key that has a value
      "a: 1\n- b",     // sequence after a mapping
      "- a\nb: 1",
      "-\n- b",        // bare dash without a block below
      "  a: 1\nb: 2",  // top level ends at the shallower line
      "a: \xFF",       // not UTF-8
  };
  for (const char* yaml : cases) EXPECT_TRUE(rejects(yaml)) << yaml;
}

TEST(YAMLCodecDecode, RefusesNestingBeyondTheLimit) {
  // Depth 2 gives "k:", " k:" and "  k: 1", so the text holds depth + 1 nested maps. The deepest
  // text accepted below therefore has exactly maximumDepth maps.
  const auto nested = [](int depth) {
    std::string yaml;
    for (int level = 0; level < depth; ++level) yaml += std::string(static_cast<std::size_t>(level), ' ') + "k:\n";
    return yaml + std::string(static_cast<std::size_t>(depth), ' ') + "k: 1";
  };
  EXPECT_NO_THROW(YAMLCodec::decode(nested(YAMLCodec::maximumDepth - 1)));
  EXPECT_TRUE(rejects(nested(YAMLCodec::maximumDepth)));
}

TEST(YAMLCodecEncode, MapsListsAndScalars) {
  // Keys come out in sorted order, not in the order of the source text.
  EXPECT_EQ(YAMLCodec::encode(Json::parse(R"({"b":1,"a":2})")), "a: 2\nb: 1");
  EXPECT_EQ(YAMLCodec::encode(Json::parse(R"([{"a":1,"b":2},{"c":3}])")), "- a: 1\n  b: 2\n- c: 3");
  // A list inside a list starts on its parent's dash line, and its later items are indented two
  // more columns to line up with the first.
  EXPECT_EQ(YAMLCodec::encode(Json::parse(R"({"a":{"b":[1,[2,3]]},"c":null})")),
            "a:\n  b:\n    - 1\n    - - 2\n      - 3\nc: null");
  EXPECT_EQ(YAMLCodec::encode(Json::parse(R"({"a":[]})")), "a:\n");
  // The second argument is the indentation of the outermost level in spaces.
  EXPECT_EQ(YAMLCodec::encode(Json::parse(R"({"a":1})"), 4), "    a: 1");
  EXPECT_EQ(YAMLCodec::encode(Json::parse("[true, 2.5, 1e100]")), "- true\n- 2.5\n- 1e+100");
  EXPECT_EQ(YAMLCodec::encode(Json("plain"), 2), "  plain");
}

TEST(YAMLCodecEncode, QuotesOnlyStringsThatWouldMisread) {
  // Quoting depends on the characters, not on how the text would be read: white space, ":", "#",
  // brackets or an empty string call for quotes, while "null" and "12" go out bare. Inside quotes
  // a line break stays raw and a double quote gets a backslash.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"yes", "yes"},
      {"null", "null"},
      {"12", "12"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"k:v", "\"k:v\""},
      {"#x", "\"#x\""},
      {"[x]", "\"[x]\""},
      {"a\nb", "\"a\nb\""},
      {"a\xC2\xA0"
       "b",
       "\"a\xC2\xA0"
       "b\""},  // no-break space is white space
      {"say \"hi\" now", "\"say \\\"hi\\\" now\""},
  };
  for (const auto& c : cases) EXPECT_EQ(YAMLCodec::encode(Json::array({c.text})), std::string("- ") + c.expected);
}

TEST(YAMLCodecEncode, ReadsBackWhereTheFormAllows) {
  // Since they were written without quotes, the strings "null" and "12" come back as null and the
  // number 12.
  EXPECT_EQ(YAMLCodec::decode(YAMLCodec::encode(Json::array({"yes", "null", "12"}))),
            Json::parse(R"(["yes", null, 12])"));
  EXPECT_EQ(YAMLCodec::decode(YAMLCodec::encode(Json::parse(R"({"k":{}})"))), Json::parse(R"({"k":null})"));
  const Json document = Json::parse(R"({"list":[{"a":1,"b":[true,"x y"]},"z"],"n":2.5})");
  // This document survives because "x y" is quoted on the way out and no string in it looks like
  // another type.
  EXPECT_EQ(YAMLCodec::decode(YAMLCodec::encode(document)), document);
  // An empty map inside a list is a bare dash, which does not read back.
  EXPECT_EQ(YAMLCodec::encode(Json::parse("[{}]")), "- ");
  EXPECT_TRUE(rejects(YAMLCodec::encode(Json::parse("[{}]"))));
}

}  // namespace
}  // namespace pellary
