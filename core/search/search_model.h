#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/cancellation.h"
#include "core/foundation/export.h"
#include "core/foundation/hash.h"
#include "core/search/search_calendar.h"

namespace pellary {

class DatabaseClipStore;
struct ParsedSearchQuery;

struct SearchRequest {
  std::string query;  // as typed; the parser trims it
  std::int64_t limit = 0;

  bool operator==(const SearchRequest&) const = default;
};

struct SearchResult {
  // A half-open range of UTF-8 byte offsets into the clip's preview text.
  struct Range {
    std::int64_t lowerBound = 0;
    std::int64_t upperBound = 0;
    bool operator==(const Range&) const = default;
  };

  Clip clip;
  double rank = 0;
  std::vector<Range> matchedRanges;  // the first occurrence of each needle found

  bool operator==(const SearchResult&) const = default;
};

struct SearchResponse {
  using Duration = std::chrono::steady_clock::duration;

  std::vector<SearchResult> results;  // best first
  Duration duration{};                // parsing, fetching, ranking and trimming

  bool operator==(const SearchResponse&) const = default;
};

enum class SearchPresentationMode { tabrel, commandPalette };

// What callers outside the search subsystem see.
class SearchEngine {
 public:
  virtual ~SearchEngine() = default;
  // Throws OperationCancelled when a newer search or cancelCurrentSearch()
  // ended it, and the candidate source's own error when a fetch fails.
  virtual SearchResponse search(const SearchRequest& request) = 0;
  virtual void cancelCurrentSearch() = 0;
};

// The bounds of one search's candidate fetches.
struct SearchCandidateLimits {
  std::int64_t results = 0;   // the number of results asked for
  std::int64_t fullText = 0;  // the bound of a full-text fetch
  std::int64_t fallback = 0;  // the bound of a recent-entries fetch
  SearchCalendar calendar;    // whose locale folds application names

  bool operator==(const SearchCandidateLimits&) const = default;
};

struct SearchCandidates {
  std::vector<Clip> clips;
  // False when the clips hold only the fields ranking reads; the engine then
  // takes its results' clips from SearchCandidateSource::resultClips.
  bool complete = true;
};

// Where the engine gets candidates; must be callable from any thread.
class PELLARY_CORE_EXPORT SearchCandidateSource {
 public:
  virtual ~SearchCandidateSource() = default;
  // `expression` is a full-text expression built by ParsedSearchQuery::ftsQuery.
  virtual std::vector<Clip> prefixMatches(const std::string& expression, std::int64_t limit) = 0;
  virtual std::vector<Clip> recentCandidates(std::int64_t limit) = 0;

  // The candidates of one parsed query. By default, with text: the
  // full-text matches (then a cancellation check), topped up with the recent
  // entries when there are no more than `fallbackThreshold`; without text:
  // the recent entries. Every clip is complete.
  virtual SearchCandidates candidates(const ParsedSearchQuery& query, const SearchCandidateLimits& limits,
                                      const CancellationToken& token);
  // The clips of candidates fetched incomplete with every field, in any
  // order; a clip that no longer exists is left out. A long text may come
  // by its start (Clip::wholeText): the store gives it whole by identity.
  virtual std::vector<Clip> resultClips(const std::vector<Clip>& candidates);

  static constexpr std::size_t fallbackThreshold = 4;  // more full-text hits than this need no fallback
};

}  // namespace pellary

template <>
struct std::hash<pellary::SearchResult::Range> {
  std::size_t operator()(const pellary::SearchResult::Range& r) const noexcept {
    return pellary::hashFields(r.lowerBound, r.upperBound);
  }
};

template <>
struct std::hash<pellary::SearchResult> {
  std::size_t operator()(const pellary::SearchResult& r) const noexcept {
    std::size_t seed = pellary::hashFields(r.clip);
    pellary::hashCombine(seed, pellary::hashDouble(r.rank));
    pellary::hashField(seed, r.matchedRanges);
    return seed;
  }
};
