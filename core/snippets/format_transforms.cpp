/*
 * Converts Markdown, HTML, RTF and CSV text into plainer forms. The first three run the text
 * through ordered lists of regular-expression steps, where every step sees the output of the one
 * before, so the order of a list is part of its meaning. The lists are function-local statics,
 * built on first use and only read afterwards. CSV takes another route: it is parsed into rows,
 * checked for a regular shape and only then written as a table.
 */
#include "core/snippets/format_transforms.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "core/foundation/text.h"
#include "core/snippets/bounded_regex.h"

namespace pellary {
namespace {

using clip_kinds::isTextOrCode;
using clip_kinds::isTextOrRichText;
using clip_kinds::isTextRichTextOrCode;

// One replacement over the whole text. The expression is compiled once and
// shared; one that does not compile leaves the text as it is.
// A step may name the closing that ends each of its matches (an end tag, a
// fence, a bracket); the search then skips the tail after the last closing.
struct ReplacementStep {
  std::optional<BoundedRegex> regex;
  std::string replacement;
  // Empty both when no closing was given and when its pattern does not compile; apply then passes
  // a null pointer and the search gets no such hint.
  std::optional<BoundedRegex> closing;

  ReplacementStep(std::string_view pattern, std::string_view replacementTemplate, std::string_view closingPattern = {})
      : regex(BoundedRegex::compile(pattern)),
        replacement(replacementTemplate),
        closing(closingPattern.empty() ? std::nullopt : BoundedRegex::compile(closingPattern)) {}

  std::string apply(std::string_view text) const {
    // A step whose expression does not compile leaves the text as it is.
    if (!regex) return std::string(text);
    return regex->replaceAll(text, replacement, closing ? &*closing : nullptr);
  }
};

// Holds views only, so a step list can be written as plain braces. Elements of an initializer_list
// can be copied but not moved out, which is why the compiled steps are built from these
// afterwards.
struct StepSource {
  std::string_view pattern;
  std::string_view replacementTemplate;
  std::string_view closingPattern = {};
};

std::vector<ReplacementStep> buildSteps(std::initializer_list<StepSource> sources) {
  std::vector<ReplacementStep> steps;
  steps.reserve(sources.size());
  for (const auto& source : sources) {
    steps.emplace_back(source.pattern, source.replacementTemplate, source.closingPattern);
  }
  return steps;
}

std::string applyAll(const std::vector<ReplacementStep>& steps, std::string text) {
  for (const auto& step : steps) text = step.apply(text);
  return text;
}

// The search resumes behind each match in the old text, so inserted text is never searched again.
// Replacing "|" by "\|" in "a|b" therefore ends after one match, although the replacement holds a
// "|" itself. from must not be empty, or the search position would never advance.
void replaceAllLiteral(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  std::size_t found = text.find(from);
  // Without a match the text stays untouched and nothing is copied.
  if (found == std::string::npos) return;
  while (found != std::string::npos) {
    out.append(text, start, found - start);
    out += to;
    start = found + from.size();
    found = text.find(from, start);
  }
  out.append(text, start);
  text = std::move(out);
}

std::string trimmed(std::string_view text) {
  return trimmingCharacters(text, text::CharacterSet::whitespacesAndNewlines);
}

[[noreturn]] void failCSV() {
  throw ClipTransformError(ClipTransformError::Code::invalidCSV);
}

using Rows = std::vector<std::vector<std::string>>;

// Walks the characters once, with inQuotes deciding whether commas and line ends separate or are
// content. The input a,"b,""c""" gives one row with the fields a and b,"c". Rows may differ in
// length here; the caller checks that.
Rows parseCSV(const std::string& input) {
  std::string field;
  std::vector<std::string> row;
  Rows rows;
  bool inQuotes = false;
  bool quoteOpen = false;

  const auto endField = [&] {
    // Trims quoted and unquoted fields alike, since the field no longer knows how it was written.
    row.push_back(trimmingCharacters(field, text::CharacterSet::whitespaces));
    field.clear();
  };

  // Characters are grapheme clusters: CR LF is one, and a quote or comma
  // carrying a combining mark is neither.
  const std::vector<std::string> characters = text::characters(input);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const std::string& character = characters[i];
    if (inQuotes) {
      if (character == "\"") {
        // A doubled quote inside quotes stands for one quote, and the extra step of i consumes its
        // second half. Any other quote closes the quoted part.
        if (i + 1 < characters.size() && characters[i + 1] == "\"") {
          field += '"';
          ++i;
        } else {
          inQuotes = false;
          quoteOpen = false;
        }
      } else {
        field += character;
      }
    } else if (character == "\"" && field.empty()) {
      // A quote opens quoting only while the field is empty; later ones are kept as text, as in
      // 5"x.
      inQuotes = true;
      quoteOpen = true;
    } else if (character == ",") {
      endField();
    } else if (character == "\n" || character == "\r\n") {
      endField();
      rows.push_back(std::move(row));
      // A moved-from vector has unspecified content, so it is cleared before the next row uses it.
      row.clear();
    } else if (character == "\r") {
      // A lone carriage return is dropped.
    } else {
      field += character;
    }
  }
  // Input that ends inside quotes is refused, because the open field would have swallowed the rest
  // of the text.
  if (quoteOpen) failCSV();
  // Finishes a last line that has no line break. After a final line break both are empty and no
  // extra row appears, while "a," still holds a row and so keeps its empty second field.
  if (!field.empty() || !row.empty()) {
    endField();
    rows.push_back(std::move(row));
  }
  return rows;
}

// The cells a and b give "| a | b |". Cells are taken as they are, so the caller must have escaped
// any "|" in them.
std::string tableLine(const std::vector<std::string>& cells) {
  std::string line = "| ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += " | ";
    line += cells[i];
  }
  line += " |";
  return line;
}

}  // namespace

MarkdownToPlainTextTransform::MarkdownToPlainTextTransform()
    : NamedClipTransform("markdown-to-plain-text", "Markdown to Plain Text", "text.alignleft") {}
bool MarkdownToPlainTextTransform::applies(ClipKind kind) const {
  return isTextRichTextOrCode(kind);
}

HTMLToMarkdownTransform::HTMLToMarkdownTransform()
    : NamedClipTransform("html-to-markdown", "HTML to Markdown", "chevron.left.forwardslash.chevron.right") {}
bool HTMLToMarkdownTransform::applies(ClipKind kind) const {
  return isTextRichTextOrCode(kind);
}

RTFToMarkdownTransform::RTFToMarkdownTransform()
    : NamedClipTransform("rtf-to-markdown", "RTF to Markdown", "doc.richtext") {}
bool RTFToMarkdownTransform::applies(ClipKind kind) const {
  return isTextOrRichText(kind);
}

CSVToMarkdownTableTransform::CSVToMarkdownTableTransform()
    : NamedClipTransform("csv-to-markdown-table", "CSV to Markdown Table", "tablecells") {}
bool CSVToMarkdownTableTransform::applies(ClipKind kind) const {
  return isTextOrCode(kind);
}

// Fences go first, while their backticks still exist, and the step that deletes leftover marks
// goes last. Images must precede links: the link pattern also matches the bracketed part of
// ![x](u) and would leave "!x" instead of "x".
std::string MarkdownToPlainTextTransform::transform(const std::string& text) const {
  static const std::vector<ReplacementStep> steps = buildSteps({
      {R"re((?s)```(?:[^\n]*)\n?(.*?)```)re", "$1", "```"},
      {R"re(!\[([^]]*)\]\([^)]*\))re", "$1", R"re(\))re"},
      {R"re(\[([^]]+)\]\([^)]*\))re", "$1", R"re(\))re"},
      {R"re((?m)^\s{0,3}(?:#{1,6}|>|[-+*])\s+)re", ""},
      {R"re((?m)^\s*\d+\.\s+)re", ""},
      {R"re((\*\*|__|~~|`|\*|_))re", ""},
  });
  return applyAll(steps, text);
}

// Known tags become Markdown before the final step strips the remaining ones. For example,
// <h2>Hi</h2><p>x</p> becomes "## Hi", a blank line and "x": the closing p turns into a line
// break, the opening one is stripped, and the trim removes the break at the end.
std::string HTMLToMarkdownTransform::transform(const std::string& text) const {
  static const std::vector<ReplacementStep> tagSteps = [] {
    std::vector<ReplacementStep> steps;
    // One step per level, because the number of "#" marks is fixed in the replacement and cannot
    // depend on a captured digit.
    for (int level = 1; level <= 6; ++level) {
      const std::string digit = std::to_string(level);
      steps.emplace_back("(?is)<h" + digit + "[^>]*>(.*?)</h" + digit + ">",
                         std::string(static_cast<std::size_t>(level), '#') + " $1\n\n", "(?i)</h" + digit + ">");
    }
    steps.emplace_back(R"re((?is)<(?:strong|b)[^>]*>(.*?)</(?:strong|b)>)re", "**$1**", R"re((?i)</(?:strong|b)>)re");
    steps.emplace_back(R"re((?is)<(?:em|i)[^>]*>(.*?)</(?:em|i)>)re", "*$1*", R"re((?i)</(?:em|i)>)re");
    steps.emplace_back(R"re((?is)<code[^>]*>(.*?)</code>)re", "`$1`", R"re((?i)</code>)re");
    // The address is captured before the link text, so the template uses the groups in reverse
    // order.
    steps.emplace_back(R"re((?is)<a[^>]*href=["']([^"']+)["'][^>]*>(.*?)</a>)re", "[$2]($1)", R"re((?i)</a>)re");
    steps.emplace_back(R"re((?is)<li[^>]*>(.*?)</li>)re", "- $1\n", R"re((?i)</li>)re");
    steps.emplace_back(R"re((?is)<(?:br\s*/?|/p|/div)>)re", "\n");
    // Has to stay last, since it removes the tags that the steps above look for.
    steps.emplace_back(R"re((?is)<[^>]+>)re", "", ">");
    return steps;
  }();
  static const ReplacementStep blankLines{R"re(\n{3,})re", "\n\n"};

  std::string out = applyAll(tagSteps, text);
  // Decoded only after the tags are gone; otherwise an escaped &lt;b&gt; would turn into a tag and
  // be stripped instead of staying visible text.
  out = decodingHTMLEntities(out);
  // Runs after the conversions because they add line breaks themselves; four in a row shrink to
  // two, which is one blank line.
  out = blankLines.apply(out);
  return trimmed(out);
}

std::string RTFToMarkdownTransform::transform(const std::string& text) const {
  // The catch-all for control words comes last, or it would delete the ones that carry meaning.
  // Most patterns also take one following space, which in RTF only ends the control word: "\b
  // Hi\b0 !" becomes "**Hi**!".
  static const std::vector<ReplacementStep> controlWords = buildSteps({
      {R"re(\\par[d]?\b ?)re", "\n"},
      {R"re(\\tab\b ?)re", "\t"},
      {R"re(\\b0\b ?)re", "**"},
      {R"re(\\b\b ?)re", "**"},
      {R"re(\\i0\b ?)re", "*"},
      {R"re(\\i\b ?)re", "*"},
      {R"re(\\'[0-9a-fA-F]{2})re", ""},
      {R"re(\\[a-zA-Z]+-?\d* ?)re", ""},
  });
  static const ReplacementStep braces{R"re([{}])re", ""};

  std::string out = applyAll(controlWords, text);
  replaceAllLiteral(out, "\\{", "{");
  replaceAllLiteral(out, "\\}", "}");
  replaceAllLiteral(out, "\\\\", "\\");
  out = braces.apply(out);
  return trimmed(out);
}

// The first row becomes the header and sets the column count. "a,b" followed by "1,2" gives "| a |
// b |", "| --- | --- |" and "| 1 | 2 |", with no line break after the last line.
std::string CSVToMarkdownTableTransform::transform(const std::string& text) const {
  Rows rows = parseCSV(text);
  // Text of blank lines alone parses as rows of one empty field each; it holds
  // no table, so it fails like the empty text instead of giving empty cells.
  const bool onlyBlankRows = std::all_of(rows.begin(), rows.end(), [](const std::vector<std::string>& row) {
    return row.size() == 1 && row.front().empty();
  });
  // The test for no rows comes first, because front() needs one.
  if (rows.empty() || rows.front().empty() || onlyBlankRows) failCSV();
  const std::size_t columns = rows.front().size();
  for (const auto& row : rows) {
    // Uneven rows are refused, not padded. A blank line inside a table of several columns counts
    // as a row with one field and fails here too.
    if (row.size() != columns) failCSV();
  }

  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Done before the cells are joined; an unescaped "|" would read as a column border.
    for (auto& field : rows[r]) replaceAllLiteral(field, "|", "\\|");
    if (r > 0) out += '\n';
    out += tableLine(rows[r]);
    if (r == 0) out += '\n' + tableLine(std::vector<std::string>(columns, "---"));
  }
  return out;
}

}  // namespace pellary
