/*
 * Checks plainText, which turns an RTF document into UTF-8 text or returns nullopt when the input
 * is not one complete document. A table of small documents covers control words, skipped
 * destinations, code pages and Unicode escapes, one feature per row. Separate tests cover the
 * nesting limit, documents cut short and very large inputs, where the concern is bounded work and
 * stack use as much as the text returned.
 */
#include "core/foundation/rtf_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pellary::rtf {
namespace {

using namespace std::string_literals;

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters and digits; a nullopt text means the document must be rejected.
struct ReadCase {
  const char* name;
  std::string document;
  std::optional<std::string> text;
};

class RtfPlainTextTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(RtfPlainTextTest, ReadsTheDocumentsText) {
  EXPECT_EQ(plainText(GetParam().document), GetParam().text);
}

// Some rows need tracing. In BinarySkipsItsBytes the four bytes after "\bin4 " are "}{}\", so the
// next '}' closes the picture group and 'b' is text again. NegativeUnicode reads -4064 as a signed
// 16-bit value: 65536 - 4064 = 61472, or U+F020. In UcIsScopedToItsGroup the skip count returns to
// one when the group closes, so the '?' after the second escape is swallowed.
// TrailingWhitespaceAllowed needs the s suffix, since a plain literal would end at its NUL.
INSTANTIATE_TEST_SUITE_P(
    Documents, RtfPlainTextTest,
    ::testing::Values(
        ReadCase{"FontTableAndParagraph", R"({\rtf1\ansi{\fonttbl\f0 Helvetica;}\f0 Hello\par World})", "Hello\nWorld"},
        ReadCase{"CocoaHeader",
                 "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2639\n\\cocoatextscaling0\\cocoaplatform0"
                 "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n{\\colortbl;\\red255\\green255\\blue255;}\n"
                 "{\\*\\expandedcolortbl;;}\n\\pard\\tx560\\pardirnatural\\partightenfactor0\n\n"
                 "\\f0\\fs24 \\cf0 Bold \\b text\\b0 \\\n second line}",
                 "Bold text\n second line"},
        ReadCase{"LineTabAndEscapes", R"({\rtf1 a\line b\tab c \\ \{ \} d\~e})", "a\u2028b\tc \\ { } d\u00A0e"},
        ReadCase{"SkippedDestinations",
                 R"({\rtf1{\colortbl;\red0\green0\blue0;}{\stylesheet{\s0 Normal;}}{\info{\title Secret}})"
                 R"({\*\generator Writer;}{\pict\pngblip 89504e47}Visible})",
                 "Visible"},
        ReadCase{"NestedGroupsInsideSkippedOnes", R"({\rtf1{\*\unknown{a{b}c}}x{\fonttbl{\f0 A;}{\f1 B;}}y})", "xy"},
        ReadCase{"FieldKeepsItsResultOnly",
                 R"({\rtf1{\field{\*\fldinst HYPERLINK "https://example.org"}{\fldrslt Example}}})", "Example"},
        ReadCase{"AnsiCodePage1252", R"({\rtf1\ansi\ansicpg1252 caf\'e9 \'80})", "caf\u00E9 \u20AC"},
        ReadCase{"CodePage1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})",
                 "\u041F\u0440\u0438\u0432\u0435\u0442"},
        ReadCase{"MacRoman", R"({\rtf1\mac caf\'8e})", "caf\u00E9"},
        ReadCase{"DoubleByteCodePage", R"({\rtf1\ansi\ansicpg932 \'82\'a0})", "\u3042"},
        ReadCase{"UnknownCodePageFallsBackTo1252", R"({\rtf1\ansi\ansicpg99999 \'e9})", "\u00E9"},
        ReadCase{"UnicodeSkipsOneFallbackByDefault", R"({\rtf1 a\u8364?b})", "a\u20ACb"},
        ReadCase{"UnicodeSkipsHexFallback", R"({\rtf1 \u233\'e9!})", "\u00E9!"},
        ReadCase{"UcSetsTheSkipCount", R"({\rtf1\uc2 \u8212--x\uc0 \u8211y})", "\u2014x\u2013y"},
        ReadCase{"UcIsScopedToItsGroup", R"({\rtf1{\uc0 \u8212}\u8211?})", "\u2014\u2013"},
        ReadCase{"NegativeUnicode", R"({\rtf1 \u-4064?})", "\uF020"},
        ReadCase{"SurrogatePair", R"({\rtf1 \u55357?\u56832?})", "\U0001F600"},
        ReadCase{"LoneSurrogateDropped", R"({\rtf1 a\u56832?b})", "ab"},
        ReadCase{"BinarySkipsItsBytes", R"({\rtf1 a{\pict\bin4 }{}\}b})", "ab"},
        ReadCase{"Utf8PassesThrough", "{\\rtf1 caf\xC3\xA9}", "caf\u00E9"},
        ReadCase{"InvalidUtf8Repaired",
                 "{\\rtf1 a\xFF"
                 "b}",
                 "a\uFFFDb"},
        ReadCase{"TrailingWhitespaceAllowed", "{\\rtf1 a}\r\n\0 "s, "a"},
        ReadCase{"NoHeader", R"({\rt a})", std::nullopt}, ReadCase{"LeadingSpace", R"( {\rtf1 a})", std::nullopt},
        ReadCase{"Unclosed", R"({\rtf1 a{\b b})", std::nullopt}, ReadCase{"ExtraClose", R"({\rtf1 a}})", std::nullopt},
        ReadCase{"TextAfterTheDocument", R"({\rtf1 a} b)", std::nullopt}, ReadCase{"Empty", "", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// Builds a document exactly depth groups deep, for depth of at least 1. The "{\rtf1 " opening is
// the first level, which is why the loop starts at 1: nested(3) gives "{\rtf1 {{x}}}".
std::string nested(std::size_t depth) {
  std::string document = "{\\rtf1 ";
  for (std::size_t i = 1; i < depth; ++i) document += "{";
  document += "x";
  for (std::size_t i = 0; i < depth; ++i) document += "}";
  return document;
}

// The limit is inclusive, and one level more rejects the whole document instead of returning part
// of its text.
TEST(RtfPlainTextLimitsTest, NestingUpToTheLimitIsRead) {
  EXPECT_EQ(plainText(nested(maximumGroupDepth)), "x");
  EXPECT_EQ(plainText(nested(maximumGroupDepth + 1)), std::nullopt);
}

TEST(RtfPlainTextLimitsTest, CutDocumentClosesItsGroupsWhenAsked) {
  const std::string cut = R"({\rtf1{\fonttbl\f0 Helvetica;}\f0 Hello\par Wor)";
  EXPECT_EQ(plainText(cut), std::nullopt);
  // Closing the open groups keeps what was read so far, even half a word.
  EXPECT_EQ(plainText(cut, {.closeOpenGroups = true}), "Hello\nWor");
  // Cut inside a skipped table: nothing of it shows.
  EXPECT_EQ(plainText(R"({\rtf1 a{\fonttbl\f0 Helv)", {.closeOpenGroups = true}), "a");
  // Cut inside an escape: the escape is dropped.
  EXPECT_EQ(plainText(R"({\rtf1 a\')", {.closeOpenGroups = true}), "a");
}

TEST(RtfPlainTextLimitsTest, HugeDocumentsAreReadInOnePass) {
  std::string document = "{\\rtf1 ";
  for (int i = 0; i < 200000; ++i) document += "word\\par ";
  document += "}";
  const auto text = plainText(document);
  ASSERT_TRUE(text);
  // Each round yields "word" plus a newline for \par, five bytes in all.
  EXPECT_EQ(text->size(), 200000u * 5);

  // Deep nesting in a huge input fails fast instead of recursing.
  EXPECT_EQ(plainText("{\\rtf1 " + std::string(1 << 20, '{')), std::nullopt);
  // A long run of control words with huge parameters.
  std::string numbers = "{\\rtf1 ";
  for (int i = 0; i < 10000; ++i) numbers += "\\u99999999999999999999 \\uc99999999999 ";
  numbers += "}";
  EXPECT_TRUE(plainText(numbers));
}

}  // namespace
}  // namespace pellary::rtf
