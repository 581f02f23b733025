/*
 * Compares the Markdown, HTML, RTF and CSV conversions with exact expected text, quirks included.
 * Small examples run through a shared table helper, and malformed CSV is checked by its error
 * code. The last tests use inputs of about a megabyte: most must convert in full, while one that
 * drives the matching engine past its budget must end in an error.
 */
#include "core/snippets/format_transforms.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace pellary {
namespace {

using Code = ClipTransformError::Code;

// Plain C strings are enough here because no input contains a zero byte.
struct Case {
  const char* input;
  const char* expected;
};

// The input is printed on a mismatch, since all cases of a table share this one assertion.
void expectTransforms(const ClipTransform& transform, std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(transform.transform(c.input), c.expected) << c.input;
}

TEST(FormatTransforms, IdentityAndKinds) {
  // The table below refers to these sets rather than copying them, so they are declared first and
  // live until the loop ends.
  const std::set<ClipKind> setD{ClipKind::text, ClipKind::richText, ClipKind::code};
  const std::set<ClipKind> setE{ClipKind::text, ClipKind::richText};
  const std::set<ClipKind> setC{ClipKind::text, ClipKind::code};
  const struct {
    std::shared_ptr<ClipTransform> transform;
    const char* id;
    const char* name;
    const char* symbol;
    const std::set<ClipKind>& kinds;
  } cases[] = {
      {std::make_shared<MarkdownToPlainTextTransform>(), "markdown-to-plain-text", "Markdown to Plain Text",
       "text.alignleft", setD},
      {std::make_shared<HTMLToMarkdownTransform>(), "html-to-markdown", "HTML to Markdown",
       "chevron.left.forwardslash.chevron.right", setD},
      {std::make_shared<RTFToMarkdownTransform>(), "rtf-to-markdown", "RTF to Markdown", "doc.richtext", setE},
      {std::make_shared<CSVToMarkdownTableTransform>(), "csv-to-markdown-table", "CSV to Markdown Table", "tablecells",
       setC},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.transform->id(), c.id);
    EXPECT_EQ(c.transform->name(), c.name);
    EXPECT_EQ(c.transform->systemImageName(), c.symbol);
    for (const ClipKind kind : allCases<ClipKind>()) {
      EXPECT_EQ(c.transform->applies(kind), c.kinds.count(kind) == 1) << c.id << " " << rawValue(kind);
    }
  }
}

TEST(FormatTransforms, MarkdownToPlainText) {
  // The opening fence goes with its language tag and line break, but the closing fence leaves an
  // empty line behind. Emphasis marks are removed inside inline code too, so `snake_case` becomes
  // snakecase. A *** line is emptied, while a text that is just --- stays. Outer spaces and the
  // final line break are not trimmed.
  expectTransforms(
      MarkdownToPlainTextTransform(),
      {
          {"### Title\nbody", "Title\nbody"},
          {"before\n```swift\nlet x = 1\n```\nafter", "before\nlet x = 1\n\nafter"},
          {"a ```code``` b", "a  b"},  // the text between is read as a language tag
          {"x\n***\ny", "x\n\ny"},
          {"a\n\n# H", "a\nH"},  // the blank line goes with the mark
          {"> quote\n- item\n  * star\n+ plus", "quote\nitem\nstar\nplus"},
          {"1. one\n2. two", "one\ntwo"},
          {"---", "---"},
          {"see ![alt text](pic.png) and [the site](https://x.y)", "see alt text and the site"},
          {"**bold**, __strong__, ~~gone~~, *it* and `snake_case`", "bold, strong, gone, it and snakecase"},
          {"  trailing  \n", "  trailing  \n"},
      });
}

// Entities have to be decoded after the tags are stripped, or the text &lt;tag&gt; would turn into
// a tag and disappear.
TEST(FormatTransforms, HTMLToMarkdown) {
  // Runs of line breaks shrink to one blank line, so five <br> give "a\n\nb", and the ends are
  // trimmed. Numeric entities need a lower-case x and a semicolon: &#65; and &#x42; give A and B.
  // A surrogate (D800), a value past the last code point (110000) and one that needs 33 bits
  // (4294967296) stay as written. &amp;#65; becomes A because &amp; is decoded before the numeric
  // form.
  expectTransforms(HTMLToMarkdownTransform(),
                   {
                       {"<h2>Title</h2><p>Body</p>", "## Title\n\nBody"},
                       {"<H1 class=\"x\"><span>A</span> B</H1>", "# A B"},
                       {"<a href='https://x.y/z'>text</a>", "[text](https://x.y/z)"},
                       {"<a class=\"c\" href=\"/p\">go</a>", "[go](/p)"},
                       {"<strong>b</strong> <em>i</em> <code>c</code> <b>B</b> <i>I</i>", "**b** *i* `c` **B** *I*"},
                       {"<ul>\n<li>one</li>\n<li>two</li>\n</ul>", "- one\n\n- two"},
                       {"a<br><br/><br /><br><br>b", "a\n\nb"},
                       {"\n\n<div>x</div>\n\n", "x"},
                       {"Tom &amp; Jerry &#65;&#x42; &lt;tag&gt;", "Tom & Jerry AB <tag>"},
                       {"&#X41; &#65 &#xD800; &#x110000; &#6A; &#4294967296; &amp;#65;",
                        "&#X41; &#65 &#xD800; &#x110000; &#6A; &#4294967296; A"},
                   });
}

TEST(FormatTransforms, RTFToMarkdown) {
  // A control word takes one following space with it, so of the two spaces after \b0 one remains
  // between "**bold**" and "text". A negative parameter belongs to the word, as in \fs-20. The
  // font table's text is kept, hex escapes such as \'e9 are dropped, and escaped braces disappear
  // along with plain ones.
  expectTransforms(RTFToMarkdownTransform(),
                   {
                       {"{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\pard This is \\b bold\\b0  text.\\par}",
                        "Helvetica;\nThis is **bold** text."},
                       {"{\\rtf1 \\i italic\\i0  and\\tab tabbed}", "*italic* and\ttabbed"},
                       {"caf\\'e9 ok", "caf ok"},
                       {"a \\{b\\} c", "a b c"},
                       {"{\\rtf1 x \\fs-20 y}", "x y"},
                   });
}

// The first row is the header, and the separator line follows it even when there are no data rows.
TEST(FormatTransforms, CSVToMarkdownTable) {
  // Inside quotes a doubled quote means one quote, and commas and line breaks are data. A quote in
  // the middle of a field is literal, and text after a closing quote is appended, so "q"tail gives
  // qtail. Pipes are escaped because they would end the cell. A final line break adds no row, and
  // a lone \r is dropped.
  expectTransforms(CSVToMarkdownTableTransform(),
                   {
                       {"name,age\nann,3\nbob,4", "| name | age |\n| --- | --- |\n| ann | 3 |\n| bob | 4 |"},
                       {"name,age\r\nann,3\r\nbob,4\r\n", "| name | age |\n| --- | --- |\n| ann | 3 |\n| bob | 4 |"},
                       {"\"a, \"\"b\"\"\",c\n1,2", "| a, \"b\" | c |\n| --- | --- |\n| 1 | 2 |"},
                       {"\"multi\nline\",x", "| multi\nline | x |\n| --- | --- |"},
                       {"a|b,c\n1,2", "| a\\|b | c |\n| --- | --- |\n| 1 | 2 |"},
                       {"  a\t, b  ", "| a | b |\n| --- | --- |"},
                       {"a,,c", "| a |  | c |\n| --- | --- | --- |"},
                       {"x\"y\",\"q\"tail", "| x\"y\" | qtail |\n| --- | --- |"},
                       {"a\rb,c", "| ab | c |\n| --- | --- |"},
                   });
}

TEST(FormatTransforms, CSVThatMakesNoTableFails) {
  const char* cases[] = {
      "",
      "\n\n",
      "\r\n",
      " \n\t",
      "a,b\nc",         // rows of unequal length
      "a,b\n\nc,d",     // a blank line is a row of one field
      "a,\"open\nb,c",  // unterminated quote
  };
  for (const char* csv : cases) {
    // Declared inside the loop so that a code from an earlier case cannot hide a text that was
    // wrongly accepted.
    std::optional<Code> failure;
    try {
      CSVToMarkdownTableTransform().transform(csv);
    } catch (const ClipTransformError& error) {
      failure = error.code();
    }
    EXPECT_EQ(failure, Code::invalidCSV) << csv;
  }
}

}  // namespace
}  // namespace pellary

namespace pellary {
namespace {

// Reserves the full size first, so building a megabyte does not reallocate repeatedly.
std::string repeated(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// Unclosed tags, fences and brackets once made every step rescan the rest of
// the text from each of them: a megabyte took hours.
TEST(FormatTransforms, LargeTextsWithUnclosedMarkupConvert) {
  const std::string page = repeated("<p>Some <b>bold</b> text <img src=\"a.png\"> more.</p>\n", 20000);
  // The image tag leaves the spaces on both sides of it, hence two in a row. The comparison drops
  // the last two characters because the converter trims the end.
  const std::string expected = repeated("Some **bold** text  more.\n\n", 20000);
  // EXPECT_TRUE keeps a megabyte of text out of a failure message.
  EXPECT_TRUE(HTMLToMarkdownTransform().transform(page) == expected.substr(0, expected.size() - 2));
  // 250000 headings that never close make a million characters of tags, and all of them are
  // stripped.
  EXPECT_EQ(HTMLToMarkdownTransform().transform(repeated("<h1>", 250000)), "");
  // The million < signs up to the single > are removed as one tag.
  EXPECT_EQ(HTMLToMarkdownTransform().transform(std::string(1000000, '<') + ">x"), "x");
  // Brackets that never form a link are ordinary text and must come back unchanged.
  const std::string brackets(1000000, '[');
  EXPECT_TRUE(MarkdownToPlainTextTransform().transform(brackets) == brackets);
  const std::string letters(1000000, 'a');
  EXPECT_TRUE(MarkdownToPlainTextTransform().transform("```" + letters) == letters);
}

TEST(FormatTransforms, ConversionTheEngineGivesUpOnFailsAsUnsupported) {
  // Every "<a" scans the one long tag for an href: far past the engine's budget.
  std::optional<Code> failure;
  try {
    // Each of the 50000 starts scans on average about 50000 characters, some 2.5 billion steps in
    // all. The transform must then throw, not return text that is only partly converted.
    HTMLToMarkdownTransform().transform(repeated("<a", 50000) + ">x</a>");
  } catch (const ClipTransformError& error) {
    failure = error.code();
  }
  EXPECT_EQ(failure, Code::unsupportedInput);
}

}  // namespace
}  // namespace pellary
