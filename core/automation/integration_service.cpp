/*
 * Carries out requests from outside against the history: it checks the argument, calls the search
 * engine, the store, the writer or a callback, and reports refusals as PellaryIntegrationError
 * codes. Search hits are numbered from 1, and setClipboardToEntry resolves a number with a new
 * empty query, so it means whatever entry holds that place at that moment. The incognito flag and
 * the queue of its changes share mutex_, while toggleMutex_ spans a toggle from reading the flag
 * to queueing the change.
 */
#include "core/automation/integration_service.h"

#include <algorithm>
#include <utility>

#include "core/clip/clipboard_capture_pipeline.h"
#include "core/foundation/text.h"
#include "core/store/database/database_clip_store.h"

namespace pellary {
namespace {

// The result borrows the bytes, so they must stay alive and unchanged while it is used.
std::string_view view(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The first representation with data of the first plain-text type that has
// one; a representation with only a path is passed over.
const ClipRepresentation* plainTextRepresentation(const std::vector<ClipRepresentation>& representations) {
  // The types form the outer loop, so their order decides and not that of the representations:
  // with types A, B and representations B, A, the A one is returned if it holds data.
  for (const std::string& type : ClipboardCapturePipeline::plainTextTypes()) {
    for (const ClipRepresentation& representation : representations) {
      if (representation.uti == type && representation.data) return &representation;
    }
  }
  return nullptr;
}

// One declared marker is enough; the representations are not consulted, since a marker need not
// have one.
bool declaresProtectedMarker(const std::set<std::string>& availableTypes) {
  const std::set<std::string>& markers = ClipboardCapturePipeline::protectedMarkerTypes();
  return std::any_of(availableTypes.begin(), availableTypes.end(),
                     [&](const std::string& type) { return markers.contains(type); });
}

// LF, VT, FF, CR, NEL, LS and PS.
bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Cuts out the text between two breaks and skips empty stretches: in "\n\r\nab\ncd" lineStart
// moves from 0 to 1 and then to 3, and the break at 5 ends "ab". Only length counts, so a line of
// spaces is returned as it is.
std::optional<std::string> firstNonEmptyLine(std::string_view text) {
  text::CharacterWalker walker(text);
  text::Character character;
  std::size_t lineStart = 0;
  while (walker.next(character)) {
    // A line break is a character of its own (CR LF one together): nothing
    // joins a control character.
    if (!isLineBreak(character.first)) continue;
    if (character.begin > lineStart) return std::string(text.substr(lineStart, character.begin - lineStart));
    lineStart = character.end;
  }
  // The last line has no break to end it in the loop. After a closing break lineStart equals the
  // size, and nothing is left.
  if (lineStart < text.size()) return std::string(text.substr(lineStart));
  return std::nullopt;
}

}  // namespace

LivePellaryIntegrationService::LivePellaryIntegrationService(
    std::shared_ptr<SearchEngine> searchEngine, std::shared_ptr<ClipStore> store,
    std::shared_ptr<ClipboardWriting> writer, std::shared_ptr<StaticSnippetLibrary> snippetLibrary,
    ReadCurrentClipboard readCurrentClipboard, SaveClipboardInput saveClipboardInput,
    ClearUnpinnedEntries clearUnpinnedEntries, ChangeRecordingPause changeRecordingPause)
    : searchEngine_(std::move(searchEngine)),
      store_(std::move(store)),
      writer_(std::move(writer)),
      snippetLibrary_(std::move(snippetLibrary)),
      readCurrentClipboard_(std::move(readCurrentClipboard)),
      saveClipboardInput_(std::move(saveClipboardInput)),
      clearUnpinnedEntries_(std::move(clearUnpinnedEntries)),
      changeRecordingPause_(std::move(changeRecordingPause)) {}

bool isSearchQueryTooLong(std::string_view query) {
  // Cheap for any length: at most one character past the limit is walked.
  const std::size_t limit = LivePellaryIntegrationService::maximumQueryLength;
  // A character takes at least one byte, so a text of up to 1000 bytes passes without a walk. 600
  // two-byte letters are 1200 bytes, but the prefix covers them all and the text is accepted.
  return query.size() > limit && text::prefixCharacters(query, limit).size() < query.size();
}

std::vector<IntegrationSearchEntry> LivePellaryIntegrationService::searchTabrel(const std::string& query,
                                                                                std::int64_t limit) {
  if (isSearchQueryTooLong(query)) throw PellaryIntegrationError(PellaryIntegrationError::Code::queryTooLong);
  const SearchResponse response =
      searchEngine_->search(SearchRequest{query, std::clamp<std::int64_t>(limit, 1, maximumEntryIndex)});
  std::vector<IntegrationSearchEntry> entries;
  entries.reserve(response.results.size());
  for (const SearchResult& result : response.results) {
    const Clip& clip = result.clip;
    IntegrationSearchEntry entry;
    entry.index = static_cast<std::int64_t>(entries.size()) + 1;
    entry.uuid = clip.uuid;
    if (!clip.isMasked) {
      std::string_view shown;
      // A preview text that is present but empty still wins over the full text.
      if (clip.previewText) {
        shown = *clip.previewText;
      } else if (clip.fullText) {
        shown = *clip.fullText;
      }
      entry.preview = text::prefixCharacters(shown, resultPreviewLength);
    }
    entry.sourceAppName = clip.sourceAppName;
    entry.kind = clip.kind;
    entry.isMasked = clip.isMasked;
    entries.push_back(std::move(entry));
  }
  return entries;
}

void LivePellaryIntegrationService::setClipboardToEntry(std::int64_t index) {
  if (index < 1 || index > maximumEntryIndex)
    throw PellaryIntegrationError(PellaryIntegrationError::Code::invalidEntryIndex);
  // The panel's typing must not make the entry's number fail.
  const SearchResponse response = searchEngine_->searchToTheEnd(SearchRequest{"", maximumEntryIndex});
  // Also keeps the subscript below in range: with 3 results, index 3 reads element 2 and index 4
  // is refused.
  if (static_cast<std::int64_t>(response.results.size()) < index) {
    throw PellaryIntegrationError(PellaryIntegrationError::Code::invalidEntryIndex);
  }
  const Clip& clip = response.results[static_cast<std::size_t>(index - 1)].clip;
  // Comes before the store is asked, so a masked entry's payload is not even loaded.
  if (clip.isMasked) throw PellaryIntegrationError(PellaryIntegrationError::Code::maskedContentRequiresReveal);
  std::optional<ClipPayload> payload;
  try {
    payload = store_->clip(clip.uuid);
  } catch (const DatabaseClipStoreError& error) {
    // Only damage gets a code of its own; other store errors reach the caller unchanged.
    if (error.code() != DatabaseClipStoreError::Code::damagedContent) throw;
    throw PellaryIntegrationError(PellaryIntegrationError::Code::damagedEntryContent);
  }
  // The search and this lookup are separate steps, so an entry gone in between counts as a number
  // that names nothing.
  if (!payload) throw PellaryIntegrationError(PellaryIntegrationError::Code::invalidEntryIndex);
  writer_->write(*payload, ClipboardWriteMode::complete);
}

void LivePellaryIntegrationService::clearTabrel() {
  clearUnpinnedEntries_();
}

bool LivePellaryIntegrationService::toggleIncognito() {
  // Held until the change is queued, which keeps the queue in the order of the toggles.
  MutexLock serial(toggleMutex_);
  bool old = false;
  {
    MutexLock lock(mutex_);
    old = isIncognito_;
  }
  // mutex_ is free here, so the callback may call isIncognito() and still sees the old state. Flag
  // and queue change only afterwards, so observers hear nothing of a toggle whose callback threw.
  changeRecordingPause_(!old);
  {
    MutexLock lock(mutex_);
    isIncognito_ = !old;
    undeliveredIncognitoChanges_.push_back(!old);
  }
  // Must come before the delivery: a handler that toggles again needs this mutex.
  serial.unlock();
  deliverIncognitoChanges();
  // This toggle's own result; the flag may have changed again during the delivery.
  return !old;
}

bool LivePellaryIntegrationService::isIncognito() const {
  MutexLock lock(mutex_);
  return isIncognito_;
}

Subscription LivePellaryIntegrationService::observeIncognito(std::function<void(bool)> handler) {
  return incognitoChanges_.subscribe([handler = std::move(handler)](const bool& value) { handler(value); });
}

// Whoever finds nobody delivering delivers every waiting change in the order
// of the toggles, without a lock held; a toggle made meanwhile (also from a
// handler) only queues its change. Finding the queue empty and ending the
// delivery are one step, so no change is left behind.
void LivePellaryIntegrationService::deliverIncognitoChanges() {
  {
    MutexLock lock(mutex_);
    // When a handler of true toggles, the inner call queues false and returns here, and the outer
    // loop publishes false next.
    if (deliveringIncognitoChanges_) return;
    deliveringIncognitoChanges_ = true;
  }
  for (;;) {
    bool value = false;
    {
      MutexLock lock(mutex_);
      if (undeliveredIncognitoChanges_.empty()) {
        deliveringIncognitoChanges_ = false;
        return;
      }
      // Taken off the queue before publishing, so a change whose handler throws is not published a
      // second time.
      value = undeliveredIncognitoChanges_.front();
      undeliveredIncognitoChanges_.pop_front();
    }
    try {
      incognitoChanges_.publish(value);
    } catch (...) {
      // What is still queued goes out with the next toggle.
      MutexLock lock(mutex_);
      // Left set, this flag would make each later delivery return at once, and the queue would
      // only grow.
      deliveringIncognitoChanges_ = false;
      throw;
    }
  }
}

void LivePellaryIntegrationService::saveCurrentClipboardAsSnippet(const std::optional<std::string>& title) {
  const ServiceClipboardInput input = readCurrentClipboard_();
  // Checked before any content is looked at, so plain text beside a marker is refused too.
  if (declaresProtectedMarker(input.availableTypes)) {
    throw PellaryIntegrationError(PellaryIntegrationError::Code::protectedClipboardContent);
  }
  const ClipRepresentation* representation = plainTextRepresentation(input.representations);
  std::optional<std::string> body;
  if (representation) body = text::decodeUtf8(view(*representation->data));
  if (!body || body->empty()) throw PellaryIntegrationError(PellaryIntegrationError::Code::noSafeRepresentation);

  Snippet snippet;
  snippet.id = Uuid::random();
  // Must precede the move of body below, since the title may be derived from it.
  snippet.title = snippetTitle(title, *body);
  snippet.body = std::move(*body);
  snippet.sortIndex = 0;
  snippetLibrary_->add(std::move(snippet));
}

void LivePellaryIntegrationService::saveServiceInput(const ServiceClipboardInput& input) {
  saveClipboardInput_(input);
}

std::string LivePellaryIntegrationService::snippetTitle(const std::optional<std::string>& title,
                                                        std::string_view text) {
  // A given title is kept at full length, so " Notes " becomes "Notes"; a blank one falls through
  // to the text. Only a derived title is cut.
  if (title) {
    std::string trimmed = text::trim(*title);
    if (!trimmed.empty()) return trimmed;
  }
  if (std::optional<std::string> line = firstNonEmptyLine(text)) {
    return text::prefixCharacters(*line, derivedTitleCharacterLimit);
  }
  return std::string(fallbackSnippetTitle);
}

}  // namespace pellary
