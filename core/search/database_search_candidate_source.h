#pragma once

#include <memory>

#include "core/foundation/export.h"
#include "core/search/search_model.h"
#include "core/store/database/database_clip_store.h"

namespace pellary {

// Candidates straight from the clip database; the store serialises its own
// access, so one source may serve several searches at once.
class PELLARY_CORE_EXPORT DatabaseSearchCandidateSource : public SearchCandidateSource {
 public:
  explicit DatabaseSearchCandidateSource(std::shared_ptr<DatabaseClipStore> store);

  std::vector<Clip> prefixMatches(const std::string& expression, std::int64_t limit) override;
  std::vector<Clip> recentCandidates(std::int64_t limit) override;

  const std::shared_ptr<DatabaseClipStore>& store() const { return store_; }

 private:
  std::shared_ptr<DatabaseClipStore> store_;
};

}  // namespace pellary
