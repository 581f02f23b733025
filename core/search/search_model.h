#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clip/clip.h"
#include "core/foundation/hash.h"

namespace pellary {

class DatabaseClipStore;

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

// Where the engine gets candidates; must be callable from any thread.
class SearchCandidateSource {
 public:
  virtual ~SearchCandidateSource() = default;
  // `expression` is a full-text expression built by ParsedSearchQuery::ftsQuery.
  virtual std::vector<Clip> prefixMatches(const std::string& expression, std::int64_t limit) = 0;
  virtual std::vector<Clip> recentCandidates(std::int64_t limit) = 0;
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
