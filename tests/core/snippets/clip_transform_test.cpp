/*
 * Checks the list of clip transforms and the text helpers declared with them. The expected
 * catalogue is a table in this order, with a letter per row that kindsOf turns into a set of clip
 * kinds. The list tests walk that table and DefaultClipTransforms::all() side by side by index,
 * comparing identity, order and the kinds accepted. The helper tests need no catalogue: they feed
 * small strings to the line, hex, trimming, pattern, entity and JSON functions and compare the
 * exact output.
 */
#include "core/snippets/clip_transform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/enum_traits.h"

namespace pellary {
namespace {

enum class Family { own, encoding, format };

// The first three strings are compared literally with what the transform at the same index
// reports.
struct Entry {
  std::string id;
  std::string name;
  std::string symbol;
  char kinds;  // A…F, see kindsOf
  Family family;
};

// Row order is part of the expectation. A new transform needs a row at its own position, and the
// total of 40 and the counts per kind further down have to follow. The table is built on the first
// call and shared afterwards.
const std::vector<Entry>& catalogue() {
  static const std::vector<Entry> entries{
      {"plain-text", "Plain Text", "text.alignleft", 'A', Family::own},
      {"trim", "Trim", "arrow.left.and.right.text.vertical", 'A', Family::own},
      {"remove-line-breaks", "Remove Line Breaks", "return", 'A', Family::own},
      {"uppercase", "UPPERCASE", "textformat.size.larger", 'A', Family::own},
      {"lowercase", "lowercase", "textformat.size.smaller", 'A', Family::own},
      {"title-case", "Title Case", "textformat", 'A', Family::own},
      {"sentence-case", "Sentence case", "textformat.abc", 'A', Family::own},
      {"slugify", "Slugify", "link", 'A', Family::own},
      {"collapse-whitespace", "Remove Double Spaces", "text.justify", 'A', Family::own},
      {"sort-lines", "Sort Lines", "arrow.up.arrow.down", 'B', Family::own},
      {"deduplicate-lines", "Deduplicate Lines", "line.3.horizontal.decrease", 'B', Family::own},
      {"reverse-text", "Reverse", "arrow.uturn.backward", 'A', Family::own},
      {"remove-line-numbers", "Remove Line Numbers", "list.number", 'B', Family::own},
      {"base64-encode", "Base64 Encode", "textformat.123", 'A', Family::encoding},
      {"url-encode", "URL Encode", "percent", 'A', Family::encoding},
      {"html-entities", "HTML Entities", "chevron.left.forwardslash.chevron.right", 'A', Family::encoding},
      {"hex-encode", "Hex Encode", "number", 'A', Family::encoding},
      {"json-pretty-print", "JSON Pretty Print", "curlybraces", 'C', Family::encoding},
      {"json-minify", "JSON Minify", "arrow.down.right.and.arrow.up.left", 'C', Family::encoding},
      {"json-to-yaml", "JSON to YAML", "arrow.right", 'C', Family::encoding},
      {"yaml-to-json", "YAML to JSON", "arrow.left", 'C', Family::encoding},
      {"shell-escape", "Shell Escape", "terminal", 'A', Family::encoding},
      {"json-string-escape", "JSON String Escape", "quote.opening", 'A', Family::encoding},
      {"markdown-to-plain-text", "Markdown to Plain Text", "text.alignleft", 'D', Family::format},
      {"html-to-markdown", "HTML to Markdown", "chevron.left.forwardslash.chevron.right", 'D', Family::format},
      {"rtf-to-markdown", "RTF to Markdown", "doc.richtext", 'E', Family::format},
      {"csv-to-markdown-table", "CSV to Markdown Table", "tablecells", 'C', Family::format},
      {"md5", "MD5", "number", 'A', Family::own},
      {"sha1", "SHA-1", "number", 'A', Family::own},
      {"sha256", "SHA-256", "number", 'A', Family::own},
      {"character-count", "Count Characters", "character.cursor.ibeam", 'A', Family::own},
      {"word-count", "Count Words", "text.word.spacing", 'A', Family::own},
      {"qr-code", "QR Code", "qrcode", 'A', Family::own},
      {"hex-to-rgb", "HEX to RGB", "paintpalette", 'F', Family::own},
      {"hex-to-hsl", "HEX to HSL", "paintpalette", 'F', Family::own},
      {"rgb-to-hex", "RGB to HEX", "paintpalette", 'F', Family::own},
      {"rgb-to-hsl", "RGB to HSL", "paintpalette", 'F', Family::own},
      {"hsl-to-hex", "HSL to HEX", "paintpalette", 'F', Family::own},
      {"hsl-to-rgb", "HSL to RGB", "paintpalette", 'F', Family::own},
      {"color-to-nscolor-literal", "NSColor Literal", "paintbrush", 'F', Family::own},
  };
  return entries;
}

const std::vector<Entry>& expectedEntries() {
  return catalogue();
}

// Text belongs to each of the six sets, which is why the count for text equals the whole
// catalogue. Image and file belong to none.
std::set<ClipKind> kindsOf(char set) {
  using enum ClipKind;
  switch (set) {
    case 'A':
      return {text, richText, url, color, code, snippet};
    case 'B':
      return {text, richText, code, snippet};
    case 'C':
      return {text, code};
    case 'D':
      return {text, richText, code};
    case 'E':
      return {text, richText};
    // F has no label of its own and is handled here.
    default:
      return {text, color};
  }
}

TEST(DefaultClipTransformsTest, ListsTheCatalogueInItsFixedOrder) {
  auto transforms = DefaultClipTransforms::all();
  auto expected = expectedEntries();
  // Both sizes are asserted before the loop, because it uses one index for both lists.
  ASSERT_EQ(transforms.size(), 40u);
  ASSERT_EQ(expected.size(), 40u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(transforms[i]->id(), expected[i].id);
    EXPECT_EQ(transforms[i]->name(), expected[i].name);
    EXPECT_EQ(transforms[i]->systemImageName(), expected[i].symbol);
  }
  EXPECT_EQ(transforms.front()->id(), "plain-text");
  EXPECT_EQ(transforms.back()->id(), "color-to-nscolor-literal");

  // A set drops duplicates, so a repeated id would make it smaller than the list.
  std::set<std::string> ids;
  for (const auto& transform : transforms) ids.insert(transform->id());
  EXPECT_EQ(ids.size(), transforms.size());

  // Every call builds a fresh list with the same content.
  auto again = DefaultClipTransforms::all();
  ASSERT_EQ(again.size(), transforms.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i]->id(), transforms[i]->id());
    // Both lists are still alive, so equal addresses would mean a shared object and not reused
    // memory.
    EXPECT_NE(again[i].get(), transforms[i].get());
  }
}

TEST(DefaultClipTransformsTest, EachTransformIsOfferedForItsKindSet) {
  auto transforms = DefaultClipTransforms::all();
  auto expected = expectedEntries();
  ASSERT_EQ(transforms.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto kinds = kindsOf(expected[i].kinds);
    // Goes through the kinds that must be refused as well, so a transform offered too widely fails
    // just like one that is missing.
    for (ClipKind kind : allCases<ClipKind>()) {
      EXPECT_EQ(transforms[i]->applies(kind), kinds.contains(kind)) << expected[i].id << " / " << rawValue(kind);
    }
  }
}

TEST(DefaultClipTransformsTest, CountsPerKindMatchTheCatalogue) {
  auto transforms = DefaultClipTransforms::all();
  auto count = [&transforms](ClipKind kind) {
    std::size_t n = 0;
    for (const auto& transform : transforms) n += transform->applies(kind) ? 1 : 0;
    return n;
  };
  // These totals follow from the letters: 22 rows have A, 3 B, 5 C, 2 D, 1 E and 7 F, together 40.
  // Snippet is in A and B, 22 + 3 = 25. Color is in A and F, 22 + 7 = 29. Url is in A alone, 22.
  // They are written as plain numbers so that a wrong letter in the table that matches a wrong
  // transform still shows.
  EXPECT_EQ(count(ClipKind::text), 40u);
  EXPECT_EQ(count(ClipKind::snippet), 25u);
  EXPECT_EQ(count(ClipKind::color), 29u);
  EXPECT_EQ(count(ClipKind::url), 22u);
  EXPECT_EQ(count(ClipKind::image), 0u);
  EXPECT_EQ(count(ClipKind::file), 0u);
}

TEST(ClipTransformErrorTest, CarriesItsCase) {
  ClipTransformError error(ClipTransformError::Code::invalidColor);
  EXPECT_EQ(error.code(), ClipTransformError::Code::invalidColor);
  EXPECT_NE(ClipTransformError(ClipTransformError::Code::invalidJSON).code(), error.code());
}

TEST(ClipTransformHelpersTest, NonEmptyLinesCutsAtEverySeparatorAndDropsEmptyPieces) {
  using Lines = std::vector<std::string>;
  // The pieces between the two pairs of line ends are empty and dropped, so it makes no difference
  // whether a pair counts as one separator or two.
  EXPECT_EQ(nonEmptyLines("a\r\n\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(nonEmptyLines(""), Lines{});
  EXPECT_EQ(nonEmptyLines("\n\n\n"), Lines{});
  // Empty means without characters: a line of spaces is kept as it is.
  EXPECT_EQ(nonEmptyLines("  "), Lines{"  "});
  EXPECT_EQ(nonEmptyLines("a\vb\fc\rd\u0085e\u2028f\u2029g"), (Lines{"a", "b", "c", "d", "e", "f", "g"}));
}

TEST(ClipTransformHelpersTest, LowercaseHexWritesTwoDigitsPerByte) {
  // 0x0A must keep its leading zero. Without it the result would be "aff", which no longer splits
  // into bytes.
  EXPECT_EQ(lowercaseHex(std::vector<std::uint8_t>{0x0A, 0xFF}), "0aff");
  EXPECT_EQ(lowercaseHex(std::vector<std::uint8_t>{}), "");
}

TEST(ClipTransformHelpersTest, TrimmingRemovesWholeCharactersOnly) {
  using text::CharacterSet;
  EXPECT_EQ(trimmingCharacters("\t a b \r\n", CharacterSet::whitespacesAndNewlines), "a b");
  // The last character is a line end, which this set does not contain, so trimming stops there at
  // once and the space before it stays too.
  EXPECT_EQ(trimmingCharacters("\t a b \r\n", CharacterSet::whitespaces), "a b \r\n");
  // A space carrying a combining mark is not white space as a whole.
  EXPECT_EQ(trimmingCharacters(" \u0301x", CharacterSet::whitespaces), " \u0301x");
}

TEST(ClipTransformHelpersTest, ReplacementStepLeavesTextAloneWhenThePatternIsInvalid) {
  // The two digits of 22 form one match and give one mark.
  EXPECT_EQ(replacingMatches("a1b22", "\\d+", "#"), "a#b#");
  EXPECT_EQ(replacingMatches("ab", "(a)(b)", "$2$1"), "ba");
  // The pattern is an unclosed group, so the input comes back unchanged and no error reaches the
  // caller.
  EXPECT_EQ(replacingMatches("a(b", "(", "x"), "a(b");
  // The pattern has no third group. The text stays "ab", where treating the group as empty would
  // have given "b".
  EXPECT_EQ(replacingMatches("ab", "a", "$3"), "ab");
}

TEST(ClipTransformHelpersTest, DecodingHTMLEntities) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Malformed references stay as written: a capital X, a missing semicolon, a surrogate, a number
  // past the last code point 0x10FFFF, a letter in a decimal number, and one too big for 32 bits.
  // The two rows with a doubly written ampersand fix the order of the steps: "&amp;#65;" becomes
  // "&#65;" and then "A", so numbers are read after the ampersand, while "&amp;lt;" stops at
  // "&lt;", so the named brackets must not be read after it.
  const Case cases[] = {
      {"&#65;&#x42;", "AB"},
      {"&#X41;", "&#X41;"},
      {"&#65", "&#65"},
      {"&#xD800;", "&#xD800;"},
      {"&#x110000;", "&#x110000;"},
      {"&#6A;", "&#6A;"},
      {"&#99999999999;", "&#99999999999;"},
      {"&amp;#65;", "A"},
      {"&lt;b&gt; &quot;x&quot; &#39;y&#39;", "<b> \"x\" 'y'"},
      {"&amp;lt;", "&lt;"},
      {"&#x1F600; and &#233;", "\U0001F600 and \u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodingHTMLEntities(c.input), c.expected) << c.input;
}

TEST(ClipTransformHelpersTest, JsonTextSortsKeysAndEscapesSlashes) {
  // The keys are given out of order and one value holds a slash, so a single line of output shows
  // both the sorting and the escaping.
  Json value = Json::parse(R"({"b":1,"a":"x/y"})");
  EXPECT_EQ(jsonText(value, false), R"({"a":"x\/y","b":1})");
  // A lone string is accepted too; the top level need not be an object or a list.
  EXPECT_EQ(jsonText(Json("fragment"), false), "\"fragment\"");
}

}  // namespace
}  // namespace pellary
