/*
 * Checks how typed text becomes a ParsedSearchQuery and how that turns into the quoted full-text
 * expression. Recognised filters fill fields of their own, while the remaining text ends up in
 * terms or phrases. The parse helper fixes time zone and clock, so date results can be compared
 * with known midnights. Two tests go round it: one counts clock readings on its own parser, the
 * other fills the struct by hand to test ftsQuery alone.
 */
#include "core/search/search_query_parser.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace pellary {
namespace {

const SearchCalendar amsterdam{"Europe/Amsterdam", "nl_NL"};
// 2024-04-01 10:00 in Amsterdam, the day after clocks went forward.
constexpr double afterDaylightSavingChange = 1711958400;
// Summer time is UTC+2, so this is 22:00 UTC the evening before. The clock above is 36,000 seconds
// later, which makes it 10:00.
constexpr double midnight20240401 = 1711922400;
constexpr double midnight20240331 = 1711839600;  // 23 hours before the next midnight
constexpr double midnight20240105 = 1704409200;

ParsedSearchQuery parse(std::string_view query, double now = afterDaylightSavingChange) {
  return SearchQueryParser{amsterdam, [now] { return Date::fromSecondsSince1970(now); }}.parse(query);
}

using Strings = std::vector<std::string>;

TEST(SearchQueryParser, BuildsTermsPhrasesFiltersAndTheQuotedExpression) {
  const auto query = parse(R"(report "meeting plan" app:TextEdit is:pinned)");
  EXPECT_EQ(query.terms, Strings{"report"});
  EXPECT_EQ(query.phrases, Strings{"meeting plan"});
  EXPECT_EQ(query.applications, Strings{"TextEdit"});
  EXPECT_EQ(query.pinned, true);
  // A filter that was not typed stays unset, which is different from false.
  EXPECT_FALSE(query.masked.has_value());
  // Phrases come first and match whole; terms follow with a star outside the quotes, which makes
  // them prefixes.
  EXPECT_EQ(query.ftsQuery(), R"("meeting plan" "report"*)");

  const auto mixed = parse(R"(meeting "plan" report)");
  EXPECT_EQ(mixed.textNeedles(), (Strings{"plan", "meeting", "report"}));
  EXPECT_EQ(mixed.ftsQuery(), R"("plan" "meeting"* "report"*)");
}

TEST(SearchQueryParser, EmptyAndBlankQueriesGiveTheDefault) {
  for (const char* blank : {"", "   ", "\n\t \u2028"}) {
    const auto query = parse(blank);
    EXPECT_EQ(query, ParsedSearchQuery{}) << blank;
    EXPECT_FALSE(query.hasText());
    EXPECT_EQ(query.ftsQuery(), "");
  }
}

TEST(SearchQueryParser, TokenizesQuotesAndWhitespace) {
  struct Case {
    const char* query;
    Strings terms;
    Strings phrases;
  };
  // A quote ends the word before it even without a space, so app:"meeting plan" leaves the bare
  // term app: and an ordinary phrase. An unclosed quote runs to the end of the query, phrases are
  // trimmed and dropped when blank, and curly quotes are ordinary characters. Repeated words are
  // kept.
  const Case cases[] = {
      {"meeting\"open plan\"report", {"meeting", "report"}, {"open plan"}},
      {"app:\"meeting plan\"", {"app:"}, {"meeting plan"}},
      {"\"", {}, {}},
      {"\"\"", {}, {}},
      {"\"  \"", {}, {}},
      {"\"open", {}, {"open"}},
      {"\" open plan  ", {}, {"open plan"}},
      {"\u201Copen plan\u201D", {"\u201Copen", "plan\u201D"}, {}},
      {"a\u00A0b\u3000c", {"a", "b", "c"}, {}},
      {"meeting>plan", {"meeting>plan"}, {}},
      {"report report", {"report", "report"}, {}},
  };
  for (const auto& c : cases) {
    const auto query = parse(c.query);
    EXPECT_EQ(query.terms, c.terms) << c.query;
    EXPECT_EQ(query.phrases, c.phrases) << c.query;
  }
}

TEST(SearchQueryParser, LeadingAngleBracketSelectsTheCommandPalette) {
  EXPECT_EQ(parse(">").mode, SearchPresentationMode::commandPalette);
  EXPECT_FALSE(parse(">").hasText());
  const auto query = parse(">  report");
  EXPECT_EQ(query.mode, SearchPresentationMode::commandPalette);
  EXPECT_EQ(query.terms, Strings{"report"});
  EXPECT_EQ(parse("  >report").mode, SearchPresentationMode::commandPalette);
  EXPECT_EQ(parse("meeting>plan").mode, SearchPresentationMode::tabrel);
  // ">" with a combining mark is another character.
  EXPECT_EQ(parse(">\u0338x").mode, SearchPresentationMode::tabrel);
}

// A prefix makes a filter only if its value can be read. Otherwise the text stays a term exactly
// as typed, so type:photo is still searched for. Prefixes and the fixed values ignore case.
TEST(SearchQueryParser, FiltersAndWhatStaysATerm) {
  struct Case {
    const char* lexeme;
    bool isFilter;
  };
  // Among the dates, single digits and a plus sign are accepted, but a missing part, a minus sign
  // before the year, a trailing dash or a year too large to hold leaves the text a term.
  const Case cases[] = {
      {"app:", false},
      {"type:", false},
      {"cat:", false},
      {"today:", false},
      {"TYPE:Links", true},
      {"type:link", true},
      {"type:rich-text", true},
      {"type:rich_text", true},
      {"type:richtext", true},
      {"type:snippet", true},
      {"type:photo", false},
      {"type:richText", true},
      {"is:Pinned", true},
      {"IS:MASKED", true},
      {"is:expiring", true},
      {"is:old", false},
      {"cat:IBAN", true},
      {"cat:credit_card", true},
      {"cat:card", false},
      {"after:2024-1-5", true},
      {"after:+2024-01-05", true},
      {"after:2024-01", false},
      {"after:2024--05", false},
      {"after:-2024-01-05", false},
      {"after:2024-01-05-", false},
      {"after:99999999999999999999-1-1", false},
      {"after:2024-+-1-5", false},
      {"after:Today", true},
      {"before:YESTERDAY", true},
      {"before:tomorrow", false},
      {"meeting:plan:report", false},
      {"app:meeting:plan", true},
      {"Today", true},
      {"todays", false},
  };
  for (const auto& c : cases) {
    const auto query = parse(c.lexeme);
    if (c.isFilter) {
      EXPECT_TRUE(query.terms.empty()) << c.lexeme;
      // An empty term list would also fit text that was simply dropped, so the query must differ
      // from the default too.
      EXPECT_NE(query, ParsedSearchQuery{}) << c.lexeme;
    } else {
      EXPECT_EQ(query.terms, Strings{c.lexeme}) << c.lexeme;
    }
  }

  EXPECT_EQ(parse("TYPE:Links").kinds, std::set<ClipKind>{ClipKind::url});
  EXPECT_EQ(parse("type:rich_text type:code").kinds, (std::set<ClipKind>{ClipKind::richText, ClipKind::code}));
  EXPECT_EQ(parse("cat:IBAN").categories, std::set<PrivacyCategory>{PrivacyCategory::iban});
  // Only the first colon splits, so an application name can contain more of them.
  EXPECT_EQ(parse("app:meeting:plan app:Mail").applications, (Strings{"meeting:plan", "Mail"}));
}

TEST(SearchQueryParser, DatesAreMidnightsInTheCalendarsTimeZone) {
  EXPECT_EQ(parse("after:2024-1-5").after, Date::fromSecondsSince1970(midnight20240105));
  EXPECT_EQ(parse("after:+2024-01-05").after, Date::fromSecondsSince1970(midnight20240105));
  // The calendar is lenient: month 13 of 2023 is January 2024, day 0 the last of the month before.
  EXPECT_EQ(parse("after:2023-13-5").after, Date::fromSecondsSince1970(midnight20240105));
  EXPECT_EQ(parse("before:2024-4-0").before, Date::fromSecondsSince1970(midnight20240331));

  EXPECT_EQ(parse("after:today").after, Date::fromSecondsSince1970(midnight20240401));
  // A calendar day back across the change, not 24 hours.
  EXPECT_EQ(parse("before:yesterday").before, Date::fromSecondsSince1970(midnight20240331));

  // This day lasts 23 hours: twelve hours after midnight the clock shows 13:00, and the interval
  // has to end at the real next midnight, 82,800 seconds after its start.
  const auto today = parse("Today", midnight20240331 + 12 * 3600);
  ASSERT_TRUE(today.createdInterval.has_value());
  EXPECT_EQ(today.createdInterval->start, Date::fromSecondsSince1970(midnight20240331));
  EXPECT_EQ(today.createdInterval->end, Date::fromSecondsSince1970(midnight20240401));

  // Repeated date filters keep the last.
  EXPECT_EQ(parse("after:2024-1-5 after:today").after, Date::fromSecondsSince1970(midnight20240401));
}

// The words today and after:yesterday read the clock once each, which gives two; a query without
// date words must not read it.
TEST(SearchQueryParser, TheClockIsReadWhenAFilterNeedsTheDay) {
  int reads = 0;
  SearchQueryParser parser{amsterdam, [&] {
                             ++reads;
                             return Date::fromSecondsSince1970(afterDaylightSavingChange);
                           }};
  parser.parse("report app:Mail");
  EXPECT_EQ(reads, 0);
  parser.parse("today after:yesterday");
  EXPECT_EQ(reads, 2);
}

TEST(SearchQueryParser, TheExpressionQuotesEverythingTheUserTyped) {
  // Filled by hand, because the parser splits at quotes and would not produce a phrase that
  // contains them.
  ParsedSearchQuery query;
  query.phrases = {"say \"hi\""};
  query.terms = {"NEAR(a", "col:x", std::string("a\0b", 3)};
  // A quote inside the text is doubled, as FTS5 strings require, so it cannot end the string
  // early. The NUL, kept in the input by the explicit length 3, becomes a space.
  EXPECT_EQ(query.ftsQuery(), "\"say \"\"hi\"\"\" \"NEAR(a\"* \"col:x\"* \"a b\"*");
}

TEST(SearchQueryParser, InvalidUtf8IsReplacedNotPassedOn) {
  // The byte C3 lacks its second byte and FF is valid nowhere in UTF-8. Each becomes U+FFFD, and
  // the space between them still separates the terms.
  const auto query = parse("caf\xC3 \xFFreport");
  EXPECT_EQ(query.terms, (Strings{"caf\uFFFD", "\uFFFDreport"}));
}

// The order of filters must not matter, even between two type: filters, and equal queries need
// equal hashes to work as keys in unordered containers.
TEST(ParsedSearchQuery, EqualQueriesHashAlike) {
  const auto a = parse("report type:code type:url cat:iban after:today");
  const auto b = parse("after:today cat:iban type:url type:code report");
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<ParsedSearchQuery>{}(a), std::hash<ParsedSearchQuery>{}(b));
  EXPECT_NE(a, parse("report"));
}

}  // namespace
}  // namespace pellary
