#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/foundation/mutex.h"
#include "core/snippets/snippet_library.h"

namespace pellary::ui::settings_test {

// The snippet list in memory; counts the saves and fails them on request.
// The library saves on a worker thread, so the fields are guarded.
class MemorySnippetPersistence : public SnippetPersisting {
 public:
  std::optional<std::vector<Snippet>> loadSnippets() override { return std::nullopt; }
  void saveSnippets(const std::vector<Snippet>& snippets) override {
    MutexLock lock(mutex_);
    if (failSave_) throw std::runtime_error("The disk is full.");
    stored_ = snippets;
    ++saves_;
  }

  void setFailSave(bool fail) {
    MutexLock lock(mutex_);
    failSave_ = fail;
  }
  int saves() const {
    MutexLock lock(mutex_);
    return saves_;
  }

 private:
  mutable Mutex mutex_;
  std::vector<Snippet> stored_ PELLARY_GUARDED_BY(mutex_);
  int saves_ PELLARY_GUARDED_BY(mutex_) = 0;
  bool failSave_ PELLARY_GUARDED_BY(mutex_) = false;
};

// A library over `persistence`, seeded with `snippets` (kept as given).
inline std::shared_ptr<StaticSnippetLibrary> makeSnippetLibrary(std::vector<Snippet> snippets,
                                                                std::shared_ptr<MemorySnippetPersistence> persistence) {
  return std::make_shared<StaticSnippetLibrary>(std::move(snippets), SnippetExpansionContext::withoutClipboard(),
                                                std::move(persistence));
}

inline Snippet snippet(const char* id, std::string title, std::string body,
                       std::optional<std::string> folder = std::nullopt, std::int64_t sortIndex = 0) {
  return Snippet{*Uuid::parse(id), std::move(title), std::move(body), std::move(folder), sortIndex};
}

}  // namespace pellary::ui::settings_test
