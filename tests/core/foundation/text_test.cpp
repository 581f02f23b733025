/*
 * Pins down the Unicode behaviour of the text helpers, which take and return UTF-8 strings. Three
 * units of length run through the tests: characters (grapheme clusters), code points, and offsets
 * in UTF-8 bytes or UTF-16 units. Strict calls report malformed UTF-8, while lenient ones put
 * U+FFFD in its place. Trimming, splitting, case mapping and normalization are checked with input
 * where an ASCII or single-code-point approach gives a different answer.
 */
#include "core/foundation/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellary::text {
namespace {

using Strings = std::vector<std::string>;

TEST(TextCharacters, GraphemeClustersCountAsOneCharacter) {
  const std::string flag = "\U0001F1F3\U0001F1F1";                          // regional indicators N L
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // ZWJ sequence
  const std::string accented = "e\u0301";
  // The input holds twelve code points, 2 + 2 + 2 + 5 + 1, yet counts as five characters. CR LF is
  // a single cluster too.
  EXPECT_EQ(characters(flag + accented + "\r\n" + family + "x"), (Strings{flag, accented, "\r\n", family, "x"}));
  EXPECT_EQ(characterCount(flag + accented + "\r\n" + family + "x"), 5u);
  EXPECT_EQ(characterCount(""), 0u);
  EXPECT_TRUE(characters("").empty());
}

TEST(TextCharacters, PrefixNeverSplitsACharacter) {
  // Five characters: 'a', CR LF, 'b', the flag and 'c'. A limit of 2 therefore returns three
  // bytes, and a limit beyond the end returns the whole text.
  const std::string text = "a\r\nb\U0001F1F3\U0001F1F1c";
  EXPECT_EQ(prefixCharacters(text, 0), "");
  EXPECT_EQ(prefixCharacters(text, 2), "a\r\n");
  EXPECT_EQ(prefixCharacters(text, 4), "a\r\nb\U0001F1F3\U0001F1F1");
  EXPECT_EQ(prefixCharacters(text, 99), text);
}

TEST(TextUtf8, DetectsInvalidSequences) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // é € 😀
      {"\xC3", false},                                 // truncated
      {"\xC0\xAF", false},                             // overlong '/'
      {"\xED\xA0\x80", false},                         // surrogate
      {"\xF4\x90\x80\x80", false},                     // past U+10FFFF
      {"\x80", false},                                 // lone continuation
      {"ok\xFF", false},
  };
  for (const Case& c : cases) {
    // The bytes may not be printable, so PrintToString escapes them in the failure message.
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(decodeUtf8(c.bytes).has_value(), c.valid);
  }
  // The literal is split because a hex escape takes as many hex digits as follow, and 'b' is one.
  EXPECT_EQ(codePoints("a\xFF"
                       "b"),
            (std::vector<char32_t>{U'a', 0xFFFD, U'b'}));
}

// The sets follow Unicode categories rather than everyday names. The combining acute U+0301 counts
// as a letter, and the titlecase letter U+01C5 counts as uppercase. Superscript two (U+00B2) and
// Roman numeral eight (U+2167) are alphanumeric without being decimal digits, whereas the
// Arabic-Indic three (U+0663) is one.
TEST(TextCharacterSets, FollowTheirDefinitions) {
  struct Case {
    CharacterSet set;
    std::vector<char32_t> members;
    std::vector<char32_t> others;
  };
  const std::vector<Case> cases = {
      {CharacterSet::whitespaces, {U' ', U'\t', 0x00A0, 0x3000}, {U'\n', 0x0085, 0x2028, U'a'}},
      {CharacterSet::newlines, {U'\n', 0x0B, 0x0C, U'\r', 0x0085, 0x2028, 0x2029}, {U' ', U'\t'}},
      {CharacterSet::whitespacesAndNewlines, {U' ', U'\t', U'\n', 0x0085, 0x2029}, {U'a', 0x200B}},
      {CharacterSet::letters, {U'a', U'Z', 0x00E9, 0x0301, 0x4E2D}, {U'1', U'_', U' '}},
      {CharacterSet::decimalDigits, {U'0', U'9', 0x0663}, {0x00B2, 0x2167, U'a'}},
      {CharacterSet::alphanumerics, {U'a', 0x0301, U'7', 0x00B2, 0x2167}, {U'_', U'-', U' '}},
      {CharacterSet::punctuation, {U'.', U'_', U'-', 0x00BF}, {U'+', U'$', U'a'}},
      {CharacterSet::symbols, {U'+', U'$', 0x20AC, 0x1F600}, {U'.', U'a'}},
      {CharacterSet::uppercaseLetters, {U'A', 0x01C5}, {U'a', U'1'}},
      {CharacterSet::lowercaseLetters, {U'a', 0x00DF}, {U'A', 0x01C5}},
  };
  for (const Case& c : cases) {
    for (const char32_t member : c.members) {
      // The cast makes the code point print as a number; C++20 deletes streaming a char32_t to a
      // narrow stream. The set is written before std::hex, so it stays decimal.
      EXPECT_TRUE(contains(c.set, member))
          << static_cast<int>(c.set) << " U+" << std::hex << static_cast<uint32_t>(member);
    }
    for (const char32_t other : c.others) {
      EXPECT_FALSE(contains(c.set, other))
          << static_cast<int>(c.set) << " U+" << std::hex << static_cast<uint32_t>(other);
    }
  }
}

TEST(TextCharacterSets, CharacterIsJudgedByItsFirstCodePoint) {
  EXPECT_TRUE(characterIn(CharacterSet::letters, "e\u0301"));
  // The keycap sequence starts with the plain digit '1', which decides the answer despite the
  // combining keycap after it.
  EXPECT_TRUE(characterIn(CharacterSet::decimalDigits, "1\uFE0F\u20E3"));  // keycap one
  EXPECT_FALSE(characterIn(CharacterSet::symbols, "1\uFE0F\u20E3"));
  EXPECT_FALSE(characterIn(CharacterSet::letters, ""));
  EXPECT_TRUE(isUnicodeWhitespace(0x0085));
  EXPECT_FALSE(isUnicodeWhitespace(0x200B));
}

TEST(TextTrim, RemovesOnlyTheSetAtBothEnds) {
  struct Case {
    CharacterSet set;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {CharacterSet::whitespacesAndNewlines, " \t\n\u2028 a b \r\n\u0085\u00A0", "a b"},
      {CharacterSet::whitespaces, " \t\na b\n \u3000", "\na b\n"},
      {CharacterSet::newlines, "\r\n a \n\u2029", " a "},
      {CharacterSet::decimalDigits, "12abc\u0663", "abc"},
      {CharacterSet::letters, "e\u0301x1y", "1"},
      {CharacterSet::whitespacesAndNewlines, " \n\t ", ""},
      {CharacterSet::whitespacesAndNewlines, "", ""},
      {CharacterSet::whitespacesAndNewlines, "\u200Bx\u200B", "\u200Bx\u200B"},  // not white space
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.input, c.set), c.expected) << testing::PrintToString(c.input);
  }
}

TEST(TextWords, SplitAtUnicodeWhiteSpaceRuns) {
  // The no-break space and the paragraph separator split words like a blank does. A run of
  // separators counts once, and none at either end yields an empty word.
  EXPECT_EQ(splitWords("  one\t\ttwo\u00A0three\u2029four\n"), (Strings{"one", "two", "three", "four"}));
  EXPECT_TRUE(splitWords(" \n ").empty());
  EXPECT_EQ(splitWords("solo"), (Strings{"solo"}));
}

TEST(TextCase, MapsFullyAndWithoutLocale) {
  EXPECT_EQ(uppercased("straße"), "STRASSE");
  EXPECT_EQ(lowercased("İSTANBUL"), "i\u0307stanbul");  // root rules, not Turkish
  EXPECT_EQ(uppercased("istanbul"), "ISTANBUL");
  EXPECT_EQ(caseFolded("Straße"), caseFolded("STRASSE"));
  EXPECT_EQ(folded("Crème Brûlée"), "creme brulee");
  // Folding gives the same result for a decomposed and a composed accent, so callers need not
  // normalize first.
  EXPECT_EQ(folded("Cre\u0300me"), folded("Cr\u00E8me"));
}

TEST(TextNormalization, ComposesDecomposesAndFoldsCompatibility) {
  EXPECT_EQ(nfc("e\u0301"), "\u00E9");
  EXPECT_EQ(nfd("\u00E9"), "e\u0301");
  EXPECT_EQ(nfkd("\uFB01"), "fi");        // ligature
  EXPECT_EQ(nfkd("\u00BD"), "1\u20442");  // vulgar fraction
  EXPECT_EQ(nfkd("\u00E9"), "e\u0301");
}

TEST(TextOffsets, ConvertBetweenUtf8AndUtf16) {
  // "a" (1 byte, 1 unit), "é" (2, 1), "😀" (4, 2), "b" (1, 1)
  const std::string text = "a\u00E9\U0001F600b";
  EXPECT_EQ(utf16Length(text), 5u);
  EXPECT_EQ(toUtf16(text).size(), 5u);
  EXPECT_EQ(toUtf8(toUtf16(text)), text);
  struct Case {
    std::size_t utf16;
    std::size_t utf8;
  };
  for (const Case& c : std::vector<Case>{{0, 0}, {1, 1}, {2, 3}, {4, 7}, {5, 8}}) {
    EXPECT_EQ(utf8OffsetForUtf16(text, c.utf16), c.utf8);
    EXPECT_EQ(utf16OffsetForUtf8(text, c.utf8), c.utf16);
  }
  EXPECT_EQ(utf8OffsetForUtf16(text, 3), 3u);  // inside the surrogate pair: its start
  EXPECT_EQ(utf16OffsetForUtf8(text, 5), 2u);  // inside the emoji's bytes: its start
  EXPECT_EQ(utf8OffsetForUtf16(text, 99), 8u);
  EXPECT_EQ(utf16OffsetForUtf8(text, 99), 5u);
  // Invalid bytes count as one U+FFFD each, as ICU converts them.
  const std::string broken = "a\xFF\xC3z";
  EXPECT_EQ(utf16Length(broken), static_cast<std::size_t>(toUnicode(broken).length()));
}

TEST(TextCodePoints, RoundTripAndReplaceWhatHasNoUtf8Form) {
  EXPECT_EQ(fromCodePoint(U'\U0001F600'), "\U0001F600");
  // A lone surrogate and a value above U+10FFFF have no UTF-8 encoding, so both become U+FFFD
  // instead of malformed bytes.
  EXPECT_EQ(fromCodePoint(0xD800), "\uFFFD");
  EXPECT_EQ(fromCodePoint(0x110000), "\uFFFD");
  EXPECT_EQ(codePoints("a\u00E9\U0001F600"), (std::vector<char32_t>{U'a', 0xE9, 0x1F600}));
}

}  // namespace
}  // namespace pellary::text
