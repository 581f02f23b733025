/*
 * Checks the JSON helpers that records are read and written with: dates under three strategies,
 * required and optional keys with a converter for each, and parse errors. Failures surface as
 * JsonDecodingError.
 */
#include "core/foundation/json.h"

#include <gtest/gtest.h>

namespace pellary {
namespace {

TEST(JsonDates, EachStrategyWritesAndReadsItsOwnEpoch) {
  const Date date = Date::fromSecondsSince1970(978307200.5);
  struct Case {
    DateStrategy strategy;
    double written;
  };
  // The two epochs lie 978307200 seconds apart, so the same instant is 0.5 in one and 978307200.5
  // in the other. The half second shows that fractions survive in all three.
  for (const auto& [strategy, written] :
       {Case{DateStrategy::secondsSinceReferenceDate, 0.5}, Case{DateStrategy::secondsSince1970, 978307200.5},
        Case{DateStrategy::millisecondsSince1970, 978307200500.0}}) {
    const JsonCoding coding{strategy};
    EXPECT_DOUBLE_EQ(json::encodeDate(date, coding).get<double>(), written);
    EXPECT_EQ(json::decodeDate(Json(written), coding, "d"), date);
  }
  EXPECT_THROW(json::decodeDate(Json("2001-01-01"), {}, "d"), JsonDecodingError);
}

TEST(JsonAccess, RequiredAndOptionalKeysFollowTheRecordConventions) {
  const Json j = parseJson(R"({"a": 1, "b": null, "c": "x", "d": 3.0, "e": 3.5, "f": "Zm9v", "g": "Zm9"})");
  EXPECT_EQ(json::get(j, "a", json::asInt64), 1);
  // 3.0 is accepted as an integer because it has no fraction; 3.5 below is refused, not rounded.
  EXPECT_EQ(json::get(j, "d", json::asInt64), 3);
  EXPECT_THROW(json::get(j, "e", json::asInt64), JsonDecodingError);
  EXPECT_THROW(json::get(j, "b", json::asString), JsonDecodingError);  // null is not present
  EXPECT_THROW(json::get(j, "missing", json::asString), JsonDecodingError);
  EXPECT_FALSE(json::getOptional(j, "b", json::asString).has_value());
  EXPECT_FALSE(json::getOptional(j, "missing", json::asString).has_value());
  EXPECT_THROW(json::getOptional(j, "c", json::asInt64), JsonDecodingError);  // present, wrong type
  EXPECT_EQ(json::get(j, "f", json::decodeBytes), bytesFromString("foo"));
  // "Zm9" lacks its padding, and bytes are decoded strictly.
  EXPECT_THROW(json::get(j, "g", json::decodeBytes), JsonDecodingError);
}

TEST(JsonParse, MalformedTextIsADecodingErrorWithoutTheText) {
  try {
    // The trailing comma makes the text malformed. The message must not repeat the input, since it
    // may end up in places where the content does not belong.
    parseJson(R"({"secret": "hunter2",})");
    FAIL() << "expected a decoding error";
  } catch (const JsonDecodingError& e) {
    EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos);
  }
}

}  // namespace
}  // namespace pellary
