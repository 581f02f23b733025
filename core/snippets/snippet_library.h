// core/snippets: the user's snippets (stored texts with placeholders) and the
// catalogue of clip transforms (clip_transform.h and its families). The
// library keeps the snippets, saves every change through the defaults store
// and expands placeholders; the YAML and JSON codecs serve the transforms.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/defaults_store.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "core/snippets/snippet.h"
#include "core/snippets/snippet_expansion.h"

namespace pellary {

// Where the library keeps its list between runs.
class SnippetPersisting {
 public:
  virtual ~SnippetPersisting() = default;

  // The stored list. Nothing when no list was ever stored, which differs
  // from a stored empty list (the user deleted every snippet). Throws when
  // stored data cannot be read.
  virtual std::optional<std::vector<Snippet>> loadSnippets() = 0;
  // Replaces the stored list; throws when it cannot be written.
  virtual void saveSnippets(const std::vector<Snippet>& snippets) = 0;
};

// The snippet list as one JSON array, stored as data under one key of the
// user's defaults.
class PELLARY_CORE_EXPORT DefaultsSnippetPersistence : public SnippetPersisting {
 public:
  static constexpr std::string_view standardKey = "pellary.snippets.v1";

  DefaultsSnippetPersistence(std::shared_ptr<DefaultsStore> defaults, std::string key);

  const std::shared_ptr<DefaultsStore>& defaults() const { return defaults_; }
  const std::string& key() const { return key_; }

  // Throws JsonDecodingError when the stored data is not a snippet list.
  std::optional<std::vector<Snippet>> loadSnippets() override;
  // A stored value that is not a readable snippet list is first copied to a
  // side key ("<key>.undecodable", then "-2", "-3" …) so no data is lost.
  void saveSnippets(const std::vector<Snippet>& snippets) override;

 private:
  void keepUnreadableValueAside();

  std::shared_ptr<DefaultsStore> defaults_;
  std::string key_;
};

class PELLARY_CORE_EXPORT SnippetLibraryError : public std::runtime_error {
 public:
  enum class Code { snippetNotFound };

  static SnippetLibraryError snippetNotFound(const Uuid& id);

  Code code() const { return code_; }
  const Uuid& id() const { return id_; }
  bool operator==(const SnippetLibraryError& other) const { return code_ == other.code_ && id_ == other.id_; }

 private:
  SnippetLibraryError(Code code, const Uuid& id);
  Code code_;
  Uuid id_;
};

// The one keeper of the user's snippets while the program runs. Every list
// it returns is in library order: snippets without folder first, then by
// folder name (ignoring case, in the user's locale), then sort index, then
// title (ignoring case), then id. Within each folder the sort indices are
// kept at 0, 1, 2 …; titles are kept trimmed; bodies are never altered.
// Every change is saved at once; a failed save undoes the change.
//
// Thread-safe: changes run one at a time; reads and expansions go on while a
// change is saved. An expansion works on a copy of the snippet, so other
// operations go on while it waits for the clipboard.
class PELLARY_CORE_EXPORT StaticSnippetLibrary {
 public:
  // Loads the stored list when there is one (even an empty one), otherwise
  // takes `snippets` as the seed; a failed load also falls back to the seed.
  // Normalises and renumbers; saves nothing. Of two snippets with one id the
  // first is kept.
  StaticSnippetLibrary(std::vector<Snippet> snippets, SnippetExpansionContext expansionContext,
                       std::shared_ptr<SnippetPersisting> persistence = nullptr);

  std::vector<Snippet> allSnippets() const;
  // A blank folder name means the snippets without folder.
  std::vector<Snippet> snippets(const std::optional<std::string>& folder) const;
  std::vector<std::string> folders() const;
  // Case-insensitive containment in title, body or folder; blank: all.
  std::vector<Snippet> search(std::string_view query) const;
  std::optional<Snippet> snippet(const Uuid& id) const;

  // Throw SnippetValidationFailure, SnippetLibraryError or the persistence's
  // own error; then nothing has changed.
  Snippet add(Snippet snippet);
  Snippet update(Snippet snippet);
  void deleteSnippet(const Uuid& id);
  void move(const Uuid& id, const std::optional<std::string>& toFolder, std::int64_t at);

  std::string expand(const Uuid& id) const;
  std::string expand(const Uuid& id, const SnippetExpansionContext& context) const;

 private:
  using SnippetMap = std::map<Uuid, Snippet>;

  SnippetMap current() const;
  // Saves the whole list, then makes it the library's; a failed save leaves
  // the library as it was.
  void saveAndCommit(SnippetMap next);
  Snippet copyOf(const Uuid& id) const;

  // Serialisation: one change and its save at a time. A change works on a
  // copy and takes effect only once it is saved, so reads never wait for a
  // save and never see a change that was not saved.
  Mutex changeMutex_;
  mutable Mutex mutex_;  // state lock
  SnippetMap snippetsByID_ PELLARY_GUARDED_BY(mutex_);
  const SnippetExpander expander_;
  const std::shared_ptr<SnippetPersisting> persistence_;
};

}  // namespace pellary
