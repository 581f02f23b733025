#pragma once

#include <memory>

#include "core/foundation/export.h"
#include "core/search/search_model.h"
#include "core/store/database/database_clip_store.h"

namespace pellary {

// Candidates straight from the clip database; the store serialises its own
// access, so one source may serve several searches at once.
//
// A parsed query becomes bounded fetches of narrow rows: filters are
// conditions of the statements, full-text matches come newest stored first
// (exact tokens before prefixes, plus the matches among the clips copied
// again lately). A misspelt term is widened to the words of the history
// near it, found through their trigrams, and matched the same way. When
// that finds nearly nothing, the ranker tests the newest clips' text: a
// window, or the whole fallback reach for symbols the index cannot see.
class PELLARY_CORE_EXPORT DatabaseSearchCandidateSource : public SearchCandidateSource {
 public:
  // Newest clips per pin state searched for renewed full-text matches, and
  // the most clips the text-tested fallback reads for words.
  static constexpr std::int64_t renewedWindow = 2000;
  static constexpr std::int64_t fuzzyWindow = 2000;
  // Newest candidates per requested result, and the fewest, within the
  // engine's full-text bound.
  static constexpr std::int64_t candidatesPerResult = 5;
  static constexpr std::int64_t minimumCandidates = 200;

  explicit DatabaseSearchCandidateSource(std::shared_ptr<DatabaseClipStore> store);

  std::vector<Clip> prefixMatches(const std::string& expression, std::int64_t limit) override;
  std::vector<Clip> recentCandidates(std::int64_t limit) override;

  SearchCandidates candidates(const ParsedSearchQuery& query, const SearchCandidateLimits& limits,
                              const CancellationToken& token) override;
  std::vector<Clip> resultClips(const std::vector<Clip>& candidates) override;

  const std::shared_ptr<DatabaseClipStore>& store() const { return store_; }

 private:
  ClipCandidateFilter filterFor(const ParsedSearchQuery& query, const SearchCalendar& calendar);
  // The history's words within the ranker's tolerance of a term.
  std::vector<std::string> listedWordsNear(const std::string& term);
  // Every term as itself (a prefix) or any word near it, the phrases as
  // they are; empty when no term has a word near it.
  std::string nearWordsFtsQuery(const ParsedSearchQuery& query);

  std::shared_ptr<DatabaseClipStore> store_;
};

}  // namespace pellary
