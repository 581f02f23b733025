/*
 * Runs the text transforms through their common ClipTransform interface and compares the results
 * with literal outputs. One table holds most cases, and a single loop calls transform() on each
 * row and names a failing one by id(). Empty input, the sort order of accented letters and
 * independence from the default locale have tests of their own.
 */
#include "core/snippets/text_transforms.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <memory>
#include <string>
#include <vector>

namespace pellary {
namespace {

struct Case {
  std::shared_ptr<ClipTransform> transform;
  std::string input;
  std::string expected;
};

// Returning the base pointer lets transforms of different types share one list or table column.
template <class T>
std::shared_ptr<ClipTransform> make() {
  return std::make_shared<T>();
}

TEST(TextTransformsTest, EveryTransformMapsEmptyToEmpty) {
  const std::vector<std::shared_ptr<ClipTransform>> all{
      make<PlainTextTransform>(),          make<TrimTransform>(),
      make<RemoveLineBreaksTransform>(),   make<UppercaseTransform>(),
      make<LowercaseTransform>(),          make<TitleCaseTransform>(),
      make<SentenceCaseTransform>(),       make<SlugifyTransform>(),
      make<CollapseWhitespaceTransform>(), make<SortLinesTransform>(),
      make<DeduplicateLinesTransform>(),   make<ReverseTextTransform>(),
      make<RemoveLineNumbersTransform>(),
  };
  for (const auto& transform : all) EXPECT_EQ(transform->transform(""), "") << transform->id();
}

TEST(TextTransformsTest, Outputs) {
  auto plain = make<PlainTextTransform>();
  auto trim = make<TrimTransform>();
  // Empty lines vanish, but a line of only spaces still counts as a line: "a\n   \nb" becomes "a
  // b" with two spaces, one for each join.
  auto removeBreaks = make<RemoveLineBreaksTransform>();
  auto upper = make<UppercaseTransform>();
  auto lower = make<LowercaseTransform>();
  auto title = make<TitleCaseTransform>();
  // The first character after the gap uses up the sentence start even if it is no letter, so "2nd
  // place. yes" keeps its small "n" and only "yes" is raised.
  auto sentence = make<SentenceCaseTransform>();
  // Accents are stripped and punctuation becomes single hyphens, with none at the ends. Cyrillic,
  // Greek and Han letters are dropped, so the result can be empty.
  auto slug = make<SlugifyTransform>();
  // A lone tab and line breaks stay; only a run of spaces and tabs shrinks to one space.
  auto collapse = make<CollapseWhitespaceTransform>();
  auto sort = make<SortLinesTransform>();
  // Empty lines go too, while a trailing space makes "x " a different line from "x".
  auto dedupe = make<DeduplicateLinesTransform>();
  // Whole visible characters are reversed, so a flag, an accented letter and "\r\n" each stay in
  // one piece.
  auto reverse = make<ReverseTextTransform>();
  // The mark needs no space after it, which is why "3.5 kg" becomes "5 kg". Lines that are empty
  // or end up empty are dropped.
  auto numbers = make<RemoveLineNumbersTransform>();

  const Case cases[] = {
      {plain, " a\r\nb ", " a\r\nb "},
      {trim, "\t\tkeep\n\n inner\r\n", "keep\n\n inner"},
      {trim, "\u3000wide\u2029", "wide"},
      {removeBreaks, "one\r\ntwo\r\nthree", "one two three"},
      {removeBreaks, "a\n   \nb", "a  b"},
      {removeBreaks, "\n\n a \t\n\n\nb\n", "a b"},
      {upper, "stra\u00DFe", "STRASSE"},
      {lower, "\u00C9T\u00C9 ABC", "\u00E9t\u00E9 abc"},
      {title, "hello wORLD", "Hello World"},
      {sentence, "hello. world! ok", "Hello. World! Ok"},
      {sentence, "HELLO WORLD", "Hello world"},
      {sentence, "\"quoted\" start. next", "\"quoted\" start. Next"},
      {sentence, "2nd place. yes", "2nd place. Yes"},
      {sentence, "why?\n\tok", "Why?\n\tOk"},
      {slug, " Hello, World! ", "hello-world"},
      {slug, "Cr\u00E8me Br\u00FBl\u00E9e", "creme-brulee"},
      {slug, "!!! ... ???", ""},
      {slug, "\u041F\u0440\u0438\u0432\u0435\u0442 \u03B1\u03B2\u03B3 \u6F22\u5B57", ""},
      {slug, "Caf\u00E9 2024 -- Menu", "cafe-2024-menu"},
      {collapse, "a \t b", "a b"},
      {collapse, "a\tb\n\nc", "a\tb\n\nc"},
      {sort, "b\na\n\nC", "C\na\nb"},
      {sort, "b\r\na\r\n", "a\nb"},
      {dedupe, "x\nx\n\ny\nx ", "x\ny\nx "},
      // Canonically equivalent lines are one line; the first spelling stays.
      {dedupe, "e\u0301\n\u00E9", "e\u0301"},
      {reverse, "ab\U0001F1E9\U0001F1EA", "\U0001F1E9\U0001F1EAba"},
      {reverse, "e\u0301x", "xe\u0301"},
      {reverse, "a\r\nb", "b\r\na"},
      {numbers, "1. one\n2) two\n10: ten", "one\ntwo\nten"},
      {numbers, "  3. indented", "indented"},
      {numbers, "intro\n\n4. four", "intro\nfour"},
      {numbers, "1.\nnext", "next"},
      {numbers, "3.5 kg", "5 kg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.transform->transform(c.input), c.expected) << c.transform->id() << " of \"" << c.input << "\"";
  }
}

TEST(TextTransformsTest, SortIsCaseSensitiveScalarOrderOfTheComposedForm) {
  SortLinesTransform sort;
  // U+00E9 sorts after "f"; its decomposed spelling sorts the same way.
  EXPECT_EQ(sort.transform("\u00E9\nf\nB\na"), "B\na\nf\n\u00E9");
  // By raw scalars "e" would come before "f". The composed form decides the order, yet the line is
  // written back in its own spelling.
  EXPECT_EQ(sort.transform("e\u0301\nf"), "f\ne\u0301");
}

// Upper and lower case must not take the Turkish dotted and dotless i from
// the locale.
TEST(TextTransformsTest, CaseMappingIgnoresTheLocale) {
  // The default locale belongs to the whole process, so it is saved here and put back at the end
  // for the tests that follow.
  icu::Locale saved = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  EXPECT_EQ(UppercaseTransform().transform("i"), "I");
  EXPECT_EQ(LowercaseTransform().transform("I"), "i");
  EXPECT_EQ(SentenceCaseTransform().transform("ISTANBUL"), "Istanbul");
  icu::Locale::setDefault(saved, status);
}

}  // namespace
}  // namespace pellary
