/*
 * Takes a query from text to ranked results: parse, fetch candidates, score, sort and trim, then
 * complete the clips if the source gave partial ones. A search publishes its cancellation token
 * under the mutex, cancels the one it displaced, and does the work unlocked on the caller's
 * thread. The token is checked while scoring and is passed to the source for the fetch. Only the
 * token and the search identity change after construction.
 */
#include "core/search/search_engine.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "core/search/database_search_candidate_source.h"
#include "core/search/search_query_parser.h"
#include "core/search/search_ranker.h"

namespace pellary {
namespace {

// Needs a positive factor. Dividing the limits by it detects an overflow before the multiplication
// could cause one.
std::int64_t saturatingMultiply(std::int64_t value, std::int64_t factor) {
  if (value > std::numeric_limits<std::int64_t>::max() / factor) return std::numeric_limits<std::int64_t>::max();
  if (value < std::numeric_limits<std::int64_t>::min() / factor) return std::numeric_limits<std::int64_t>::min();
  return value * factor;
}

}  // namespace

TabrelSearchEngine::TabrelSearchEngine(std::shared_ptr<SearchCandidateSource> source,
                                       std::int64_t fallbackCandidateLimit, SearchCalendar calendar, Clock now)
    : source_(std::move(source)),
      calendar_(std::move(calendar)),
      now_(std::move(now)),
      fallbackCandidateLimit_(std::max(fallbackCandidateLimit, minimumFallbackCandidateLimit)) {
  if (!source_) throw std::invalid_argument("The search engine needs a candidate source.");
  if (!now_) throw std::invalid_argument("The search engine needs a clock.");
}

TabrelSearchEngine::TabrelSearchEngine(std::shared_ptr<DatabaseClipStore> store, std::int64_t fallbackCandidateLimit,
                                       SearchCalendar calendar, Clock now)
    : TabrelSearchEngine(std::make_shared<DatabaseSearchCandidateSource>(std::move(store)), fallbackCandidateLimit,
                         std::move(calendar), std::move(now)) {}

std::optional<Uuid> TabrelSearchEngine::currentSearchID() const {
  MutexLock lock(mutex_);
  return currentSearchID_;
}

// With a fallback limit of 5000, a limit of 10 wants 200 and is raised to 1000, 100 gets 2000, and
// 400 wants 8000 and is cut to 5000.
std::int64_t TabrelSearchEngine::fullTextCandidateLimit(std::int64_t limit) const {
  const std::int64_t wanted =
      std::max(saturatingMultiply(limit, fullTextCandidatesPerResult), minimumFullTextCandidateLimit);
  return std::min(wanted, fallbackCandidateLimit_);
}

SearchResponse TabrelSearchEngine::search(const SearchRequest& request) {
  const CancellationToken token;
  const Uuid searchID = Uuid::random();
  std::optional<CancellationToken> previous;
  {
    MutexLock lock(mutex_);
    previous = std::exchange(currentTask_, token);
    currentSearchID_ = searchID;
  }
  // Cancelled after the lock is released, so the mutex covers only the swap of the fields.
  if (previous) previous->cancel();

  // Runs on return and on throw. A superseded search finds another identity here and leaves the
  // fields alone; clearing them would put the newer search out of reach of cancellation.
  auto finish = [&] {
    MutexLock lock(mutex_);
    // A newer search, or cancelCurrentSearch(), owns the fields now.
    if (currentSearchID_ == searchID) {
      currentTask_.reset();
      currentSearchID_.reset();
    }
  };
  try {
    SearchResponse response = runSearch(request, token);
    finish();
    return response;
  } catch (...) {
    finish();
    throw;
  }
}

void TabrelSearchEngine::cancelCurrentSearch() {
  std::optional<CancellationToken> current;
  {
    MutexLock lock(mutex_);
    current = std::exchange(currentTask_, std::nullopt);
    currentSearchID_.reset();
  }
  if (current) current->cancel();
}

std::vector<SearchResult> TabrelSearchEngine::withResultClips(std::vector<SearchResult> results) const {
  std::vector<Clip> partial;
  partial.reserve(results.size());
  for (const auto& result : results) partial.push_back(result.clip);
  // Keyed by identity because the source may answer in any order; the loop over the results below
  // keeps the ranked order.
  std::unordered_map<Uuid, Clip> whole;
  for (auto& clip : source_->resultClips(partial)) {
    const Uuid uuid = clip.uuid;
    whole.emplace(uuid, std::move(clip));
  }
  std::vector<SearchResult> completed;
  completed.reserve(results.size());
  for (auto& result : results) {
    auto found = whole.find(result.clip.uuid);
    if (found == whole.end()) continue;  // deleted since it was ranked
    result.clip = std::move(found->second);
    completed.push_back(std::move(result));
  }
  return completed;
}

SearchResponse TabrelSearchEngine::runSearch(const SearchRequest& request, const CancellationToken& token) const {
  const auto start = std::chrono::steady_clock::now();
  const ParsedSearchQuery query = SearchQueryParser{calendar_, now_}.parse(request.query);

  const SearchCandidateLimits limits{request.limit, fullTextCandidateLimit(request.limit), fallbackCandidateLimit_,
                                     calendar_};
  SearchCandidates fetched = source_->candidates(query, limits, token);
  std::vector<Clip>& candidates = fetched.clips;

  // The clock is read once for the ranker, so the candidates are scored against the same instant.
  const SearchRanker ranker{now_(), calendar_};
  const PreparedSearchQuery prepared = ranker.prepare(query);
  const std::size_t limit = request.limit > 0 ? static_cast<std::size_t>(request.limit) : 0;
  std::vector<ScoredSearchCandidate> scored;
  // Room for four times the limit, capped at the candidate count; dividing avoids overflow. With
  // 1000 candidates, a limit of 50 reserves 200 and a limit of 300 reserves 1000.
  const std::size_t expected = limit > candidates.size() / 4 ? candidates.size() : limit * 4;
  scored.reserve(expected);
  for (std::size_t position = 0; position < candidates.size(); ++position) {
    // Position 0 is checked too, so a search cancelled during the fetch stops before it scores
    // anything.
    if (position % cancellationCheckInterval == 0) token.throwIfCancelled();
    if (auto candidate = ranker.score(std::move(candidates[position]), prepared))
      scored.push_back(std::move(*candidate));
  }

  auto results = SearchRanker::sortedResults(std::move(scored), limit);
  // Done after trimming, so whole clips are fetched only for the results kept.
  if (!fetched.complete) results = withResultClips(std::move(results));
  return SearchResponse{std::move(results), std::chrono::steady_clock::now() - start};
}

}  // namespace pellary
