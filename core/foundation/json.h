#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/foundation/bytes.h"
#include "core/foundation/date.h"
#include "core/foundation/enum_traits.h"
#include "core/foundation/export.h"
#include "core/foundation/uuid.h"

namespace pellary {

using Json = nlohmann::json;

// How dates travel in a JSON form; the record imposes none, its coder decides.
enum class DateStrategy {
  secondsSinceReferenceDate,  // seconds since 2001-01-01 (the settings document)
  secondsSince1970,
  millisecondsSince1970,  // sync envelopes
};

struct JsonCoding {
  DateStrategy dates = DateStrategy::secondsSinceReferenceDate;
  // Bytes are always standard Base64 text.
};

// A JSON form that does not match the expected record. The message names the
// key and what was wrong with it, never the value.
class PELLARY_CORE_EXPORT JsonDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Specialise for each record with a JSON form:
//   static Json encode(const T&, const JsonCoding&);
//   static T decode(const Json&, const JsonCoding&);
template <class T>
struct JsonCodec;

template <class T>
Json toJson(const T& value, const JsonCoding& coding = {}) {
  return JsonCodec<T>::encode(value, coding);
}

template <class T>
T fromJson(const Json& json, const JsonCoding& coding = {}) {
  return JsonCodec<T>::decode(json, coding);
}

// Parses text; malformed JSON becomes a JsonDecodingError.
PELLARY_CORE_EXPORT Json parseJson(std::string_view text);

namespace json {

PELLARY_CORE_EXPORT Json encodeDate(Date date, const JsonCoding& coding);
PELLARY_CORE_EXPORT Date decodeDate(const Json& value, const JsonCoding& coding, std::string_view key);
Json encodeBytes(const Bytes& bytes);
PELLARY_CORE_EXPORT Bytes decodeBytes(const Json& value, std::string_view key);

// Object access with the conventions of the records: a required key must be
// present and not null; an optional key that is missing or null is absent.
PELLARY_CORE_EXPORT const Json& object(const Json& value, std::string_view what);
PELLARY_CORE_EXPORT const Json& required(const Json& object, std::string_view key);
PELLARY_CORE_EXPORT const Json* optional(const Json& object, std::string_view key);

PELLARY_CORE_EXPORT std::string asString(const Json& value, std::string_view key);
PELLARY_CORE_EXPORT bool asBool(const Json& value, std::string_view key);
PELLARY_CORE_EXPORT std::int64_t asInt64(const Json& value, std::string_view key);
PELLARY_CORE_EXPORT double asDouble(const Json& value, std::string_view key);
PELLARY_CORE_EXPORT Uuid asUuid(const Json& value, std::string_view key);

template <StringEnum E>
E asEnum(const Json& value, std::string_view key) {
  auto parsed = fromRawValue<E>(asString(value, key));
  if (!parsed) throw JsonDecodingError("\"" + std::string(key) + "\" holds no known value");
  return *parsed;
}

// Reads a required key with the reader, e.g. json::get(obj, "uuid", json::asUuid).
template <class Reader>
auto get(const Json& object, std::string_view key, Reader reader) {
  return reader(required(object, key), key);
}

template <class Reader>
auto getOptional(const Json& object, std::string_view key, Reader reader)
    -> std::optional<decltype(reader(object, key))> {
  const Json* value = optional(object, key);
  if (!value) return std::nullopt;
  return reader(*value, key);
}

template <class T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

}  // namespace json

// Enumerations encode as their raw value.
template <StringEnum E>
struct JsonCodec<E> {
  static Json encode(const E& value, const JsonCoding&) { return std::string(rawValue(value)); }
  static E decode(const Json& value, const JsonCoding&) { return json::asEnum<E>(value, "value"); }
};

}  // namespace pellary
