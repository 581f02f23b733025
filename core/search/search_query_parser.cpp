/*
 * Turns typed text into filters, phrases and terms, and writes the phrases and terms out as
 * full-text expressions. The text is made valid UTF-8 and trimmed, a leading > picks the command
 * palette, and the rest is split at blanks and quotes. Unquoted pieces are tried as filters first;
 * what no filter accepts becomes a term, so a mistyped filter is still searched for. The
 * expressions quote each phrase and term, which keeps user text from being read as FTS5 syntax.
 */
#include "core/search/search_query_parser.h"

#include <charconv>
#include <cstdint>

#include "core/foundation/enum_traits.h"
#include "core/foundation/text.h"

namespace pellary {
namespace {

struct Lexeme {
  std::string value;
  bool isQuoted = false;
};

bool isWhitespaceCharacter(std::string_view character) {
  const auto points = text::codePoints(character);
  return !points.empty() && text::isUnicodeWhitespace(points.front());
}

// A quote ends the current piece even inside a word: foo"bar baz"qux gives foo, the quoted bar
// baz, and qux. A quote that is never closed runs to the end as a quoted piece, and empty pieces
// are dropped.
std::vector<Lexeme> tokenize(std::string_view query) {
  std::vector<Lexeme> lexemes;
  std::string buffer;
  bool quoted = false;
  auto emit = [&](bool isQuoted) {
    if (buffer.empty()) return;
    lexemes.push_back({std::move(buffer), isQuoted});
    buffer.clear();
  };
  for (const auto& character : text::characters(query)) {
    if (character == "\"") {
      emit(quoted);
      quoted = !quoted;
    } else if (!quoted && isWhitespaceCharacter(character)) {
      emit(false);
    } else {
      buffer += character;
    }
  }
  emit(quoted);
  return lexemes;
}

// Base-10 signed 64-bit, the whole text: an optional sign, then digits only.
std::optional<std::int64_t> parseWholeInteger(std::string_view piece) {
  // from_chars accepts a minus but no plus, so the plus is removed here; +-5 has to be refused
  // before the minus is taken as the sign.
  if (!piece.empty() && piece.front() == '+') {
    piece.remove_prefix(1);
    if (piece.empty() || piece.front() == '-') return std::nullopt;
  }
  std::int64_t value = 0;
  const char* end = piece.data() + piece.size();
  auto [stop, error] = std::from_chars(piece.data(), end, value);
  // 12x stops early and a number beyond 64 bits reports an error; both are refused.
  if (error != std::errc() || stop != end || piece.empty()) return std::nullopt;
  return value;
}

std::vector<std::string_view> splitKeepingEmpty(std::string_view value, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Goes one step past the end so that the last piece is added too: 2024--1 gives 2024, an empty
  // piece and 1.
  for (std::size_t i = 0; i <= value.size(); ++i) {
    if (i == value.size() || value[i] == separator) {
      pieces.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  return pieces;
}

std::optional<ClipKind> kindValue(const std::string& lowered) {
  if (lowered == "link" || lowered == "links") return ClipKind::url;
  if (lowered == "rich-text" || lowered == "rich_text") return ClipKind::richText;
  return fromRawValue<ClipKind>(lowered);
}

void appendQuoted(std::string& expression, std::string_view text) {
  expression += '"';
  for (char c : text) {
    if (c == '"') {
      expression += "\"\"";
    } else if (c == '\0') {
      // FTS5 reads an expression only up to its first NUL; its tokenizer
      // separates tokens at a NUL in the indexed text just as at a blank.
      expression += ' ';
    } else {
      expression += c;
    }
  }
  expression += '"';
}

// Serves a single parse: the query is built up in a member and moved out at the end.
class Parser {
 public:
  explicit Parser(const SearchQueryParser& parser) : parser_(parser) {}

  ParsedSearchQuery parse(std::string_view input) {
    // User text from outside (URL commands, the bus) may not be UTF-8.
    std::string valid = text::isValidUtf8(input) ? std::string(input) : text::toUtf8(text::toUnicode(input));
    std::string trimmed = text::trim(valid);
    std::string_view rest = trimmed;
    // The whole first character must be >, so one joined with a combining mark stays search text.
    if (rest.starts_with('>') && text::prefixCharacters(rest, 1) == ">") {
      query_.mode = SearchPresentationMode::commandPalette;
      rest.remove_prefix(1);
    }
    for (auto& lexeme : tokenize(rest)) {
      if (lexeme.isQuoted) {
        std::string phrase = text::trim(lexeme.value);
        if (!phrase.empty()) query_.phrases.push_back(std::move(phrase));
      } else if (!applyFilter(lexeme.value)) {
        std::string term = text::trim(lexeme.value);
        if (!term.empty()) query_.terms.push_back(std::move(term));
      }
    }
    return std::move(query_);
  }

 private:
  // On false the query is unchanged and the caller keeps the text as a term. Repeated app, type
  // and cat filters add up, while a later after or before replaces the earlier one.
  bool applyFilter(const std::string& lexeme) {
    if (text::lowercased(lexeme) == "today") {
      auto start = parser_.calendar.startOfDay(parser_.now());
      if (!start) return false;
      // A calendar day, not 24 hours, so the interval still ends at the next day's start when the
      // clocks change.
      auto end = parser_.calendar.addingDays(1, *start);
      if (!end) return false;
      query_.createdInterval = ParsedSearchQuery::DateInterval{*start, *end};
      return true;
    }

    const auto colon = lexeme.find(':');
    if (colon == std::string::npos) return false;
    const std::string key = text::lowercased(std::string_view(lexeme).substr(0, colon));
    // Only the first colon separates, so app:a:b has the value a:b. The value keeps its case for
    // app.
    const std::string value = lexeme.substr(colon + 1);
    if (value.empty()) return false;

    if (key == "app") {
      query_.applications.push_back(value);
      return true;
    }
    const std::string lowered = text::lowercased(value);
    if (key == "type") {
      auto kind = kindValue(lowered);
      if (!kind) return false;
      query_.kinds.insert(*kind);
      return true;
    }
    if (key == "is") {
      if (lowered == "pinned") {
        query_.pinned = true;
      } else if (lowered == "masked") {
        query_.masked = true;
      } else if (lowered == "expiring") {
        query_.expiring = true;
      } else {
        return false;
      }
      return true;
    }
    if (key == "cat") {
      auto category = fromRawValue<PrivacyCategory>(lowered);
      if (!category) return false;
      query_.categories.insert(*category);
      return true;
    }
    if (key == "after" || key == "before") {
      auto date = parseDateValue(value);
      if (!date) return false;
      (key == "after" ? query_.after : query_.before) = *date;
      return true;
    }
    return false;
  }

  std::optional<Date> parseDateValue(const std::string& value) const {
    auto today = parser_.calendar.startOfDay(parser_.now());
    const std::string lowered = text::lowercased(value);
    if (lowered == "today") return today;
    if (lowered == "yesterday") {
      if (!today) return std::nullopt;
      return parser_.calendar.addingDays(-1, *today);
    }
    const auto pieces = splitKeepingEmpty(value, '-');
    // A negative year is refused here, since -5-1-1 splits into four pieces.
    if (pieces.size() != 3) return std::nullopt;
    auto year = parseWholeInteger(pieces[0]);
    auto month = parseWholeInteger(pieces[1]);
    auto day = parseWholeInteger(pieces[2]);
    if (!year || !month || !day) return std::nullopt;
    // Days roll over, so 2023-02-30 means 2 March 2023.
    return parser_.calendar.date(*year, *month, *day);
  }

  const SearchQueryParser& parser_;
  ParsedSearchQuery query_;
};

// Every phrase and term quoted, joined by blanks; terms as prefix queries when asked.
std::string fullTextExpression(const ParsedSearchQuery& query, bool prefixTerms) {
  // The phrase foo bar and the term baz give "foo bar" "baz"* with prefixes on. FTS5 reads the
  // blank between them as AND, so each part must match.
  const auto& phrases = query.phrases;
  const auto& terms = query.terms;
  std::string expression;
  for (const auto& phrase : phrases) {
    if (!expression.empty()) expression += ' ';
    appendQuoted(expression, phrase);
  }
  for (const auto& term : terms) {
    if (!expression.empty()) expression += ' ';
    appendQuoted(expression, term);
    // The star has to follow the closing quote; inside the quotes it would be plain text.
    if (prefixTerms) expression += '*';
  }
  return expression;
}

}  // namespace

std::vector<std::string> ParsedSearchQuery::textNeedles() const {
  std::vector<std::string> needles = phrases;
  needles.insert(needles.end(), terms.begin(), terms.end());
  return needles;
}

std::string ParsedSearchQuery::ftsQuery() const {
  return fullTextExpression(*this, true);
}

std::string ParsedSearchQuery::exactTokenFtsQuery() const {
  return fullTextExpression(*this, false);
}

ParsedSearchQuery SearchQueryParser::parse(std::string_view query) const {
  return Parser(*this).parse(query);
}

}  // namespace pellary
