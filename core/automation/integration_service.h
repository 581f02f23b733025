// core/automation: driving the history from outside its own windows. The
// integration service is the one back end (search, put an entry on the
// clipboard, clear, incognito, save as snippet, save an outside input); the
// URL router, the intents executor and the Services router are the thin
// front-end rules over it, and the transfer policy and preview builder
// decide what of a stored clip may leave the history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/automation/pellary_integration_error.h"
#include "core/clip/clip.h"
#include "core/clip/clip_store.h"
#include "core/clip/clipboard_interfaces.h"
#include "core/foundation/broadcast.h"
#include "core/foundation/export.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "core/search/search_model.h"
#include "core/snippets/snippet_library.h"

namespace pellary {

// One search hit as the front ends show it.
struct IntegrationSearchEntry {
  std::int64_t index = 0;  // 1-based position in the answer
  Uuid uuid;
  // The first resultPreviewLength characters of the preview text, else of
  // the full text, else "". Always "" for a masked
  // entry: no outside caller receives masked text, and each front end draws
  // its own mask.
  std::string preview;
  std::optional<std::string> sourceAppName;
  ClipKind kind = ClipKind::text;
  bool isMasked = false;

  bool operator==(const IntegrationSearchEntry&) const = default;
};

// Clipboard content handed in from outside: the representations and every
// type the source declared (marker types without data among them).
struct ServiceClipboardInput {
  std::vector<ClipRepresentation> representations;
  std::set<std::string> availableTypes;

  bool operator==(const ServiceClipboardInput&) const = default;
};

// Whether a search text is longer than LivePellaryIntegrationService::
// maximumQueryLength characters; walks no further than just past the limit.
PELLARY_CORE_EXPORT bool isSearchQueryTooLong(std::string_view query);

// What every front end (D-Bus, URLs, the command line, the tray) calls.
// Every operation blocks until it is done, may be called from any thread and
// throws PellaryIntegrationError or a collaborator's error.
class PellaryIntegrationServicing {
 public:
  virtual ~PellaryIntegrationServicing() = default;

  virtual std::vector<IntegrationSearchEntry> searchTabrel(const std::string& query, std::int64_t limit) = 0;
  virtual void setClipboardToEntry(std::int64_t index) = 0;
  virtual void clearTabrel() = 0;
  // The new incognito state.
  virtual bool toggleIncognito() = 0;
  virtual void saveCurrentClipboardAsSnippet(const std::optional<std::string>& title) = 0;
  virtual void saveServiceInput(const ServiceClipboardInput& input) = 0;
};

// The service over the running history: the search engine, the store, the
// clipboard writer and the snippet library, plus four callbacks for what
// needs the running application. No lock is held while a collaborator or a
// callback runs, so operations overlap; incognito toggles run one after
// another.
class PELLARY_CORE_EXPORT LivePellaryIntegrationService final : public PellaryIntegrationServicing {
 public:
  using ReadCurrentClipboard = std::function<ServiceClipboardInput()>;
  using SaveClipboardInput = std::function<void(const ServiceClipboardInput&)>;
  using ClearUnpinnedEntries = std::function<void()>;
  // True pauses capture, false resumes it.
  using ChangeRecordingPause = std::function<void(bool paused)>;

  static constexpr std::int64_t maximumEntryIndex = 200;
  static constexpr std::size_t derivedTitleCharacterLimit = 48;
  static constexpr std::string_view fallbackSnippetTitle = "Snippet";
  // A longer search text is refused before any work: a text of megabytes
  // handed in from outside would otherwise cost seconds and a gigabyte.
  static constexpr std::size_t maximumQueryLength = 1'000;
  // What one result carries of an entry's text, so an answer stays small
  // whatever the history holds.
  static constexpr std::size_t resultPreviewLength = 300;

  LivePellaryIntegrationService(std::shared_ptr<SearchEngine> searchEngine, std::shared_ptr<ClipStore> store,
                                std::shared_ptr<ClipboardWriting> writer,
                                std::shared_ptr<StaticSnippetLibrary> snippetLibrary,
                                ReadCurrentClipboard readCurrentClipboard, SaveClipboardInput saveClipboardInput,
                                ClearUnpinnedEntries clearUnpinnedEntries, ChangeRecordingPause changeRecordingPause);

  // The limit is held to 1…200; the query goes to the engine as given, or
  // throws queryTooLong past maximumQueryLength characters.
  std::vector<IntegrationSearchEntry> searchTabrel(const std::string& query, std::int64_t limit) override;
  // Entry `index` of the newest-first list (the empty query, limit 200),
  // written whole. A masked entry is never written.
  void setClipboardToEntry(std::int64_t index) override;
  void clearTabrel() override;
  // A failed pause callback leaves the state as it was.
  bool toggleIncognito() override;
  // The clipboard's plain text as a snippet, titled by `title` (trimmed) or
  // else by the text's first non-empty line.
  void saveCurrentClipboardAsSnippet(const std::optional<std::string>& title) override;
  void saveServiceInput(const ServiceClipboardInput& input) override;

  // Whether this service last paused capture; false at first, whatever the
  // capture pipeline's state.
  bool isIncognito() const;
  // Every change of isIncognito(), in order, on the thread of a toggle.
  // A handler may toggle again: its change is delivered after it returns.
  Subscription observeIncognito(std::function<void(bool)> handler);

  // The title a snippet of `text` gets: the given title trimmed when that
  // leaves something, else the first non-empty line cut to 48 characters,
  // else "Snippet".
  static std::string snippetTitle(const std::optional<std::string>& title, std::string_view text);

 private:
  void deliverIncognitoChanges();

  const std::shared_ptr<SearchEngine> searchEngine_;
  const std::shared_ptr<ClipStore> store_;
  const std::shared_ptr<ClipboardWriting> writer_;
  const std::shared_ptr<StaticSnippetLibrary> snippetLibrary_;
  const ReadCurrentClipboard readCurrentClipboard_;
  const SaveClipboardInput saveClipboardInput_;
  const ClearUnpinnedEntries clearUnpinnedEntries_;
  const ChangeRecordingPause changeRecordingPause_;

  // Serialisation: one toggle (and its pause callback) at a time, so two
  // toggles never start from the same state.
  Mutex toggleMutex_;
  mutable Mutex mutex_;  // state lock
  bool isIncognito_ PELLARY_GUARDED_BY(mutex_) = false;
  // Changes not yet delivered, and whether a thread is delivering them.
  std::deque<bool> undeliveredIncognitoChanges_ PELLARY_GUARDED_BY(mutex_);
  bool deliveringIncognitoChanges_ PELLARY_GUARDED_BY(mutex_) = false;
  Broadcast<bool> incognitoChanges_;
};

}  // namespace pellary
