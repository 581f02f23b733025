/*
 * Handles UTF-8 text with ICU: conversion, validation, user-perceived characters, character
 * classes, trimming, case mapping, normalization and offsets in UTF-16. Case mapping and
 * normalization convert the text to an icu::UnicodeString and back, while the scanning functions
 * decode it in place, one code point after another. CharacterWalker finds character boundaries: it
 * settles plain ASCII by itself and sets up GraphemeBreaks only when other bytes turn up.
 * GraphemeBreaks borrows the thread's break iterator and gives it back when it is destroyed.
 */
#include "core/foundation/text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace pellary::text {
namespace {

void throwIfFailed(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string(what) + " failed: " + u_errorName(status));
  }
}

// Next code point at `offset`, advancing it; an ill-formed sequence reads as
// U+FFFD over its maximal subpart, as ICU's own UTF-8 conversion does.
char32_t nextCodePoint(std::string_view text, std::size_t& offset) {
  // The offset must lie inside the text, because the macro reads a byte before it compares with
  // the length. The callers test for this first.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  auto i = static_cast<int32_t>(offset);
  UChar32 c = 0;
  U8_NEXT_OR_FFFD(bytes, i, length, c);
  offset = static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

// Previous code point before `offset`, moving it back; nothing decodable
// reads as U+FFFD.
char32_t previousCodePoint(std::string_view text, std::size_t& offset) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  // The offset must be above 0, so that there is something to step back over.
  auto i = static_cast<int32_t>(offset);
  UChar32 c = 0;
  U8_PREV_OR_FFFD(bytes, 0, i, c);
  offset = static_cast<std::size_t>(i);
  return static_cast<char32_t>(c);
}

// Creating a break iterator loads rules: each thread keeps one and lends it
// to one walker at a time; a walker that finds it lent makes its own.
struct SharedCharacterBreaker {
  std::unique_ptr<icu::BreakIterator> iterator;
  bool lent = false;
};

SharedCharacterBreaker& sharedCharacterBreaker() {
  // One per thread, so no lock is needed. The iterator inside stays empty until a walker first
  // borrows it.
  thread_local SharedCharacterBreaker shared;
  return shared;
}

// Returns null on failure instead of throwing, and the walker then treats each code point as a
// character. The root locale keeps boundaries independent of the user's language.
std::unique_ptr<icu::BreakIterator> newCharacterBreaker() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> created(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  return created;
}

UChar32 codePointAt(std::string_view text, std::size_t position) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int64_t i = static_cast<std::int64_t>(position);
  const auto length = static_cast<std::int64_t>(text.size());
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  // U8_NEXT yields a negative value for an ill-formed sequence.
  return c < 0 ? 0xFFFD : c;
}

std::size_t codePointEnd(std::string_view text, std::size_t position) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::int64_t i = static_cast<std::int64_t>(position);
  const auto length = static_cast<std::int64_t>(text.size());
  UChar32 c = 0;
  U8_NEXT(bytes, i, length, c);
  (void)c;
  // Even an ill-formed sequence moves the index by at least one byte, so a walker that relies on
  // this makes progress.
  return static_cast<std::size_t>(i);
}

// The function changes the UTF-16 copy in place. It is a plain function pointer, so only lambdas
// without captures fit.
std::string mapThroughUnicode(std::string_view text, void (*map)(icu::UnicodeString&)) {
  icu::UnicodeString unicode = toUnicode(text);
  map(unicode);
  return toUtf8(unicode);
}

icu::UnicodeString normalize(const icu::Normalizer2* (*instance)(UErrorCode&), const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  // The instance is a shared one that belongs to ICU and must not be deleted.
  const icu::Normalizer2* normalizer = instance(status);
  throwIfFailed(status, "loading normalizer");
  icu::UnicodeString result = normalizer->normalize(text, status);
  throwIfFailed(status, "normalizing text");
  return result;
}

}  // namespace

icu::UnicodeString toUnicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string result;
  text.toUTF8String(result);
  return result;
}

std::string toUtf8(std::u16string_view utf16) {
  // This constructor makes a read-only alias of the caller's units without copying them; false
  // says that they need not end in NUL. The alias lives only for this call.
  return toUtf8(icu::UnicodeString(false, utf16.data(), static_cast<int32_t>(utf16.size())));
}

std::u16string toUtf16(std::string_view utf8) {
  icu::UnicodeString unicode = toUnicode(utf8);
  return std::u16string(unicode.getBuffer(), static_cast<std::size_t>(unicode.length()));
}

bool isValidUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(data, i, length, c);  // strict: overlongs, surrogates and > U+10FFFF fail
    if (c < 0) return false;
  }
  return true;
}

std::optional<std::string> decodeUtf8(std::string_view bytes) {
  if (!isValidUtf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::string decodeUtf8Replacing(std::string_view bytes) {
  // Valid text is copied as it is; only ill-formed text takes the way through UTF-16, which puts
  // U+FFFD in place of the bad sequences.
  if (isValidUtf8(bytes)) return std::string(bytes);
  return toUtf8(toUnicode(bytes));
}

// Counts what a reader sees as characters: "e" followed by U+0301 is one, and so is "\r\n".
std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  CharacterWalker walker(text);
  for (Character c; walker.next(c);) ++count;
  return count;
}

std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> result;
  CharacterWalker walker(text);
  for (Character c; walker.next(c);) result.emplace_back(text.substr(c.begin, c.end - c.begin));
  return result;
}

// The views point into the text passed in, which has to outlive them.
std::vector<std::string_view> characterViews(std::string_view text) {
  std::vector<std::string_view> result;
  CharacterWalker walker(text);
  for (Character c; walker.next(c);) result.push_back(text.substr(c.begin, c.end - c.begin));
  return result;
}

// Cuts at a code point, not at a whole character. For "aé" (61 C3 A9) and 2 bytes, the first byte
// left out is A9, a continuation byte, so the end moves back to 1 and "a" remains.
std::string_view prefixBytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string prefixCharacters(std::string_view text, std::size_t count) {
  // Without this, no character would have been read to supply an end below.
  if (count == 0) return {};
  CharacterWalker walker(text);
  Character c;
  for (std::size_t seen = 0; seen < count; ++seen) {
    // The text has fewer characters than asked for, so all of it is returned.
    if (!walker.next(c)) return std::string(text);
  }
  return std::string(text.substr(0, c.end));
}

// The ICU side of a walker: the text as UText and a character break
// iterator set to it. Without either, every code point stands alone.
struct CharacterWalker::GraphemeBreaks {
  UText* text = nullptr;
  icu::BreakIterator* iterator = nullptr;
  std::unique_ptr<icu::BreakIterator> owned;  // when the thread's iterator is lent out
  // Tells release() that the iterator is the thread's and has to be handed back.
  bool borrowed = false;

  explicit GraphemeBreaks(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    text = utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status);
    // iterator is still null here, which boundaryAfter takes as the sign to go by code points.
    if (U_FAILURE(status)) return;
    SharedCharacterBreaker& shared = sharedCharacterBreaker();
    if (!shared.lent) {
      // Created by the first walker that needs it and kept for later ones. After a failure it
      // stays null, and the next walker tries again.
      if (!shared.iterator) shared.iterator = newCharacterBreaker();
      if (shared.iterator) {
        iterator = shared.iterator.get();
        shared.lent = borrowed = true;
      }
    } else {
      // Another walker on this thread is still using the shared iterator, and setting a new text
      // would disturb it.
      owned = newCharacterBreaker();
      iterator = owned.get();
    }
    if (iterator == nullptr) return;
    iterator->setText(text, status);
    if (U_FAILURE(status)) release();
  }
  ~GraphemeBreaks() {
    // The iterator has to let go of the text before the text is closed.
    release();
    if (text != nullptr) utext_close(text);
  }
  GraphemeBreaks(const GraphemeBreaks&) = delete;
  GraphemeBreaks& operator=(const GraphemeBreaks&) = delete;

  // May run twice, from the constructor after a failure and again from the destructor: the second
  // run finds nothing borrowed. The flag it clears belongs to the current thread, so a walker must
  // be destroyed on the thread where it set up its breaks.
  void release() {
    if (borrowed) {
      // The thread's iterator must not keep pointing at the walker's bytes.
      iterator->setText(icu::UnicodeString());
      sharedCharacterBreaker().lent = borrowed = false;
    }
    owned.reset();
    iterator = nullptr;
  }
};

CharacterWalker::CharacterWalker(std::string_view text) : text_(text) {}

// Defaulted here, where GraphemeBreaks is a complete type.
CharacterWalker::~CharacterWalker() = default;

bool CharacterWalker::next(Character& c) {
  const std::size_t size = text_.size();
  if (position_ >= size) return false;
  const auto byte = static_cast<unsigned char>(text_[position_]);
  // An ASCII byte stands alone only when no byte above ASCII follows, since that could start a
  // combining mark. In "e" followed by U+0301 the next byte is CC, so the grapheme rules decide.
  if (byte < 0x80 && (position_ + 1 == size || static_cast<unsigned char>(text_[position_ + 1]) < 0x80)) {
    if (byte == '\r' && position_ + 1 < size && text_[position_ + 1] == '\n') {
      // The last field says whether the character is a single code point; "\r\n" is one character
      // made of two.
      c = Character{position_, position_ + 2, U'\r', false};
      position_ += 2;
    } else {
      c = Character{position_, position_ + 1, static_cast<char32_t>(byte), true};
      ++position_;
    }
    return true;
  }
  nextByGraphemeRules(c);
  return true;
}

[[gnu::noinline]] void CharacterWalker::nextByGraphemeRules(Character& c) {
  const std::size_t firstEnd = codePointEnd(text_, position_);
  std::size_t end = boundaryAfter(position_);
  // A boundary that does not move forward or lies past the end is replaced by the end of the code
  // point, so position_ advances on each call.
  if (end <= position_ || end > text_.size()) end = firstEnd;
  c = Character{position_, end, static_cast<char32_t>(codePointAt(text_, position_)), end == firstEnd};
  position_ = end;
}

std::size_t CharacterWalker::boundaryAfter(std::size_t position) {
  // ICU's break iterators address text with 32-bit offsets; beyond that
  // every code point stands alone.
  if (text_.size() > static_cast<std::size_t>(INT32_MAX)) return codePointEnd(text_, position);
  // Set up on first need and reused for the rest of the walk, so purely ASCII text never touches
  // ICU here.
  if (!breaks_) breaks_ = std::make_unique<GraphemeBreaks>(text_);
  if (breaks_->iterator == nullptr) return codePointEnd(text_, position);
  // following() gives the first boundary after the position: for "e", U+0301 and "x" it returns 3
  // from position 0.
  const std::int32_t boundary = breaks_->iterator->following(static_cast<std::int32_t>(position));
  if (boundary == icu::BreakIterator::DONE) return text_.size();
  return static_cast<std::size_t>(boundary);
}

bool contains(CharacterSet set, char32_t codePoint) {
  const auto c = static_cast<UChar32>(codePoint);
  // The mask has one bit set for the code point's general category, so a single "and" tests
  // several categories.
  const uint32_t category = U_GET_GC_MASK(c);
  // Tab is a control character and not in category Zs, so it is added by hand.
  const bool isWhitespace = c == 0x09 || (category & U_GC_ZS_MASK) != 0;
  const bool isNewline = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
  switch (set) {
    case CharacterSet::whitespaces:
      return isWhitespace;
    case CharacterSet::newlines:
      return isNewline;
    case CharacterSet::whitespacesAndNewlines:
      return isWhitespace || isNewline;
    case CharacterSet::letters:
      // Marks count as letters, which keeps a decomposed "é" wholly inside the set.
      return (category & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
    case CharacterSet::decimalDigits:
      return (category & U_GC_ND_MASK) != 0;
    case CharacterSet::alphanumerics:
      return (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
    case CharacterSet::punctuation:
      return (category & U_GC_P_MASK) != 0;
    case CharacterSet::symbols:
      return (category & U_GC_S_MASK) != 0;
    case CharacterSet::uppercaseLetters:
      return (category & (U_GC_LU_MASK | U_GC_LT_MASK)) != 0;
    case CharacterSet::lowercaseLetters:
      return (category & U_GC_LL_MASK) != 0;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

// Only the first code point is tested, so "e" with a combining accent is judged by its "e".
bool characterIn(CharacterSet set, std::string_view character) {
  if (character.empty()) return false;
  std::size_t offset = 0;
  return contains(set, nextCodePoint(character, offset));
}

bool isUnicodeWhitespace(char32_t codePoint) {
  return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

std::string trim(std::string_view text, CharacterSet set) {
  return std::string(trimmedView(text, set));
}

// Steps over whole code points from both ends, so no multi-byte character is cut. The second loop
// stops at begin, so text made up entirely of the set gives an empty view. The result points into
// the text passed in.
std::string_view trimmedView(std::string_view text, CharacterSet set) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!contains(set, nextCodePoint(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t previous = end;
    if (!contains(set, previousCodePoint(text, previous))) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t wordStart = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t here = offset;
    if (isUnicodeWhitespace(nextCodePoint(text, offset))) {
      // A run of white space yields no empty words. In "a  b" the first blank ends "a" and moves
      // wordStart to 2; the second blank, also at 2, adds nothing.
      if (here > wordStart) words.emplace_back(text.substr(wordStart, here - wordStart));
      wordStart = offset;
    }
  }
  if (text.size() > wordStart) words.emplace_back(text.substr(wordStart));
  return words;
}

// The root locale keeps the result the same for all users: "I" becomes "i" even under a Turkish
// locale.
std::string lowercased(std::string_view text) {
  return mapThroughUnicode(text, [](icu::UnicodeString& s) { s.toLower(icu::Locale::getRoot()); });
}

// The result can be longer than the input: "ß" becomes "SS".
std::string uppercased(std::string_view text) {
  return mapThroughUnicode(text, [](icu::UnicodeString& s) { s.toUpper(icu::Locale::getRoot()); });
}

// A form for comparing, not for display: "ß" and "SS" both become "ss".
std::string caseFolded(std::string_view text) {
  return mapThroughUnicode(text, [](icu::UnicodeString& s) { s.foldCase(U_FOLD_CASE_DEFAULT); });
}

std::string folded(std::string_view text) {
  // Decomposing comes first so that accents become separate marks that the loop can drop: "É"
  // turns into "E" and U+0301, then "E", and finally "e".
  const icu::UnicodeString decomposed = normalize(&icu::Normalizer2::getNFDInstance, toUnicode(text));
  icu::UnicodeString withoutMarks;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) withoutMarks.append(c);
    i += U16_LENGTH(c);
  }
  withoutMarks.foldCase(U_FOLD_CASE_DEFAULT);
  return toUtf8(withoutMarks);
}

std::string nfc(std::string_view text) {
  return toUtf8(normalize(&icu::Normalizer2::getNFCInstance, toUnicode(text)));
}

std::string nfd(std::string_view text) {
  return toUtf8(normalize(&icu::Normalizer2::getNFDInstance, toUnicode(text)));
}

// Also replaces compatibility characters, which nfd leaves alone: the ligature U+FB01 becomes
// "fi".
std::string nfkd(std::string_view text) {
  return toUtf8(normalize(&icu::Normalizer2::getNFKDInstance, toUnicode(text)));
}

std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> result;
  std::size_t offset = 0;
  while (offset < text.size()) result.push_back(nextCodePoint(text, offset));
  return result;
}

std::string fromCodePoint(char32_t codePoint) {
  const auto c = static_cast<UChar32>(codePoint);
  // A surrogate or a value past U+10FFFF has no UTF-8 form.
  const UChar32 valid = (c > 0x10FFFF || U_IS_SURROGATE(c)) ? 0xFFFD : c;
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, valid);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Counts without converting: a code point above U+FFFF adds 2, any other 1.
std::size_t utf16Length(std::string_view text) {
  std::size_t length = 0;
  std::size_t offset = 0;
  while (offset < text.size()) length += U16_LENGTH(static_cast<UChar32>(nextCodePoint(text, offset)));
  return length;
}

std::size_t utf8OffsetForUtf16(std::string_view text, std::size_t utf16Offset) {
  std::size_t utf16 = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    std::size_t next = offset;
    utf16 += U16_LENGTH(static_cast<UChar32>(nextCodePoint(text, next)));
    // The code point covers the wanted offset, so its start is returned. In "a😀b", UTF-16 offset 2
    // falls inside the emoji and gives byte 1. Offsets past the end give the size of the text.
    if (utf16 > utf16Offset) return offset;
    offset = next;
  }
  return offset;
}

std::size_t utf16OffsetForUtf8(std::string_view text, std::size_t utf8Offset) {
  std::size_t utf16 = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    std::size_t next = offset;
    const char32_t c = nextCodePoint(text, next);
    // A byte offset inside a code point counts as its start: in "a😀b", byte 3 gives 1, while byte
    // 5, just after the emoji, gives 3.
    if (next > utf8Offset) return utf16;
    utf16 += U16_LENGTH(static_cast<UChar32>(c));
    offset = next;
  }
  return utf16;
}

}  // namespace pellary::text
