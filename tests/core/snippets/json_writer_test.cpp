/*
 * Pins down the exact text writeJson produces, in pretty layout when its second argument is true
 * and compact layout when false. Values are parsed or built directly, then written and compared.
 * Values with no JSON form, such as infinities or invalid UTF-8, must raise JsonWriteError.
 */
#include "core/snippets/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace pellary {
namespace {

TEST(JsonWriter, PrettyLayoutSortsKeysAndSpacesTheColon) {
  const Json value = Json::parse(R"({"b":1,"a":2})");
  EXPECT_EQ(writeJson(value, true), "{\n  \"a\" : 2,\n  \"b\" : 1\n}");
  EXPECT_EQ(writeJson(value, false), R"({"a":2,"b":1})");
}

TEST(JsonWriter, PrettyLayoutIndentsNestedValuesTwoSpacesPerLevel) {
  const Json value = Json::parse(R"({"z":[1,{"y":null,"x":[]}],"e":{}})");
  // Sorting applies at every level, so "x" precedes "y" inside the array too. Empty containers
  // stay on one line as [] and {}.
  EXPECT_EQ(writeJson(value, true),
            "{\n"
            "  \"e\" : {},\n"
            "  \"z\" : [\n"
            "    1,\n"
            "    {\n"
            "      \"x\" : [],\n"
            "      \"y\" : null\n"
            "    }\n"
            "  ]\n"
            "}");
  EXPECT_EQ(writeJson(value, false), R"({"e":{},"z":[1,{"x":[],"y":null}]})");
}

TEST(JsonWriter, EscapesQuoteBackslashSlashAndControlCharacters) {
  // The zero byte is added separately because a literal would end at it. Only control characters
  // below 0x20 are escaped: 0x7F and U+2028 pass through as they are.
  const std::string input = std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f") + "\xC3\xA9\xE2\x80\xA8" + std::string(1, '\0');
  EXPECT_EQ(writeJson(Json(input), false),
            "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\xE2\x80\xA8\\u0000\"");
}

TEST(JsonWriter, WritesFragmentsAndNumberForms) {
  // The largest unsigned value does not fit a signed 64-bit integer, so it must be written from
  // its unsigned form. Whole doubles lose the fraction, yet negative zero keeps its sign.
  const struct {
    Json value;
    const char* expected;
  } cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "true"},
      {Json(false), "false"},
      {Json(std::int64_t{-42}), "-42"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(2.5), "2.5"},
      {Json(2.0), "2"},
      {Json(0.1), "0.1"},
      {Json(1e100), "1e+100"},
      {Json(-0.0), "-0"},
      {Json("http://a/b"), "\"http:\\/\\/a\\/b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(writeJson(c.value, true), c.expected) << c.value.dump();
}

TEST(JsonWriter, RefusesWhatJsonCannotHold) {
  // The array case shows that a bad number is found below the top level, and the object case that
  // keys are checked like values.
  const Json cases[] = {
      Json(std::numeric_limits<double>::infinity()),
      Json(std::nan("")),
      Json::array({1, std::numeric_limits<double>::infinity()}),
      Json("\xC3"),                 // cut short
      Json("\xED\xA0\x80"),         // a surrogate
      Json("\xC0\xAF"),             // overlong
      Json::object({{"\xFF", 1}}),  // key
      Json::binary({1, 2}),
  };
  for (const auto& value : cases) {
    EXPECT_THROW(writeJson(value, false), JsonWriteError);
  }
}

TEST(JsonWriter, OrdersKeysByScalarValueOfTheirCanonicalComposition) {
  // "e" + combining acute composes to U+00E9, which sorts after "f" though
  // its bytes sort before; upper-case letters precede lower-case ones.
  Json value = Json::object();
  value["e\xCC\x81"] = 1;
  value["f"] = 2;
  value["B"] = 3;
  value["a"] = 4;
  // Composition serves only for comparing: the order is 42, 61, 66, E9 in hexadecimal, but the
  // last key is written with its original three bytes.
  EXPECT_EQ(writeJson(value, false), "{\"B\":3,\"a\":4,\"f\":2,\"e\xCC\x81\":1}");
}

}  // namespace
}  // namespace pellary
