/*
 * Parses JSON text and converts between JSON values and typed C++ values. Callers usually fetch a
 * member with required or optional and pass it to a typed reader; dates, bytes and UUIDs build on
 * the number and string readers. The key given to a reader serves only to name the value in the
 * JsonDecodingError thrown on a mismatch.
 */
#include "core/foundation/json.h"

#include <cmath>

#include "core/foundation/base64.h"

namespace pellary {

namespace {

std::string quoted(std::string_view key) {
  return "\"" + std::string(key) + "\"";
}

}  // namespace

Json parseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    throw JsonDecodingError("The data is not valid JSON (byte " + std::to_string(e.byte) + ").");
  }
}

namespace json {

// The number carries no unit, so the reader must use the same strategy as the writer: 1.5 seconds
// after 1970 is written as 1.5 or as 1500, depending on it.
Json encodeDate(Date date, const JsonCoding& coding) {
  switch (coding.dates) {
    case DateStrategy::secondsSinceReferenceDate:
      return date.secondsSinceReferenceDate();
    case DateStrategy::secondsSince1970:
      return date.secondsSince1970;
    case DateStrategy::millisecondsSince1970:
      return date.secondsSince1970 * 1000.0;
  }
  return date.secondsSince1970;
}

Date decodeDate(const Json& value, const JsonCoding& coding, std::string_view key) {
  const double number = asDouble(value, key);
  switch (coding.dates) {
    case DateStrategy::secondsSinceReferenceDate:
      return Date::fromSecondsSinceReferenceDate(number);
    case DateStrategy::secondsSince1970:
      return Date::fromSecondsSince1970(number);
    case DateStrategy::millisecondsSince1970:
      return Date::fromSecondsSince1970(number / 1000.0);
  }
  return Date::fromSecondsSince1970(number);
}

Json encodeBytes(const Bytes& bytes) {
  return base64Encode(bytes);
}

Bytes decodeBytes(const Json& value, std::string_view key) {
  // asString rejects a value of another type first, so the Base64 message appears only for actual
  // strings.
  auto decoded = base64Decode(asString(value, key));
  if (!decoded) throw JsonDecodingError(quoted(key) + " is not valid Base64.");
  return *decoded;
}

const Json& object(const Json& value, std::string_view what) {
  if (!value.is_object()) throw JsonDecodingError(std::string(what) + " is not a JSON object.");
  return value;
}

// The result refers into obj and is valid only while obj lives unchanged. A null member counts as
// an error of its own, so callers never receive a null value.
const Json& required(const Json& obj, std::string_view key) {
  if (!obj.is_object()) throw JsonDecodingError("Expected an object holding " + quoted(key) + ".");
  const auto it = obj.find(key);
  if (it == obj.end()) throw JsonDecodingError("The key " + quoted(key) + " is missing.");
  if (it->is_null()) throw JsonDecodingError("The key " + quoted(key) + " is null.");
  return *it;
}

// A missing key and an explicit null both give nullptr, but a value that is not an object still
// throws. The pointer refers into obj, as with required.
const Json* optional(const Json& obj, std::string_view key) {
  if (!obj.is_object()) throw JsonDecodingError("Expected an object holding " + quoted(key) + ".");
  const auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string asString(const Json& value, std::string_view key) {
  if (!value.is_string()) throw JsonDecodingError(quoted(key) + " is not a string.");
  return value.get<std::string>();
}

bool asBool(const Json& value, std::string_view key) {
  if (!value.is_boolean()) throw JsonDecodingError(quoted(key) + " is not a boolean.");
  return value.get<bool>();
}

std::int64_t asInt64(const Json& value, std::string_view key) {
  if (value.is_number_integer()) {
    // Unsigned values reach above the signed range: 9223372036854775808 is one more than INT64_MAX
    // and would not survive the conversion below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      throw JsonDecodingError(quoted(key) + " is out of range.");
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // A whole number written with a fraction part ("3.0") still reads as an integer.
    const double d = value.get<double>();
    // The upper bound is exclusive because the constant is exactly 2^63 as a double, one past
    // INT64_MAX; the lower bound, -2^63, does fit. The range must be checked before the cast,
    // which is undefined outside it. A value such as 3.5 fails the trunc test.
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
      return static_cast<std::int64_t>(d);
    }
  }
  throw JsonDecodingError(quoted(key) + " is not an integer.");
}

double asDouble(const Json& value, std::string_view key) {
  // Integers pass too, but above 2^53 they may be rounded: 9007199254740993 reads as
  // 9007199254740992.
  if (!value.is_number()) throw JsonDecodingError(quoted(key) + " is not a number.");
  return value.get<double>();
}

Uuid asUuid(const Json& value, std::string_view key) {
  auto parsed = Uuid::parse(asString(value, key));
  if (!parsed) throw JsonDecodingError(quoted(key) + " is not a UUID.");
  return *parsed;
}

}  // namespace json

}  // namespace pellary
