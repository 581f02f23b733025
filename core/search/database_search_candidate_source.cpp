#include "core/search/database_search_candidate_source.h"

#include <stdexcept>

namespace pellary {

DatabaseSearchCandidateSource::DatabaseSearchCandidateSource(std::shared_ptr<DatabaseClipStore> store)
    : store_(std::move(store)) {
  if (!store_) throw std::invalid_argument("The search candidate source needs a clip store.");
}

std::vector<Clip> DatabaseSearchCandidateSource::prefixMatches(const std::string& expression, std::int64_t limit) {
  return store_->searchFTS(expression, limit);
}

std::vector<Clip> DatabaseSearchCandidateSource::recentCandidates(std::int64_t limit) {
  return store_->recent(limit);
}

}  // namespace pellary
