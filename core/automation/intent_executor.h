#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/automation/integration_service.h"
#include "core/foundation/export.h"

namespace pellary {

// The rules every action of the automation front end applies, whoever calls
// it: 20 results per search, indices 1 to 200, titles trimmed.
class PELLARY_CORE_EXPORT PellaryIntentExecutor {
 public:
  static constexpr std::int64_t searchLimit = 20;

  explicit PellaryIntentExecutor(std::shared_ptr<PellaryIntegrationServicing> service);

  std::vector<IntegrationSearchEntry> searchTabrel(const std::string& query) const;
  // An index outside 1 to 200 throws invalidEntryIndex before the service is asked.
  void setClipboardToEntry(std::int64_t index) const;
  void clearTabrel() const;
  bool toggleIncognito() const;
  // A title that is blank once trimmed counts as none.
  void saveCurrentClipboardAsSnippet(const std::optional<std::string>& title) const;

 private:
  std::shared_ptr<PellaryIntegrationServicing> service_;
};

}  // namespace pellary
