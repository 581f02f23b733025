/*
 * Serialises a Json value by walking it recursively and appending to a single output string.
 * Scalars are written directly, while containers call back into the walk with a greater depth,
 * which only affects indentation. Objects get their order from membersInKeyOrder, so equal content
 * gives equal text. A value that cannot be expressed throws in mid-walk; the partial output is
 * local to writeJson and is lost with the exception.
 */
#include "core/snippets/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/foundation/ascii.h"
#include "core/foundation/text.h"

namespace pellary {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence at `i`, or 0 when it is malformed
// (overlong, a surrogate, above U+10FFFF or cut short).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
  // tests.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  // The bounds test comes first, so a sequence cut off by the end of the string is reported
  // without reading past it.
  const auto continuation = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  if (b0 < 0x80) return 1;
  // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) return continuation(i + 1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!continuation(i + 1) || !continuation(i + 2)) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b0 == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b0 == 0xED && b1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!continuation(i + 1) || !continuation(i + 2) || !continuation(i + 3)) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b0 == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && b1 >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  // Left over are stray continuation bytes and lead bytes that UTF-8 never uses.
  return 0;
}

// Copies well-formed non-ASCII sequences unescaped and handles ASCII byte by byte. The position
// moves by the whole sequence in the first case and by one in the second.
void writeString(std::string_view s, std::string& out) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8SequenceLength(s, i);
      if (length == 0) throw JsonWriteError("JSON text holds a string that is not valid UTF-8");
      out.append(s.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHexDigits[c >> 4];
          out += kHexDigits[c & 0x0F];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

template <class Number>
void writeNumber(Number number, std::string& out) {
  // Large enough for any 64-bit integer (at most 20 characters) and for the shortest form of any
  // double (at most 24), so to_chars cannot run out of room and its error code is not consulted.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, result.ptr);
}

void writeDouble(double number, std::string& out) {
  // Needed because to_chars would happily write "inf" or "nan", which are not JSON.
  if (!std::isfinite(number)) throw JsonWriteError("JSON cannot hold an infinite or NaN number");
  writeNumber(number, out);
}

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Recursion goes as deep as the value nests, so the caller has to bound the depth. Pretty printing
// {"a":[1]} puts "a" at two spaces, 1 at four, and each closing bracket back at the indentation of
// the line that opened it.
void writeValue(const Json& value, bool pretty, int depth, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      writeNumber(value.get<std::int64_t>(), out);
      return;
    case Json::value_t::number_unsigned:
      // Kept apart from signed integers, since values above the int64 maximum would not survive
      // the signed type.
      writeNumber(value.get<std::uint64_t>(), out);
      return;
    case Json::value_t::number_float:
      writeDouble(value.get<double>(), out);
      return;
    case Json::value_t::string:
      writeString(value.get_ref<const std::string&>(), out);
      return;
    case Json::value_t::array: {
      // Handled early so that an empty container stays on one line in pretty output as well.
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline(out, depth + 1);
        writeValue(element, pretty, depth + 1, out);
      }
      if (pretty) newline(out, depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& member : membersInKeyOrder(value)) {
        if (!first) out += ',';
        first = false;
        if (pretty) newline(out, depth + 1);
        writeString(member.key(), out);
        out += pretty ? " : " : ":";
        writeValue(member.value(), pretty, depth + 1, out);
      }
      if (pretty) newline(out, depth);
      out += '}';
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  throw JsonWriteError("JSON cannot hold binary or discarded values");
}

}  // namespace

// The iterators point into the object, which must outlive the result and stay unmodified.
std::vector<Json::const_iterator> membersInKeyOrder(const Json& object) {
  std::vector<Json::const_iterator> members;
  members.reserve(object.size());
  bool allAscii = true;
  for (auto it = object.cbegin(); it != object.cend(); ++it) {
    members.push_back(it);
    allAscii = allAscii && isAscii(it.key());
  }
  // The object already iterates in byte order, which is scalar order; only
  // keys whose canonical composition differs from their bytes need sorting.
  if (allAscii) return members;

  std::vector<std::pair<std::string, Json::const_iterator>> keyed;
  keyed.reserve(members.size());
  // An "e" followed by U+0301 sorts before "f" by its bytes, but composes to U+00E9, which sorts
  // after "z".
  for (const auto& it : members) keyed.emplace_back(text::nfc(it.key()), it);
  // Stable, so keys that compose to the same text keep their byte order and the output stays
  // deterministic.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) members[i] = keyed[i].second;
  return members;
}

std::string writeJson(const Json& value, bool prettyPrinted) {
  std::string out;
  writeValue(value, prettyPrinted, 0, out);
  return out;
}

}  // namespace pellary
