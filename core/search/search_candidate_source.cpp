/*
 * Supplies the default fetch for sources that return whole clips: full-text matches first, recent
 * clips as a top-up when matches are few, and results passed back unchanged.
 */
#include <unordered_set>

#include "core/search/search_model.h"
#include "core/search/search_query_parser.h"

namespace pellary {

SearchCandidates SearchCandidateSource::candidates(const ParsedSearchQuery& query, const SearchCandidateLimits& limits,
                                                   const CancellationToken& token) {
  if (!query.hasText()) return {recentCandidates(limits.fallback), true};
  std::vector<Clip> clips = prefixMatches(query.ftsQuery(), limits.fullText);
  token.throwIfCancelled();
  if (clips.size() <= fallbackThreshold) {
    std::unordered_set<Uuid> seen;
    for (const auto& clip : clips) seen.insert(clip.uuid);
    for (auto& clip : recentCandidates(limits.fallback)) {
      // The insert fails for a clip already present, so the top-up adds no duplicates and the
      // matches stay in front.
      if (seen.insert(clip.uuid).second) clips.push_back(std::move(clip));
    }
  }
  return {std::move(clips), true};
}

std::vector<Clip> SearchCandidateSource::resultClips(const std::vector<Clip>& candidates) {
  return candidates;
}

}  // namespace pellary
