#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/search/search_calendar.h"
#include "core/search/search_model.h"
#include "core/search/search_query_parser.h"

namespace pellary {

// Ordered by raw value: a worse match is smaller.
enum class SearchMatchQuality : int { browse = 0, fuzzy = 1, prefix = 2, exact = 3 };

struct ScoredSearchCandidate {
  SearchResult result;
  SearchMatchQuality quality = SearchMatchQuality::browse;

  bool operator==(const ScoredSearchCandidate&) const = default;
};

// A query with its needles folded once, so that ranking many candidates
// folds only the candidates' text.
class PreparedSearchQuery {
 public:
  const ParsedSearchQuery& query() const { return query_; }
  // Whether every term and phrase folds to ASCII, and texts fold as they
  // lower-case (no Turkic locale).
  bool asciiNeedles() const { return asciiNeedles_; }

 private:
  friend struct SearchRanker;
  ParsedSearchQuery query_;
  std::vector<std::string> applications_;  // folded under the calendar's locale
  std::vector<std::string> phrases_;
  std::vector<std::string> terms_;
  std::vector<std::size_t> termLengths_;      // in characters
  std::vector<bool> literalTerms_;            // not one word: matched as a piece of the text
  std::vector<std::string> rangeNeedles_;     // folded without a locale
  std::vector<std::uint64_t> termBuckets_;    // which of 64 buckets each term's bytes fall in
  std::vector<std::uint64_t> phraseBuckets_;  // the same for each phrase
  bool asciiNeedles_ = false;                 // every term and phrase folds to ASCII
  bool turkic_ = false;                       // dotted and dotless i are distinct letters
};

// Decides whether a clip satisfies a query, how well its text matches and
// what it scores. Matches only the preview text and the source application's
// name, the two fields the full-text index holds.
struct PELLARY_CORE_EXPORT SearchRanker {
  Date now;
  SearchCalendar calendar;  // only its locale matters here

  PreparedSearchQuery prepare(const ParsedSearchQuery& query) const;

  // Nothing when the clip is rejected.
  std::optional<ScoredSearchCandidate> score(const Clip& clip, const ParsedSearchQuery& query) const;
  std::optional<ScoredSearchCandidate> score(const Clip& clip, const PreparedSearchQuery& query) const;
  // The same, keeping the clip without a copy.
  std::optional<ScoredSearchCandidate> score(Clip&& clip, const PreparedSearchQuery& query) const;
  // Nothing when the clip's text does not match.
  std::optional<SearchMatchQuality> matchQuality(const Clip& clip, const ParsedSearchQuery& query) const;
  // Whether a clip with this text matches the query's words and phrases,
  // whatever its other fields: a test that needs nothing else of the row.
  bool textMatches(std::optional<std::string_view> previewText, std::optional<std::string_view> sourceAppName,
                   const PreparedSearchQuery& query) const;

  // Higher rank first, then the newer clip, then the smaller UUID text.
  static std::vector<SearchResult> sortedResults(std::vector<ScoredSearchCandidate> candidates);
  // The same, keeping only the first `limit` results.
  static std::vector<SearchResult> sortedResults(std::vector<ScoredSearchCandidate> candidates, std::size_t limit);

  // Edit distance over characters (insertion, deletion, substitution, and
  // two neighbours swapped), or `maximum` + 1 as soon as it must exceed
  // `maximum`.
  static std::int64_t levenshteinDistance(std::string_view a, std::string_view b, std::int64_t maximum);

 private:
  struct Evaluation {
    double rank;
    SearchMatchQuality quality;
    std::vector<SearchResult::Range> matchedRanges;
  };
  struct FoldedHaystacks;
  std::optional<Evaluation> evaluate(const Clip& clip, const PreparedSearchQuery& query) const;
  std::optional<SearchMatchQuality> matchQuality(const Clip& clip, const PreparedSearchQuery& query) const;
  // Leaves the folded haystacks in `folded` for the caller to reuse.
  std::optional<SearchMatchQuality> matchQuality(std::optional<std::string_view> previewText,
                                                 std::optional<std::string_view> sourceAppName,
                                                 const PreparedSearchQuery& query, FoldedHaystacks& folded) const;
};

}  // namespace pellary
