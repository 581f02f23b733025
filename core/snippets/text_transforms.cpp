/*
 * Turns the text of a clip into a changed copy, one class per kind of change. Each class hands
 * fixed strings to its base constructor, answers in applies whether a clip kind is accepted, and
 * does its work in transform. The methods use only their argument and keep no state between calls.
 * Most of the work goes to the shared text helpers, ICU or a regular expression. The line-based
 * transforms split with nonEmptyLines, change the list and join it again, so the original line
 * break characters are not carried over.
 */
#include "core/snippets/text_transforms.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/foundation/text.h"

namespace pellary {

namespace {

// An empty string gives 0, which is neither a letter nor white space, so both tests below answer
// false for it.
char32_t firstCodePoint(std::string_view character) {
  auto points = text::codePoints(character);
  return points.empty() ? 0 : points.front();
}

// Judges a whole user-visible character by its first code point, so an "e" followed by a combining
// accent still counts as a letter.
bool isLetter(std::string_view character) {
  return u_hasBinaryProperty(static_cast<UChar32>(firstCodePoint(character)), UCHAR_ALPHABETIC);
}

bool isWhiteSpace(std::string_view character) {
  return text::isUnicodeWhitespace(firstCodePoint(character));
}

// Puts the separator only between pieces: an empty list gives an empty string and one piece comes
// back unchanged.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

}  // namespace

PlainTextTransform::PlainTextTransform() : NamedClipTransform("plain-text", "Plain Text", "text.alignleft") {}
bool PlainTextTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string PlainTextTransform::transform(const std::string& text) const {
  return std::string(text);
}

TrimTransform::TrimTransform() : NamedClipTransform("trim", "Trim", "arrow.left.and.right.text.vertical") {}
bool TrimTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string TrimTransform::transform(const std::string& text) const {
  return trimmingCharacters(text, text::CharacterSet::whitespacesAndNewlines);
}

RemoveLineBreaksTransform::RemoveLineBreaksTransform()
    : NamedClipTransform("remove-line-breaks", "Remove Line Breaks", "return") {}
bool RemoveLineBreaksTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
// Trimming each line before the join keeps spaces beside a break from piling up: "a " and " b"
// become "a b", not three spaces in a row.
std::string RemoveLineBreaksTransform::transform(const std::string& text) const {
  auto lines = nonEmptyLines(text);
  // A line of spaces trims to nothing but still takes its place in the join.
  for (auto& line : lines) line = trimmingCharacters(line, text::CharacterSet::whitespaces);
  return joined(lines, " ");
}

UppercaseTransform::UppercaseTransform() : NamedClipTransform("uppercase", "UPPERCASE", "textformat.size.larger") {}
bool UppercaseTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string UppercaseTransform::transform(const std::string& text) const {
  return text::uppercased(text);
}

LowercaseTransform::LowercaseTransform() : NamedClipTransform("lowercase", "lowercase", "textformat.size.smaller") {}
bool LowercaseTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string LowercaseTransform::transform(const std::string& text) const {
  return text::lowercased(text);
}

TitleCaseTransform::TitleCaseTransform() : NamedClipTransform("title-case", "Title Case", "textformat") {}
bool TitleCaseTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string TitleCaseTransform::transform(const std::string& text) const {
  // Word boundaries and case rules of the current locale.
  icu::UnicodeString title = text::toUnicode(text);
  // The null argument makes ICU open its own word iterator for the locale. Letters after the first
  // in a word are lowered, so "hELLO wORLD" becomes "Hello World".
  title.toTitle(nullptr, icu::Locale::getDefault());
  return text::toUtf8(title);
}

SentenceCaseTransform::SentenceCaseTransform()
    : NamedClipTransform("sentence-case", "Sentence case", "textformat.abc") {}
bool SentenceCaseTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
// Lowers the whole text first, then walks it by character with one flag that says a capital is
// due. "hello. world" becomes "Hello. World": the stop sets the flag, the space keeps it, the "w"
// uses it up. In "3 apples" the digit clears the flag, so the "a" stays small.
std::string SentenceCaseTransform::transform(const std::string& text) const {
  std::string out;
  bool capitalizeNext = true;
  for (const auto& character : text::characters(text::lowercased(text))) {
    out += capitalizeNext && isLetter(character) ? text::uppercased(character) : character;
    if (character == "." || character == "!" || character == "?") {
      capitalizeNext = true;
    } else {
      // Only white space keeps a pending capital; anything else cancels it.
      capitalizeNext = capitalizeNext && isWhiteSpace(character);
    }
  }
  return out;
}

SlugifyTransform::SlugifyTransform() : NamedClipTransform("slugify", "Slugify", "link") {}
bool SlugifyTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string SlugifyTransform::transform(const std::string& text) const {
  // The pattern knows only a-z and 0-9, so folding and lowering must come first or capitals would
  // be cut out as separators. "Hello, World!" becomes "hello-world-" here, and the steps below
  // drop the outer hyphen.
  std::string slug = replacingMatches(text::lowercased(text::folded(text)), "[^a-z0-9]+", "-");
  auto first = slug.find_first_not_of('-');
  // Without a letter or digit the slug is a lone hyphen or empty; returning here keeps npos out of
  // the length sum below.
  if (first == std::string::npos) return {};
  auto last = slug.find_last_not_of('-');
  return slug.substr(first, last - first + 1);
}

CollapseWhitespaceTransform::CollapseWhitespaceTransform()
    : NamedClipTransform("collapse-whitespace", "Remove Double Spaces", "text.justify") {}
bool CollapseWhitespaceTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
std::string CollapseWhitespaceTransform::transform(const std::string& text) const {
  // A run needs two or more tabs or spaces, so a single tab between words survives and line breaks
  // are never touched.
  return replacingMatches(text, "[\\t ]{2,}", " ");
}

SortLinesTransform::SortLinesTransform() : NamedClipTransform("sort-lines", "Sort Lines", "arrow.up.arrow.down") {}
bool SortLinesTransform::applies(ClipKind kind) const {
  return clip_kinds::isDocumentLike(kind);
}
std::string SortLinesTransform::transform(const std::string& text) const {
  // Byte order of UTF-8 in NFC is scalar order of the composed form.
  std::vector<std::pair<std::string, std::string>> keyed;
  for (auto& line : nonEmptyLines(text)) {
    // The key must be taken before the line is moved from. Sorting uses the key, while the output
    // keeps the line's own spelling.
    std::string key = text::nfc(line);
    keyed.emplace_back(std::move(key), std::move(line));
  }
  // Lines with equal keys keep their input order because the sort is stable. Comparison is by
  // byte, so "item10" comes before "item2" and capitals before small letters.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines;
  lines.reserve(keyed.size());
  for (auto& entry : keyed) lines.push_back(std::move(entry.second));
  return joined(lines, "\n");
}

DeduplicateLinesTransform::DeduplicateLinesTransform()
    : NamedClipTransform("deduplicate-lines", "Deduplicate Lines", "line.3.horizontal.decrease") {}
bool DeduplicateLinesTransform::applies(ClipKind kind) const {
  return clip_kinds::isDocumentLike(kind);
}
std::string DeduplicateLinesTransform::transform(const std::string& text) const {
  std::set<std::string> seen;  // canonical (NFC) forms of the kept lines
  std::vector<std::string> kept;
  for (auto& line : nonEmptyLines(text)) {
    // The insertion succeeds only for the first line with a given form, so "b", "a", "b" gives
    // "b", "a" in the original order.
    if (seen.insert(text::nfc(line)).second) kept.push_back(std::move(line));
  }
  return joined(kept, "\n");
}

ReverseTextTransform::ReverseTextTransform() : NamedClipTransform("reverse-text", "Reverse", "arrow.uturn.backward") {}
bool ReverseTextTransform::applies(ClipKind kind) const {
  return clip_kinds::isTextual(kind);
}
// Reverses whole characters rather than bytes, so multi-byte sequences stay valid and accents stay
// with their base letters.
std::string ReverseTextTransform::transform(const std::string& text) const {
  auto characters = text::characters(text);
  std::string out;
  out.reserve(text.size());
  for (auto character = characters.rbegin(); character != characters.rend(); ++character) out += *character;
  return out;
}

RemoveLineNumbersTransform::RemoveLineNumbersTransform()
    : NamedClipTransform("remove-line-numbers", "Remove Line Numbers", "list.number") {}
bool RemoveLineNumbersTransform::applies(ClipKind kind) const {
  return clip_kinds::isDocumentLike(kind);
}
std::string RemoveLineNumbersTransform::transform(const std::string& text) const {
  // The (?m) flag lets ^ match at each line start. Digits count only when a dot, colon or closing
  // bracket follows: "  12) walk" becomes "walk", while "2024 plan" stays.
  return replacingMatches(text, R"((?m)^\s*\d+[\.:\)]\s*)", "");
}

}  // namespace pellary
