// core/search: finding clips by text. The query parser reads filters and
// terms, the ranker scores candidates (fuzzy, case- and diacritic-blind), and
// the search engine runs one search at a time over the store's candidates,
// cancelling the one a newer search supersedes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/foundation/cancellation.h"
#include "core/foundation/date.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "core/search/search_calendar.h"
#include "core/search/search_model.h"

namespace pellary {

class DatabaseClipStore;

// Runs one search at a time: a new search cancels the one before. The search
// itself runs without the engine's lock, on the calling thread, so a newer
// search or cancelCurrentSearch() can end it at its cancellation checks.
class PELLARY_CORE_EXPORT TabrelSearchEngine : public SearchEngine {
 public:
  static constexpr std::int64_t minimumFallbackCandidateLimit = 200;
  static constexpr std::int64_t fullTextCandidatesPerResult = 20;
  static constexpr std::int64_t minimumFullTextCandidateLimit = 1000;
  static constexpr std::size_t fallbackThreshold = SearchCandidateSource::fallbackThreshold;
  static constexpr std::size_t cancellationCheckInterval = 64;

  TabrelSearchEngine(std::shared_ptr<SearchCandidateSource> source, std::int64_t fallbackCandidateLimit,
                     SearchCalendar calendar, Clock now);
  TabrelSearchEngine(std::shared_ptr<DatabaseClipStore> store, std::int64_t fallbackCandidateLimit,
                     SearchCalendar calendar, Clock now);

  SearchResponse search(const SearchRequest& request) override;
  void cancelCurrentSearch() override;

  std::int64_t fallbackCandidateLimit() const { return fallbackCandidateLimit_; }
  // The identity of the search in progress; nothing when idle.
  std::optional<Uuid> currentSearchID() const;

  // The full-text fetch limit for a requested number of results.
  std::int64_t fullTextCandidateLimit(std::int64_t limit) const;

 private:
  SearchResponse runSearch(const SearchRequest& request, const CancellationToken& token) const;
  // The results with their candidates' clips replaced by ones with every field.
  std::vector<SearchResult> withResultClips(std::vector<SearchResult> results) const;

  const std::shared_ptr<SearchCandidateSource> source_;
  const SearchCalendar calendar_;
  const Clock now_;
  const std::int64_t fallbackCandidateLimit_;

  mutable Mutex mutex_;  // guards the two fields below
  std::optional<CancellationToken> currentTask_ PELLARY_GUARDED_BY(mutex_);
  std::optional<Uuid> currentSearchID_ PELLARY_GUARDED_BY(mutex_);
};

}  // namespace pellary
