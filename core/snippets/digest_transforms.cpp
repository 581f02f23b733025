/*
 * Turns a clip's text into a hex digest, a count or, for the QR payload, an unchanged copy. Each
 * class hands its fixed names to NamedClipTransform, accepts a clip when clip_kinds::isTextual
 * does, and computes its result from the argument alone. No call leaves state behind, so
 * transforms may run in any order and repeatedly. The digest classes share digestHex and differ
 * only in the algorithm they pass.
 */
#include "core/snippets/digest_transforms.h"

#include "core/foundation/digest.h"
#include "core/foundation/numbers.h"
#include "core/foundation/text.h"

namespace pellary {

namespace {

// The digest of the UTF-8 bytes as given: no trimming, no normalisation.
std::string digestHex(DigestAlgorithm algorithm, std::string_view text) {
  return lowercaseHex(digest(algorithm, text));
}

}  // namespace

MD5Transform::MD5Transform() : NamedClipTransform("md5", "MD5", "number") {}
bool MD5Transform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string MD5Transform::transform(const std::string& text) const {
  return digestHex(DigestAlgorithm::md5, text);
}

SHA1Transform::SHA1Transform() : NamedClipTransform("sha1", "SHA-1", "number") {}
bool SHA1Transform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string SHA1Transform::transform(const std::string& text) const {
  return digestHex(DigestAlgorithm::sha1, text);
}

SHA256Transform::SHA256Transform() : NamedClipTransform("sha256", "SHA-256", "number") {}
bool SHA256Transform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string SHA256Transform::transform(const std::string& text) const {
  return digestHex(DigestAlgorithm::sha256, text);
}

CharacterCountTransform::CharacterCountTransform()
    : NamedClipTransform("character-count", "Count Characters", "character.cursor.ibeam") {}
bool CharacterCountTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string CharacterCountTransform::transform(const std::string& text) const {
  return formatInt(static_cast<std::int64_t>(text::characterCount(text)));
}

WordCountTransform::WordCountTransform() : NamedClipTransform("word-count", "Count Words", "text.word.spacing") {}
bool WordCountTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
// Counts entries into a word, not separators, so leading, trailing and repeated white space add
// nothing. "a  b" counts at "a", leaves the word at the first space and counts again at "b",
// giving 2; empty text gives 0.
std::string WordCountTransform::transform(const std::string& text) const {
  // A word is a maximal run of characters whose first code point is not white space.
  std::int64_t words = 0;
  bool inWord = false;
  for (const auto& character : text::characters(text)) {
    auto points = text::codePoints(character);
    // A character without code points is treated as part of a word; the emptiness test also guards
    // front().
    bool space = !points.empty() && text::isUnicodeWhitespace(points.front());
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  return formatInt(words);
}

QRCodePayloadTransform::QRCodePayloadTransform() : NamedClipTransform("qr-code", "QR Code", "qrcode") {}
bool QRCodePayloadTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
// The text itself is the payload; no image is made here.
std::string QRCodePayloadTransform::transform(const std::string& text) const {
  return std::string(text);
}

}  // namespace pellary
