/*
 * Encodes bytes as padded standard Base64 and decodes the standard and URL-safe forms. Both public
 * decoders call one shared routine and differ only in the alphabet and in whether padding is
 * required. It checks the lengths first, then feeds six bits per character through an accumulator;
 * empty text decodes to an empty buffer, not to a failure.
 */
#include "core/foundation/base64.h"

#include <array>

namespace pellary {

namespace {

constexpr char standardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns the six-bit value, or -1 for a character outside the chosen alphabet, so the two
// alphabets cannot be mixed in one text.
int decodeChar(char c, bool urlSafe) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (!urlSafe && c == '+') return 62;
  if (!urlSafe && c == '/') return 63;
  if (urlSafe && c == '-') return 62;
  if (urlSafe && c == '_') return 63;
  return -1;
}

std::optional<Bytes> decode(std::string_view text, bool urlSafe, bool paddingRequired) {
  // Counts two '=' at most; a third stays in the body, where decodeChar rejects it.
  std::size_t padding = 0;
  while (padding < text.size() && padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
  if (paddingRequired && text.size() % 4 != 0) return std::nullopt;
  const std::string_view body = text.substr(0, text.size() - padding);
  // Optional padding must be complete when present: "QQ" and "QQ==" pass, "QQ=" does not.
  if (!paddingRequired && padding > 0 && text.size() % 4 != 0) return std::nullopt;
  // A single left-over character carries six bits, too few for a byte.
  if (body.size() % 4 == 1) return std::nullopt;

  Bytes out;
  out.reserve(body.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : body) {
    const int v = decodeChar(c, urlSafe);
    if (v < 0) return std::nullopt;
    // The buffer is never cleared: old bits shift out at the top and only the lowest ones count.
    // For "TW" the values 19 and 22 give 1238 with 12 bits; shifting right by 4 yields 77, the
    // letter M.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
    }
  }
  // The bits left over must be zero, or the text is not canonical.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string base64Encode(const Bytes& data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size() - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t n = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    out.push_back(standardAlphabet[(n >> 18) & 63]);
    out.push_back(standardAlphabet[(n >> 12) & 63]);
    out.push_back(standardAlphabet[(n >> 6) & 63]);
    out.push_back(standardAlphabet[n & 63]);
  }
  const std::size_t rest = data.size() - i;
  if (rest == 1) {
    // The low bits of the last character are zero, as decode demands: the byte 77 becomes "TQ==".
    const std::uint32_t n = data[i] << 16;
    out.push_back(standardAlphabet[(n >> 18) & 63]);
    out.push_back(standardAlphabet[(n >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = data[i] << 16 | data[i + 1] << 8;
    out.push_back(standardAlphabet[(n >> 18) & 63]);
    out.push_back(standardAlphabet[(n >> 12) & 63]);
    out.push_back(standardAlphabet[(n >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  return decode(text, false, true);
}

std::optional<Bytes> base64UrlDecode(std::string_view text) {
  return decode(text, true, false);
}

}  // namespace pellary
