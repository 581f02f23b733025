#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/automation/integration_service.h"

namespace pellary::testing {

// Records every call and answers with what the test set; throws `failure`
// when one is set.
class RecordingIntegrationService final : public PellaryIntegrationServicing {
 public:
  std::vector<IntegrationSearchEntry> searchTabrel(const std::string& query, std::int64_t limit) override {
    calls.push_back("search");
    searches.emplace_back(query, limit);
    failIfAsked();
    return entries;
  }
  void setClipboardToEntry(std::int64_t index) override {
    calls.push_back("set");
    setIndices.push_back(index);
    failIfAsked();
  }
  void clearTabrel() override {
    calls.push_back("clear");
    failIfAsked();
  }
  bool toggleIncognito() override {
    calls.push_back("toggle");
    failIfAsked();
    incognito = !incognito;
    return incognito;
  }
  void saveCurrentClipboardAsSnippet(const std::optional<std::string>& title) override {
    calls.push_back("snippet");
    snippetTitles.push_back(title);
    failIfAsked();
  }
  void saveServiceInput(const ServiceClipboardInput& input) override {
    calls.push_back("serviceInput");
    serviceInputs.push_back(input);
    failIfAsked();
  }

  std::vector<IntegrationSearchEntry> entries;
  std::exception_ptr failure;

  std::vector<std::string> calls;
  std::vector<std::pair<std::string, std::int64_t>> searches;
  std::vector<std::int64_t> setIndices;
  std::vector<std::optional<std::string>> snippetTitles;
  std::vector<ServiceClipboardInput> serviceInputs;
  bool incognito = false;

 private:
  void failIfAsked() {
    if (failure) std::rethrow_exception(failure);
  }
};

}  // namespace pellary::testing
