/*
 * Pins down how clips are matched, scored and ordered for a query. A clip first has to pass the
 * filters; then its text is graded exact, prefix or fuzzy, or browse when the query has no text.
 * Failing either stage leaves it without a score. The grade sets the main part of the rank, age
 * and use add a smaller part, and sortedResults orders by the sum. The shared ranker and the parse
 * helper use the same fixed time and UTC, so ages and dates agree.
 */
#include "core/search/search_ranker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pellary {
namespace {

constexpr double now = 1'720'000'000;
constexpr double day = 86'400;

// Created now unless a test says otherwise, so age lowers no rank by accident. The random uuid
// doubles as content hash, which keeps clips with the same text distinct.
Clip makeClip(std::optional<std::string> preview, std::optional<std::string> appName = std::nullopt,
              double createdAt = now) {
  Clip clip;
  clip.uuid = Uuid::random();
  clip.createdAt = Date::fromSecondsSince1970(createdAt);
  clip.modifiedAt = clip.createdAt;
  clip.previewText = std::move(preview);
  clip.sourceAppName = std::move(appName);
  clip.contentHash = clip.uuid.text();
  return clip;
}

ParsedSearchQuery parse(std::string_view text) {
  return SearchQueryParser{SearchCalendar{"UTC", ""}, [] { return Date::fromSecondsSince1970(now); }}.parse(text);
}

const SearchRanker ranker{Date::fromSecondsSince1970(now), SearchCalendar{"UTC", ""}};

std::optional<SearchMatchQuality> quality(const std::string& preview, std::string_view query) {
  return ranker.matchQuality(makeClip(preview), parse(query));
}

TEST(SearchRanker, MatchQualityOfTermsAndPhrases) {
  using Q = SearchMatchQuality;
  struct Case {
    const char* preview;
    const char* query;
    std::optional<Q> expected;
  };
  // A whole word gives exact and the start of one gives prefix; an underscore does not split
  // words, so case is not found in snake_case. Phrases match as substrings, even from the middle
  // of a word. Fuzzy matching counts edits against a tolerance that grows with the term: bduegt
  // needs two swaps, by way of budegt, and is refused, while the 12 letters of abcdefghixyz may
  // differ in three places.
  const Case cases[] = {
      {"the report", "report", Q::exact},
      {"The REPORT", "rEpOrT", Q::exact},
      {"Café au lait", "cafe", Q::exact},
      {"cafe", "CAFÉ", Q::exact},
      {"the report", "rep", Q::prefix},
      {"rap rip", "rep", std::nullopt},  // no fuzzy step below 4 characters
      {"the report", "reprt", Q::fuzzy},
      {"the report", "rpt", std::nullopt},
      {"meeting", "meetnig", Q::fuzzy},  // one swap of neighbours
      {"the form", "from", Q::fuzzy},    // a swap is one edit, within a short term's tolerance
      {"the budget", "budegt", Q::fuzzy},
      {"the budget", "bduegt", std::nullopt},  // two swaps
      {"the report", "rpoert", std::nullopt},  // a letter moved two places is not a swap
      {"the budget", "budgez", Q::fuzzy},      // a letter the text lacks, within the tolerance
      {"the budget", "bxdgez", std::nullopt},  // two it lacks, beyond it
      {"quarterly", "quartely", Q::fuzzy},
      {"Budget sheet", "\"get she\"", Q::exact},
      {"Budget sheet", "\"get shx\"", std::nullopt},
      {"Report of meeting", "report meetnig", Q::fuzzy},
      {"Report of meeting", "report meet", Q::prefix},
      {"report meeting", "meetnig rep", Q::fuzzy},  // the weakest term decides
      {"the report", "reprt to", std::nullopt},     // a short term that fails rejects a fuzzy match
      {"colour chart", "color", Q::fuzzy},          // one deletion
      {"aaab", "abbb", std::nullopt},               // same letters, two substitutions
      {"snake_case", "snake", Q::prefix},
      {"snake_case", "case", std::nullopt},
      {"Open-plan office", "\"open plan\"", std::nullopt},
      {"an open plan", "\"Open Plan\"", Q::exact},
      {"an open plan", "\"open plan\" of", std::nullopt},
      {"an open plan", "\"open plan\" pla", Q::prefix},
      {"naïve résumé", "resume naive", Q::exact},
      {"abcdefghijkl", "abcdefghixyz", Q::fuzzy},     // 12 characters: tolerance 3
      {"abcdefghijkl", "abcdefgwxyz", std::nullopt},  // 11 characters: tolerance 2, distance 5
      {"", "report", std::nullopt},
      {"...", "report", std::nullopt},
      {"whatever", "", Q::browse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quality(c.preview, c.query), c.expected) << c.preview << " / " << c.query;
  }
}

TEST(SearchRanker, OnlyPreviewTextAndApplicationNameAreSearched) {
  Clip clip = makeClip(std::nullopt);
  clip.fullText = "the report";
  EXPECT_EQ(ranker.matchQuality(clip, parse("report")), std::nullopt);
  EXPECT_EQ(ranker.matchQuality(clip, parse("")), SearchMatchQuality::browse);

  clip.sourceAppName = "Report Writer";
  EXPECT_EQ(ranker.matchQuality(clip, parse("report")), SearchMatchQuality::exact);
  // Words of both haystacks count together.
  Clip both = makeClip("quarterly numbers", "TextEdit");
  EXPECT_EQ(ranker.matchQuality(both, parse("quarterly textedit")), SearchMatchQuality::exact);
}

TEST(SearchRanker, FoldingFollowsTheCalendarsLocaleForCasePairs) {
  const SearchRanker turkish{Date::fromSecondsSince1970(now), SearchCalendar{"Europe/Istanbul", "tr_TR"}};
  // In Turkish, capital I pairs with dotless ı, and dotted İ with i.
  EXPECT_EQ(turkish.matchQuality(makeClip("ışık"), parse("IŞIK")), SearchMatchQuality::exact);
  EXPECT_EQ(turkish.matchQuality(makeClip("istanbul"), parse("İSTANBUL")), SearchMatchQuality::exact);
  // Here INK folds to a word with a dotless ı, which differs from ink, and three letters are too
  // few for the fuzzy step.
  EXPECT_EQ(turkish.matchQuality(makeClip("ink"), parse("INK")), std::nullopt);
  EXPECT_EQ(ranker.matchQuality(makeClip("ink"), parse("INK")), SearchMatchQuality::exact);
}

TEST(SearchRanker, FiltersRejectBeforeTextIsLookedAt) {
  Clip clip = makeClip("report", "Notes");
  // The name says Notes and the bundle ID Mail, so the app: checks below show that either can
  // satisfy a filter.
  clip.sourceBundleID = "org.example.Mail";
  clip.kind = ClipKind::code;
  clip.expiresAt = Date::fromSecondsSince1970(now - day);  // expired, not yet removed
  clip.category = PrivacyCategory::email;
  clip.createdAt = Date::fromSecondsSince1970(now - 2 * day);

  const auto keeps = [&](std::string_view query) { return ranker.score(clip, parse(query)).has_value(); };
  EXPECT_TRUE(keeps("app:mail"));
  EXPECT_TRUE(keeps("app:MAIL app:notes"));
  // Several app: filters must all hold, whereas one match among the type: or cat: filters is
  // enough.
  EXPECT_FALSE(keeps("app:mail app:safari"));
  EXPECT_FALSE(keeps("app:unknown"));
  // Without a known app the entry's app is named as its row names it.
  Clip unsourced = makeClip("report");
  EXPECT_TRUE(ranker.score(unsourced, parse("app:unknown")).has_value());
  EXPECT_TRUE(ranker.score(unsourced, parse("app:Unknown")).has_value());
  EXPECT_FALSE(ranker.score(unsourced, parse("app:mail")).has_value());
  EXPECT_TRUE(keeps("type:url type:code"));
  EXPECT_FALSE(keeps("type:url"));
  // Having an expiry date is enough, even one in the past.
  EXPECT_TRUE(keeps("is:expiring"));
  EXPECT_FALSE(keeps("is:pinned"));
  EXPECT_FALSE(keeps("is:masked"));
  EXPECT_TRUE(keeps("cat:email cat:iban"));
  EXPECT_FALSE(keeps("cat:iban"));

  const double created = now - 2 * day;
  // Set by hand, because typed dates fall on midnight and these edges need the exact second of
  // creation.
  ParsedSearchQuery dates;
  dates.after = Date::fromSecondsSince1970(created);  // inclusive
  EXPECT_TRUE(ranker.score(clip, dates).has_value());
  dates.after.reset();
  dates.before = Date::fromSecondsSince1970(created);  // exclusive
  EXPECT_FALSE(ranker.score(clip, dates).has_value());
  dates.before.reset();
  // The interval includes its start and excludes its end, so two intervals that meet do not both
  // claim a clip.
  dates.createdInterval =
      ParsedSearchQuery::DateInterval{Date::fromSecondsSince1970(created), Date::fromSecondsSince1970(created + 1)};
  EXPECT_TRUE(ranker.score(clip, dates).has_value());
  dates.createdInterval =
      ParsedSearchQuery::DateInterval{Date::fromSecondsSince1970(created - 1), Date::fromSecondsSince1970(created)};
  EXPECT_FALSE(ranker.score(clip, dates).has_value());

  Clip noCategory = makeClip("report");
  EXPECT_FALSE(ranker.score(noCategory, parse("cat:email")).has_value());
}

// An exact match counts 3000, a prefix 2000, and a pinned clip 1000 while browsing. Recency is 20
// for a new clip, 10 at 30 days and 20 / 3 at 60, which fits 20 / (1 + days / 30). Use adds 4 *
// ln(1 + count).
TEST(SearchRanker, RankAddsQualityRecencyAndUsage) {
  Clip fresh = makeClip("report");
  EXPECT_DOUBLE_EQ(ranker.score(fresh, parse("report"))->result.rank, 3020);

  Clip older = makeClip("reports", std::nullopt, now - 30 * day);
  older.useCount = 4;
  EXPECT_NEAR(ranker.score(older, parse("report"))->result.rank, 2000 + 10 + 4 * std::log(5.0), 1e-9);

  Clip pinned = makeClip("x", std::nullopt, now - 60 * day);
  pinned.isPinned = true;
  EXPECT_NEAR(ranker.score(pinned, parse(""))->result.rank, 1000 + 20.0 / 3, 1e-9);
  // The pinned bonus is for browsing only.
  pinned.previewText = "report";
  EXPECT_NEAR(ranker.score(pinned, parse("report"))->result.rank, 3000 + 20.0 / 3, 1e-9);

  // An age below zero counts as zero; otherwise the recency formula would give more than 20.
  Clip future = makeClip("x", std::nullopt, now + day);
  EXPECT_DOUBLE_EQ(ranker.score(future, parse(""))->result.rank, 20);

  Clip heavy = makeClip("x", std::nullopt, now);
  // 4 * ln(149) is about 20.02, just past the cap of 20 on use, so the rank is 20 + 20.
  heavy.useCount = 148;
  EXPECT_DOUBLE_EQ(ranker.score(heavy, parse(""))->result.rank, 40);
  // A negative count adds nothing; the logarithm of -2 would have no real value.
  heavy.useCount = -3;
  EXPECT_DOUBLE_EQ(ranker.score(heavy, parse(""))->result.rank, 20);
}

TEST(SearchRanker, MatchedRangesMarkTheFirstOccurrenceOfEachNeedle) {
  const auto ranges = [](std::optional<std::string> preview, std::string_view query) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    // The name App lets the query app match by application name alone. Such a clip has a score but
    // no ranges, since ranges refer to the preview.
    auto scored = ranker.score(makeClip(std::move(preview), "App"), parse(query));
    if (!scored) return out;
    for (const auto& r : scored->result.matchedRanges) out.emplace_back(r.lowerBound, r.upperBound);
    return out;
  };
  using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
  // The misspelt meetnig matches only fuzzily and occurs nowhere literally, so it gets no range.
  EXPECT_EQ(ranges("Report of meeting", "report meetnig"), (Ranges{{0, 6}}));
  // Ranges follow the order of the needles, phrases first, not their position in the text.
  EXPECT_EQ(ranges("plan, then an open plan", "plan \"open plan\""), (Ranges{{14, 23}, {0, 4}}));
  // Byte offsets of whole characters in the original text.
  EXPECT_EQ(ranges("Résumé café", "cafe resume"), (Ranges{{9, 14}, {0, 8}}));
  // The combining accent takes two bytes and belongs to the e, so the range ends at 6, not 4.
  EXPECT_EQ(ranges("Cafe\u0301 time", "café"), (Ranges{{0, 6}}));
  EXPECT_EQ(ranges(std::nullopt, "app"), Ranges{});
  EXPECT_EQ(ranges("nothing here", "app"), Ranges{});

  // Ranges fold without a locale even where matching follows a Turkish one.
  const SearchRanker turkish{Date::fromSecondsSince1970(now), SearchCalendar{"Europe/Istanbul", "tr_TR"}};
  // The second word makes this clip match, yet the range marks INK at the start; Turkish folding
  // would mark bytes 4 to 7.
  auto scored = turkish.score(makeClip("INK ink", "App"), parse("ink"));
  ASSERT_TRUE(scored);
  EXPECT_EQ(scored->result.matchedRanges, (std::vector<SearchResult::Range>{{0, 3}}));
}

TEST(SearchRanker, SortsByRankThenNewestThenUuidText) {
  const auto scored = [](double rank, double createdAt, const char* uuid) {
    Clip clip = makeClip("x", std::nullopt, createdAt);
    clip.uuid = *Uuid::parse(uuid);
    return ScoredSearchCandidate{SearchResult{clip, rank, {}}, SearchMatchQuality::browse};
  };
  const auto results = SearchRanker::sortedResults({
      scored(10, 5, "00000000-0000-0000-0000-00000000000B"),
      scored(10, 5, "00000000-0000-0000-0000-00000000000A"),
      scored(10, 6, "00000000-0000-0000-0000-00000000000C"),
      scored(11, 1, "00000000-0000-0000-0000-00000000000D"),
      scored(10, 5, "00000000-0000-0000-0000-000000000009"),
  });
  std::vector<std::string> order;
  for (const auto& result : results) order.push_back(result.clip.uuid.text().substr(34));
  // 0D has the highest rank and 0C is newer than the rest. The last three tie on both and go by
  // uuid text, where digits sort before letters.
  EXPECT_EQ(order, (std::vector<std::string>{"0D", "0C", "09", "0A", "0B"}));

  // The limit applies after sorting: of the ranks 1, 3 and 2 the best two remain, not the first
  // two given.
  const auto firstTwo = SearchRanker::sortedResults(
      {scored(1, 5, "00000000-0000-0000-0000-000000000001"), scored(3, 5, "00000000-0000-0000-0000-000000000002"),
       scored(2, 5, "00000000-0000-0000-0000-000000000003")},
      2);
  ASSERT_EQ(firstTwo.size(), 2u);
  EXPECT_EQ(firstTwo[0].rank, 3);
  EXPECT_EQ(firstTwo[1].rank, 2);
}

// A distance above the maximum is cut to maximum + 1: abcdef and uvwxyz are six edits apart but
// give 2 under a maximum of 1. With an empty first string the other's length comes back uncut, 3
// for abc. Beyond the maximum, a result therefore says only that the strings are too far apart.
TEST(SearchRanker, EditDistanceIsBoundedCountsCharactersAndSwaps) {
  struct Case {
    const char* a;
    const char* b;
    std::int64_t maximum;
    std::int64_t expected;
  };
  // Characters are compared as a reader sees them: é as one code point equals e with a combining
  // accent, and a thumb with a skin tone is one character, so losing the tone is one edit.
  const Case cases[] = {
      {"reprt", "report", 1, 1},
      {"meetnig", "meeting", 2, 1},
      {"kitten", "sitting", 5, 3},
      {"from", "form", 1, 1},
      {"ab", "ba", 0, 1},
      {"abcd", "badc", 1, 2},
      {"abcd", "badc", 2, 2},
      {"ca", "abc", 3, 3},  // a swapped pair is not edited again
      {"\u00E9a", "a\u00E9", 1, 1},
      {"xe\u0301a", "xae\u0301", 1, 1},
      {"kitten", "sitting", 2, 3},
      {"abcdef", "uvwxyz", 1, 2},
      {"", "abc", 1, 3},
      {"abc", "", 1, 2},
      {"same", "same", 0, 0},
      {"cafe\u0301", "caf\u00E9", 0, 0},
      {"e\u0301x", "ex", 1, 1},
      {"👍🏽a", "👍a", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SearchRanker::levenshteinDistance(c.a, c.b, c.maximum), c.expected) << c.a << " / " << c.b;
  }
}

// The two zeros compare equal as doubles although their bits differ, so a hash taken from the raw
// bits would break the rule that equal results hash alike.
TEST(SearchResult, EqualityAndHashTreatSignedZeroRanksAlike) {
  const Clip clip = makeClip("x");
  const SearchResult positive{clip, 0.0, {{1, 2}}};
  const SearchResult negative{clip, -0.0, {{1, 2}}};
  EXPECT_EQ(positive, negative);
  EXPECT_EQ(std::hash<SearchResult>{}(positive), std::hash<SearchResult>{}(negative));
  EXPECT_NE(positive, (SearchResult{clip, 0.0, {}}));
}

}  // namespace
}  // namespace pellary
