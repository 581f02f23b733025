/*
 * Keeps the search panel's list, selection, alerts and pending deletion, and runs the searches and
 * store writes behind them. `clips_` is the current list, filled from `recentClips_` plus
 * `snippetClips_` or from a search answer; `visibleEntries()` filters, orders and cuts it anew on
 * each call, and selecting, moving and deleting all work on that result. After the list, query or
 * filter changes, `reconcileSelection()` has to run so that the selection names visible entries.
 * Slow work goes through `onWorker()`, whose second callback may receive a null model. Searches
 * are numbered by `searchGeneration_`, so a late answer is dropped, while pin changes and
 * deletions alter the list first and are put back if the store fails.
 */
#include "ui/search/tabrel_search_view_model.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ui/foundation/on_worker.h"
#include "ui/search/clip_display_text.h"
#include "ui/search/tabrel_clip_image.h"
#include "ui/search/tabrel_entry_texts.h"
#include "ui/search/tabrel_search_view_texts.h"

namespace pellary::ui {
namespace {

using Entry = TabrelSearchViewModel::Entry;

// Moves each clip into an immutable shared entry. Lists can then hold the same entry and be
// copied, also into a worker, without copying clip contents.
std::vector<Entry> shared(std::vector<Clip> clips) {
  std::vector<Entry> entries;
  entries.reserve(clips.size());
  for (Clip& clip : clips) entries.push_back(std::make_shared<const Clip>(std::move(clip)));
  return entries;
}

std::vector<Entry> snippetEntries(const std::vector<Snippet>& snippets) {
  std::vector<Entry> entries;
  entries.reserve(snippets.size());
  // Each entry is dated when it is made.
  for (const Snippet& snippet : snippets) entries.push_back(std::make_shared<const Clip>(snippet.asClip(Date::now())));
  return entries;
}

// Whether two clips agree in every field but their text. Each field is
// bound by name: a field added to Clip fails to compile here until compared.
bool agreesBesidesText(const Clip& a, const Clip& b) {
  // `fullText` is the one name bound here but left out of the comparison below. The two `std::tie`
  // lists must name the fields in the same order, since they are compared position by position.
  [[maybe_unused]] const auto& [id, uuid, createdAt, modifiedAt, lastUsedAt, useCount, sourceBundleID, sourceAppName,
                                kind, category, previewText, fullText, characterCount, byteSize, contentHash, isPinned,
                                isMasked, expiresAt, ttlSource, syncExcluded, storagePath, wholeText] = a;
  return std::tie(id, uuid, createdAt, modifiedAt, lastUsedAt, useCount, sourceBundleID, sourceAppName, kind, category,
                  previewText, characterCount, byteSize, contentHash, isPinned, isMasked, expiresAt, ttlSource,
                  syncExcluded, storagePath, wholeText) ==
         std::tie(b.id, b.uuid, b.createdAt, b.modifiedAt, b.lastUsedAt, b.useCount, b.sourceBundleID, b.sourceAppName,
                  b.kind, b.category, b.previewText, b.characterCount, b.byteSize, b.contentHash, b.isPinned,
                  b.isMasked, b.expiresAt, b.ttlSource, b.syncExcluded, b.storagePath, b.wholeText);
}

// Whether a found clip is the listed one's state. A search result may carry
// less of a long text than the list: then it is when all else is equal.
bool isListedState(const Clip& listed, const Clip& found) {
  // With both `wholeText` set, a listed text "abcdef" and a found "abc" count as the same state if
  // all else agrees. Texts of equal length, or a found text that is not the start of the listed
  // one, go to the full comparison instead.
  const bool shorterStart = found.wholeText && listed.wholeText && listed.fullText && found.fullText &&
                            listed.fullText->size() > found.fullText->size() &&
                            listed.fullText->starts_with(*found.fullText);
  return shorterStart ? agreesBesidesText(listed, found) : listed == found;
}

// Search results as entries: one equal to a listed entry is that entry,
// so a large entry is held once however often it is found. Compares whole
// clips, so it runs on a worker.
std::vector<Entry> sharedWithListed(std::vector<SearchResult> results, const std::vector<Entry>& listed) {
  // The map points into `listed`, which must stay unchanged while it is in use. If a UUID is
  // listed twice, `emplace` keeps the first.
  std::unordered_map<Uuid, const Entry*> byUuid;
  for (const Entry& entry : listed) byUuid.emplace(entry->uuid, &entry);
  std::vector<Entry> entries;
  entries.reserve(results.size());
  for (SearchResult& result : results) {
    const auto found = byUuid.find(result.clip.uuid);
    if (found != byUuid.end() && isListedState(**found->second, result.clip)) {
      entries.push_back(*found->second);
    } else {
      // Unknown to the list, or differing from the listed state: the engine's clip becomes an
      // entry of its own.
      entries.push_back(std::make_shared<const Clip>(std::move(result.clip)));
    }
  }
  return entries;
}

// The day of the user's calendar that a moment falls on.
QDate localDay(Date moment) {
  // Rounds down rather than toward zero, which matters before 1970: -0.0005 s is -0.5 ms and
  // becomes -1, still the day before the epoch in UTC, where a plain cast would give 0 and the
  // next day.
  const auto milliseconds = static_cast<qint64>(std::floor(moment.secondsSince1970 * 1000.0));
  return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime).date();
}

// Joins the fields that are present with one space, so a query can also match across two of them:
// a preview "foo" with no full text and the app "Bar" give "foo Bar", which contains "o b" when
// case is ignored.
QString haystackOf(const Clip& clip) {
  QStringList parts;
  for (const auto* field : {&clip.previewText, &clip.fullText, &clip.sourceAppName}) {
    if (*field) parts << QString::fromStdString(**field);
  }
  return parts.join(QLatin1Char(' '));
}

QString text(const char* source) {
  return QCoreApplication::translate("TabrelSearchViewModel", source);
}

// A store error's description: store errors carry no entry content.
QString describe(const std::exception& error) {
  return QString::fromUtf8(error.what());
}

// These stay untranslated source strings; `text()` translates them at the moment of use.
const char* const selectionDeletionMessage =
    "This permanently removes the selected entry and synced copies. It cannot be undone.";
const char* const sourceDeletionMessage =
    "This permanently removes every entry from this app and its synced copies. It cannot be undone.";
const char* const deletionFailedTitle = "Couldn’t delete the entry";

}  // namespace

// The app name stands in only when there is no preview text at all. A preview that is present but
// blank gives "Untitled entry". Masking is applied before the length cut, so a masked title never
// shows more than the mark and the end of the text.
QString entryDisplayTitle(const Clip& clip, bool isRevealed) {
  const std::optional<std::string>& source = clip.previewText ? clip.previewText : clip.sourceAppName;
  QString title = source ? QString::fromStdString(*source) : QString();
  title.replace(QLatin1Char('\n'), QLatin1Char(' '));
  title = trimmedWhitespaceAndNewlines(title);
  if (title.isEmpty()) return text("Untitled entry");
  if (clip.isMasked && !isRevealed) return QString::fromUtf16(maskingMark) + lastCharacters(title, 4);
  // Counts graphemes, not UTF-16 units, so an emoji or a combined letter is not split. A title of
  // 60 characters stays whole; at the 61st it is cut after the 57th and gets an ellipsis, 58
  // characters in all.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
  int characters = 0;
  int cut = -1;
  while (finder.toNextBoundary() > 0) {
    ++characters;
    if (characters == 57) cut = static_cast<int>(finder.position());
    if (characters > 60) return title.left(cut) + QChar(0x2026);
  }
  return title;
}

// `recentClips_` starts as a copy of `clips_`, sharing its entries, so `clips_` has to be declared
// before it in the class: members are initialized in declaration order. The first reconciling
// selects the top visible entry.
TabrelSearchViewModel::TabrelSearchViewModel(std::vector<Clip> clips, QObject* parent)
    : QObject(parent),
      clips_(shared(std::move(clips))),
      errorAlertTitle_(text(deletionFailedTitle)),
      recentClips_(clips_) {
  searchDebounce_.setSingleShot(true);
  searchDebounce_.setTimerType(Qt::PreciseTimer);
  searchDebounce_.setInterval(debounceInterval);
  QObject::connect(&searchDebounce_, &QTimer::timeout, this, &TabrelSearchViewModel::startDebouncedSearch);
  QObject::connect(&displayTexts_, &ClipDisplayTexts::textsReady, this, &TabrelSearchViewModel::entryTitlesChanged);
  reconcileSelection(std::nullopt);
  displayTexts_.prepare(clips_, ClipDisplayTextExtent::title);
}

TabrelSearchViewModel::~TabrelSearchViewModel() = default;

// The selection is reconciled before any search because the visible entries may change at once:
// without an engine the query filters the list directly, and a query past the cap shows nothing.
// Setting the same text again still notifies and searches again.
void TabrelSearchViewModel::setQuery(const QString& query) {
  query_ = query;
  Q_EMIT queryChanged();
  reconcileSelection(std::nullopt);
  runSearch();
}

// The filter applies to the list already held, so no new search is started.
void TabrelSearchViewModel::setSelectedFilter(TabrelTypeFilter filter) {
  selectedFilter_ = filter;
  Q_EMIT selectedFilterChanged();
  reconcileSelection(std::nullopt);
}

void TabrelSearchViewModel::setPreviewVisible(bool visible) {
  isPreviewVisible_ = visible;
  Q_EMIT isPreviewVisibleChanged();
}

void TabrelSearchViewModel::setPresentation(const TabrelSearchPresentation& presentation) {
  presentation_ = presentation;
  Q_EMIT presentationChanged();
}

// From here on `visibleEntries()` no longer matches text itself but takes the list as the engine's
// answer. `runSearch()` brings the list in line with a query typed before the engine was
// connected.
void TabrelSearchViewModel::connectSearchEngine(std::shared_ptr<SearchEngine> engine) {
  searchEngine_ = std::move(engine);
  usesExternalSearch_ = true;
  runSearch();
}

void TabrelSearchViewModel::connectStore(std::shared_ptr<ClipStore> store) {
  clipStore_ = std::move(store);
}

void TabrelSearchViewModel::connectSnippetLibrary(std::shared_ptr<StaticSnippetLibrary> library) {
  snippetLibrary_ = std::move(library);
  refreshSnippets();
}

// `done` runs in each outcome: at once without a library, after a failed read, and also when the
// model is gone by then. With a query in the field the search is run again, because its answer
// carries its own snippets.
void TabrelSearchViewModel::refreshSnippets(std::function<void()> done) {
  if (!snippetLibrary_) {
    if (done) done();
    return;
  }
  onWorker(
      this,
      [library = snippetLibrary_]() -> std::vector<Snippet> {
        try {
          return library->allSnippets();
        } catch (...) {
          return {};  // the library's reads do not fail; nothing to show if one did
        }
      },
      [done = std::move(done)](TabrelSearchViewModel* model, std::vector<Snippet> snippets) {
        if (model) {
          model->snippetClips_ = snippetEntries(snippets);
          if (!model->trimmedQuery().isEmpty()) {
            model->runSearch();
          } else {
            model->showRecentAndSnippets(std::chrono::nanoseconds::zero());
          }
        }
        if (done) done();
      });
}

// During a query the new clips are only stored. They are shown once the query is cleared, and the
// next search shares its results with them.
void TabrelSearchViewModel::replaceRecentClips(std::vector<Clip> clips) {
  recentClips_ = shared(std::move(clips));
  if (!trimmedQuery().isEmpty()) return;
  showRecentAndSnippets(std::chrono::nanoseconds::zero());
}

void TabrelSearchViewModel::replaceClips(std::vector<Clip> clips, std::chrono::nanoseconds searchDuration) {
  setClips(shared(std::move(clips)), searchDuration);
}

std::vector<Clip> TabrelSearchViewModel::clips() const {
  std::vector<Clip> copies;
  copies.reserve(clips_.size());
  for (const Entry& entry : clips_) copies.push_back(*entry);
  return copies;
}

// Forgetting `shownSearchQuery_` makes the next answer count as a new query, even for the same
// text, so its selection starts at the best match.
void TabrelSearchViewModel::showRecentAndSnippets(std::chrono::nanoseconds duration) {
  shownSearchQuery_.reset();
  std::vector<Entry> list;
  list.reserve(recentClips_.size() + snippetClips_.size());
  list.insert(list.end(), recentClips_.begin(), recentClips_.end());
  list.insert(list.end(), snippetClips_.begin(), snippetClips_.end());
  setClips(std::move(list), duration);
}

// `clipsChanged` goes out before the selection is reconciled, so a listener can briefly see
// selected UUIDs that are no longer listed. The titles are prepared last, for the list now in
// place.
void TabrelSearchViewModel::setClips(std::vector<Entry> clips, std::chrono::nanoseconds duration) {
  clips_ = std::move(clips);
  Q_EMIT clipsChanged();
  searchDurationMilliseconds_ = std::chrono::duration<double, std::milli>(duration).count();
  Q_EMIT searchDurationMillisecondsChanged();
  reconcileSelection(std::nullopt);
  displayTexts_.prepare(clips_, ClipDisplayTextExtent::title);
}

QString TabrelSearchViewModel::trimmedQuery() const {
  return trimmedWhitespaceAndNewlines(query_);
}

// Each call takes a new generation, also when the query is empty, so an answer still under way
// cannot overwrite the list. A real query only arms the timer; the current list stays until the
// answer comes.
void TabrelSearchViewModel::runSearch() {
  if (!searchEngine_) return;
  // Whatever search was pending or running is superseded.
  ++searchGeneration_;
  searchDebounce_.stop();
  const QString trimmed = trimmedQuery();
  // A query past the cap is not searched; the list shows nothing for it.
  if (!trimmed.isEmpty() && !isPanelQueryTooLong(trimmed)) {
    pendingSearchQuery_ = trimmed;
    searchPending_ = true;
    searchDebounce_.start();
    return;
  }
  // The cancelling runs on a pool thread and may be late, so it checks that no newer search has
  // begun. If the clearing is generation 8 and search 9 has already entered itself, 9 < 8 is false
  // and search 9 is left alone.
  QThreadPool::globalInstance()->start([engine = searchEngine_, order = engineOrder_, generation = searchGeneration_] {
    MutexLock lock(order->mutex);
    // Only searches older than the clearing are running or queued.
    if (order->latestStartedGeneration < generation) engine->cancelCurrentSearch();
  });
  showRecentAndSnippets(std::chrono::nanoseconds::zero());
  settleSearch();
}

// Ends the waiting that `runSearch()` began. Several searches superseding one another share one
// `searchPending_`, so typing three letters quickly ends in a single `searchSettled`. Callers put
// the final list in place first.
void TabrelSearchViewModel::settleSearch() {
  if (!searchPending_) return;
  searchPending_ = false;
  Q_EMIT searchSettled();
}

void TabrelSearchViewModel::startDebouncedSearch() {
  // Fired by hand, the timer must not fire again.
  searchDebounce_.stop();
  if (!searchEngine_) return;
  struct Answer {
    std::optional<SearchResponse> response;  // nothing when the search failed or was cancelled
    std::vector<Entry> results;              // the response's clips, listed ones shared
    std::vector<Snippet> snippets;
  };
  // Generation, query, engine, library and list are all taken here, so the worker does not touch
  // the model, which may change or be destroyed meanwhile.
  const std::uint64_t generation = searchGeneration_;
  const SearchRequest request{pendingSearchQuery_.toStdString(), searchLimit};
  onWorker(
      this,
      [engine = searchEngine_, library = snippetLibrary_, order = engineOrder_, generation, request,
       listed = recentClips_]() -> Answer {
        Answer answer;
        {
          MutexLock lock(order->mutex);
          // Workers may begin out of order; the maximum keeps an older search from lowering the
          // number. It is entered before the engine is called, so a late clearing sees it.
          order->latestStartedGeneration = std::max(order->latestStartedGeneration, generation);
        }
        // A failing snippet search leaves the snippets empty and the engine's results still count.
        // The reverse does not hold: without a response from the engine, the snippets found are
        // dropped too.
        if (library) {
          try {
            answer.snippets = library->search(request.query);
          } catch (...) {
          }
        }
        try {
          answer.response = engine->search(request);
        } catch (...) {
          // Cancelled by a newer search or unreadable store: the list stays.
        }
        if (answer.response) answer.results = sharedWithListed(std::move(answer.response->results), listed);
        return answer;
      },
      [generation](TabrelSearchViewModel* model, Answer answer) {
        if (!model) return;
        // A failed search that has been superseded must not settle anything, as the newer one is
        // still awaited.
        if (!answer.response) {
          // The list stays: what waited for this search goes on with it.
          if (generation == model->searchGeneration_) model->settleSearch();
          return;
        }
        model->publishSearch(generation, std::move(*answer.response), std::move(answer.results),
                             std::move(answer.snippets));
      });
}

void TabrelSearchViewModel::publishSearch(std::uint64_t generation, const SearchResponse& response,
                                          std::vector<Entry> results, std::vector<Snippet> snippets) {
  // If search 4 for "ab" ends after "abc" has started generation 5, its answer stops here and
  // search 5 does the settling.
  if (generation != searchGeneration_) return;
  // A new query's results start at their best match: a selection kept from
  // the list before would make Return take another entry than the first.
  const bool newQuery = shownSearchQuery_ != pendingSearchQuery_;
  const bool wasSelected = !selectedUUIDs_.empty();
  if (newQuery) {
    // Cleared without a signal, because `setClips()` below selects the first visible entry and
    // announces it. When the same query is run again, as after a snippet refresh, this is skipped
    // and the user's selection stays.
    selectionAnchorUUID_.reset();
    selectionCursorUUID_.reset();
    selectedUUIDs_.clear();
  }
  shownSearchQuery_ = pendingSearchQuery_;
  std::vector<Entry> list = std::move(results);
  list.reserve(list.size() + snippets.size());
  for (Entry& entry : snippetEntries(snippets)) list.push_back(std::move(entry));
  setClips(std::move(list), std::chrono::duration_cast<std::chrono::nanoseconds>(response.duration));
  // With nothing found the selection went without a word from the reconciling.
  if (newQuery && wasSelected && selectedUUIDs_.empty()) Q_EMIT selectedUUIDsChanged();
  settleSearch();
}

// The pointers belong to entries held by `clips_` and are valid only until that list changes. Text
// is matched here only without an external engine. The cut to `visibleLimit` comes after the
// sorting, so pinned entries deep in the list are not lost to it.
std::vector<const Clip*> TabrelSearchViewModel::visibleEntries() const {
  if (isPanelQueryTooLong(query_)) return {};
  const QString query = usesExternalSearch_ ? QString() : trimmedQuery();
  std::vector<const Clip*> kept;
  kept.reserve(clips_.size());
  for (const Entry& entry : clips_) {
    if (!includes(selectedFilter_, entry->kind)) continue;
    if (!query.isEmpty() && !haystackOf(*entry).contains(query, Qt::CaseInsensitive)) continue;
    kept.push_back(entry.get());
  }
  if (usesExternalSearch_ && !trimmedQuery().isEmpty()) {
    // The engine's results: its ranking decides the order inside each of the
    // panel's sections (pinned, today, earlier). The snippets found, dated
    // as they are listed, open today's section.
    const QDate today = localDay(now_());
    // Sections are 0 pinned, 1 snippets, 2 today and 3 earlier. Results ranked earlier, today,
    // snippet, pinned come out as pinned, snippet, today, earlier. The kind is tested first, so a
    // pinned snippet stays with the snippets; the stable sort keeps the engine's ranking within a
    // section.
    const auto section = [&](const Clip* clip) {
      if (clip->kind == ClipKind::snippet) return 1;
      if (clip->isPinned) return 0;
      return localDay(clip->createdAt) == today ? 2 : 3;
    };
    std::stable_sort(kept.begin(), kept.end(), [&](const Clip* a, const Clip* b) { return section(a) < section(b); });
    if (kept.size() > visibleLimit) kept.resize(visibleLimit);
    return kept;
  }
  const bool pinnedFirst = query.isEmpty();
  // Snippets are dated when they are listed: in the recent list they would
  // sort above every copy, so there they follow the copies instead.
  const bool snippetsLast = trimmedQuery().isEmpty();
  // Both flags have the same value at this point, as a query with an external engine has already
  // returned. With no query, pinned copies come first, then the others from newest to oldest, then
  // the snippets. With a local query only the date counts.
  std::stable_sort(kept.begin(), kept.end(), [pinnedFirst, snippetsLast](const Clip* a, const Clip* b) {
    const bool aSnippet = a->kind == ClipKind::snippet;
    const bool bSnippet = b->kind == ClipKind::snippet;
    if (snippetsLast && aSnippet != bSnippet) return bSnippet;
    // Two snippets compare as equal, so the stable sort leaves them in the order they were listed.
    if (snippetsLast && aSnippet) return false;  // in the library's order
    if (pinnedFirst && a->isPinned != b->isPinned) return a->isPinned;
    return a->createdAt > b->createdAt;
  });
  if (kept.size() > visibleLimit) kept.resize(visibleLimit);
  return kept;
}

std::vector<Clip> TabrelSearchViewModel::visibleClips() const {
  std::vector<Clip> visible;
  for (const Clip* clip : visibleEntries()) visible.push_back(*clip);
  return visible;
}

// Uses the prepared text if there is one and does not wait for it. `entryTitlesChanged` tells the
// view to ask again once more texts are ready.
QString TabrelSearchViewModel::entryTitle(const Clip& clip) {
  return entryPreviewText(clip, displayTexts_.textIfReady(clip, ClipDisplayTextExtent::title), isRevealed(clip.uuid));
}

// Keeps the selected entries that are still visible. If none is left, it takes `preferred` when
// visible, else the first visible entry, so the selection is empty only when nothing is visible.
// Only a change of the selected set is signalled; cursor and anchor move silently.
void TabrelSearchViewModel::reconcileSelection(const std::optional<Uuid>& preferred) {
  const std::vector<const Clip*> visible = visibleEntries();
  std::unordered_set<Uuid> visibleUUIDs;
  for (const Clip* clip : visible) visibleUUIDs.insert(clip->uuid);
  const auto isVisible = [&](const std::optional<Uuid>& uuid) { return uuid && visibleUUIDs.contains(*uuid); };

  std::set<Uuid> selection;
  for (const Uuid& uuid : selectedUUIDs_) {
    if (visibleUUIDs.contains(uuid)) selection.insert(uuid);
  }
  if (selection.empty()) {
    if (isVisible(preferred)) {
      selection.insert(*preferred);
    } else if (!visible.empty()) {
      selection.insert(visible.front()->uuid);
    }
  }
  if (!isVisible(selectionCursorUUID_)) {
    // The set is ordered by UUID, so with several entries selected the cursor goes to the lowest
    // UUID, not to the topmost row.
    selectionCursorUUID_ = selection.empty() ? std::nullopt : std::optional<Uuid>(*selection.begin());
  }
  if (!isVisible(selectionAnchorUUID_)) selectionAnchorUUID_ = selectionCursorUUID_;
  if (selection != selectedUUIDs_) {
    selectedUUIDs_ = std::move(selection);
    Q_EMIT selectedUUIDsChanged();
  }
}

// Failures to pin, copy and delete share this one message. The title is set first, so a view that
// opens its alert on the message already has the right one. The message is signalled even when
// unchanged, so a repeated failure is announced again.
void TabrelSearchViewModel::publishError(const QString& title, const QString& message) {
  if (errorAlertTitle_ != title) {
    errorAlertTitle_ = title;
    Q_EMIT errorAlertTitleChanged();
  }
  deletionErrorMessage_ = message;
  Q_EMIT deletionErrorMessageChanged();
}

std::vector<Clip> TabrelSearchViewModel::selectedClips() const {
  std::vector<Clip> selected;
  for (const Clip* clip : visibleEntries()) {
    if (selectedUUIDs_.contains(clip->uuid)) selected.push_back(*clip);
  }
  return selected;
}

std::optional<Clip> TabrelSearchViewModel::primarySelection() const {
  const Entry entry = primaryEntry();
  return entry ? std::optional<Clip>(*entry) : std::nullopt;
}

// The topmost visible entry that is selected, or null. Comparing addresses finds the shared entry
// behind the plain pointer, so the caller can hold it without copying the clip.
TabrelSearchViewModel::Entry TabrelSearchViewModel::primaryEntry() const {
  for (const Clip* clip : visibleEntries()) {
    if (!selectedUUIDs_.contains(clip->uuid)) continue;
    for (const Entry& entry : clips_) {
      if (entry.get() == clip) return entry;
    }
  }
  return nullptr;
}

// Extending selects the whole range between anchor and target and replaces the former selection.
// With the anchor on row 3, extending to row 6 selects 3 to 6, and then extending to row 1 selects
// 1 to 3, because the anchor stays. An entry that is not visible is ignored.
void TabrelSearchViewModel::select(const Uuid& uuid, bool extending) {
  const std::vector<const Clip*> visible = visibleEntries();
  const auto indexOf = [&](const Uuid& wanted) -> std::optional<std::size_t> {
    for (std::size_t index = 0; index < visible.size(); ++index) {
      if (visible[index]->uuid == wanted) return index;
    }
    return std::nullopt;
  };
  const std::optional<std::size_t> target = indexOf(uuid);
  if (!target) return;

  std::set<Uuid> selection;
  Uuid anchor = uuid;
  if (!extending) {
    selection.insert(uuid);
  } else {
    // Without an anchor, a selected entry in visible order serves as one.
    if (selectionAnchorUUID_) {
      anchor = *selectionAnchorUUID_;
    } else {
      for (const Clip* clip : visible) {
        if (selectedUUIDs_.contains(clip->uuid)) {
          anchor = clip->uuid;
          break;
        }
      }
    }
    // An anchor that is no longer visible has no row; the range is then the target alone.
    const std::size_t from = indexOf(anchor).value_or(*target);
    for (std::size_t index = std::min(from, *target); index <= std::max(from, *target); ++index) {
      selection.insert(visible[index]->uuid);
    }
  }
  selectionAnchorUUID_ = anchor;
  selectionCursorUUID_ = uuid;
  if (selection != selectedUUIDs_) {
    selectedUUIDs_ = std::move(selection);
    Q_EMIT selectedUUIDsChanged();
  }
}

void TabrelSearchViewModel::moveSelection(TabrelSelectionMove move, bool extending) {
  const std::vector<const Clip*> visible = visibleEntries();
  if (visible.empty()) {
    if (!selectedUUIDs_.empty()) {
      selectedUUIDs_.clear();
      Q_EMIT selectedUUIDsChanged();
    }
    return;
  }
  const std::size_t count = visible.size();
  std::optional<std::size_t> current;
  for (std::size_t index = 0; index < count && !current; ++index) {
    if (selectionCursorUUID_ && visible[index]->uuid == *selectionCursorUUID_) current = index;
  }
  for (std::size_t index = 0; index < count && !current; ++index) {
    if (selectedUUIDs_.contains(visible[index]->uuid)) current = index;
  }
  // The cursor's row is the start, else the first selected row, else row 0. Moves wrap around:
  // with five rows, previous from row 0 goes to row 4 and next from row 4 to row 0.
  const std::size_t from = current.value_or(0);
  std::size_t target = 0;
  switch (move) {
    case TabrelSelectionMove::previous:
      target = from == 0 ? count - 1 : from - 1;
      break;
    case TabrelSelectionMove::next:
      target = from + 1 == count ? 0 : from + 1;
      break;
    case TabrelSelectionMove::first:
      target = 0;
      break;
    case TabrelSelectionMove::last:
      target = count - 1;
      break;
  }
  select(visible[target]->uuid, extending);
}

std::optional<Clip> TabrelSearchViewModel::selectDirectly(int index) {
  const std::vector<const Clip*> visible = visibleEntries();
  if (index < 0 || static_cast<std::size_t>(index) >= visible.size()) return std::nullopt;
  // Copied before selecting, since a listener to the selection signal may change the list that the
  // pointer refers to.
  Clip chosen = *visible[static_cast<std::size_t>(index)];
  select(chosen.uuid, false);
  return chosen;
}

void TabrelSearchViewModel::cycleFilter(bool reverse) {
  constexpr std::size_t count = EnumTraits<TabrelTypeFilter>::table.size();
  const std::size_t current = static_cast<std::size_t>(selectedFilter_);
  // Steps back by adding `count - 1`, as the unsigned index cannot go below zero: with five
  // filters, reverse from 0 gives (0 + 4) % 5 = 4. This needs the enum's values to run from 0
  // without gaps.
  const std::size_t next = (current + (reverse ? count - 1 : 1)) % count;
  setSelectedFilter(static_cast<TabrelTypeFilter>(next));
}

// The first Escape clears the query and the next one closes. The text is not trimmed, so a query
// of spaces alone still has to be cleared first.
bool TabrelSearchViewModel::escapeShouldClose() {
  if (query_.isEmpty()) return true;
  setQuery(QString());
  return false;
}

void TabrelSearchViewModel::togglePreview() {
  setPreviewVisible(!isPreviewVisible_);
}

// Each request must change the number, or a second one would look like no request. The wrap is
// done by hand because signed overflow is undefined.
void TabrelSearchViewModel::requestSearchFocus() {
  focusRequestID_ = focusRequestID_ == std::numeric_limits<std::int64_t>::max()
                        ? std::numeric_limits<std::int64_t>::min()
                        : focusRequestID_ + 1;
  Q_EMIT focusRequestIDChanged();
}

void TabrelSearchViewModel::revealSelection() {
  const std::size_t before = revealedUUIDs_.size();
  // Inserting can only enlarge the set, so comparing its size is enough to tell whether anything
  // new was revealed.
  revealedUUIDs_.insert(selectedUUIDs_.begin(), selectedUUIDs_.end());
  if (revealedUUIDs_.size() != before) Q_EMIT revealedUUIDsChanged();
}

void TabrelSearchViewModel::concealRevealedEntries() {
  if (revealedUUIDs_.empty()) return;
  revealedUUIDs_.clear();
  Q_EMIT revealedUUIDsChanged();
}

void TabrelSearchViewModel::togglePinOnSelection() {
  const std::optional<Clip> primary = primarySelection();
  // The store holds no snippet entry, so a snippet's pin could not last.
  if (!primary || primary->kind == ClipKind::snippet) return;
  const Uuid uuid = primary->uuid;
  const auto replacePin = [](std::vector<Entry>& list, const Uuid& target, bool pinned, Date modifiedAt) {
    for (Entry& entry : list) {
      if (entry->uuid != target) continue;
      // Entries are immutable and may be shared with other lists or a running worker, so a changed
      // copy takes the place of the old one.
      auto changed = std::make_shared<Clip>(*entry);
      changed->isPinned = pinned;
      changed->modifiedAt = modifiedAt;
      entry = std::move(changed);
      return true;
    }
    return false;
  };
  const auto found =
      std::find_if(clips_.begin(), clips_.end(), [&](const Entry& entry) { return entry->uuid == uuid; });
  if (found == clips_.end()) return;
  const Clip before = **found;
  const bool pinned = !before.isPinned;
  const Date now = Date::now();
  replacePin(clips_, uuid, pinned, now);
  Q_EMIT clipsChanged();
  reconcileSelection(uuid);
  // Without a store the change lives in the list alone.
  if (!clipStore_) return;

  Clip changed = before;
  changed.isPinned = pinned;
  changed.modifiedAt = now;
  onWorker(
      this,
      [store = clipStore_, changed]() -> std::optional<QString> {
        try {
          store->update(changed);
          return std::nullopt;
        } catch (const std::exception& error) {
          return describe(error);
        }
      },
      [before, replacePin](TabrelSearchViewModel* model, std::optional<QString> failure) {
        if (!model || !failure) return;
        // Only an entry still showing the failed change is put back.
        const auto shown = std::find_if(model->clips_.begin(), model->clips_.end(),
                                        [&](const Entry& entry) { return entry->uuid == before.uuid; });
        if (shown != model->clips_.end() && (*shown)->isPinned != before.isPinned) {
          replacePin(model->clips_, before.uuid, before.isPinned, before.modifiedAt);
          Q_EMIT model->clipsChanged();
          model->reconcileSelection(before.uuid);
        }
        // The failure is reported even when the entry is no longer listed or shows another state
        // by now.
        model->publishError(text("Couldn’t change the pin"), *failure);
      });
}

// When the entry is missing, not an image, masked and not revealed, or there is no store, `done`
// runs before this call returns, so the caller must be ready for it. Otherwise it runs later, and
// not at all if the model is gone by then.
void TabrelSearchViewModel::imagePreviewData(const Uuid& uuid, std::function<void(std::optional<Bytes>)> done) {
  const auto found =
      std::find_if(clips_.begin(), clips_.end(), [&](const Entry& entry) { return entry->uuid == uuid; });
  const bool readable = found != clips_.end() && (*found)->kind == ClipKind::image &&
                        (!(*found)->isMasked || isRevealed(uuid)) && clipStore_;
  if (!readable) {
    done(std::nullopt);
    return;
  }
  onWorker(
      this,
      [store = clipStore_, uuid]() -> std::optional<Bytes> {
        try {
          const std::optional<ClipPayload> payload = store->clip(uuid);
          if (!payload) return std::nullopt;
          return TabrelClipImage::data(*payload);
        } catch (...) {
          return std::nullopt;  // no preview; the row still shows the entry
        }
      },
      [done = std::move(done)](TabrelSearchViewModel* model, std::optional<Bytes> data) {
        if (model) done(std::move(data));
      });
}

// Only one deletion can be pending; a new one replaces it. The target is stored before the signal,
// so it is there when a listener answers at once. The random UUID tells two confirmations with the
// same texts apart.
void TabrelSearchViewModel::stageDeletion(DeletionTarget target, const QString& title, const QString& message) {
  pendingDeletionTarget_ = std::move(target);
  deletionConfirmation_ = TabrelDeletionConfirmation{Uuid::random(), title, message};
  Q_EMIT deletionConfirmationChanged();
}

void TabrelSearchViewModel::clearStagedDeletion() {
  pendingDeletionTarget_.reset();
  if (!deletionConfirmation_) return;
  deletionConfirmation_.reset();
  Q_EMIT deletionConfirmationChanged();
}

// The UUIDs are fixed at this moment, so a selection changed while the question is open does not
// change what is deleted. Selected snippets are left out, also from the count, and a masked title
// stays masked in the question.
void TabrelSearchViewModel::deleteSelection() {
  std::vector<Clip> targets = selectedClips();
  std::erase_if(targets, [](const Clip& clip) { return clip.kind == ClipKind::snippet; });
  if (targets.empty()) return;
  const QString title =
      targets.size() == 1
          ? text("Delete “%1”?").arg(entryDisplayTitle(targets.front(), isRevealed(targets.front().uuid)))
          : text("Delete %1 entries?").arg(QLocale().toString(static_cast<qlonglong>(targets.size())));
  DeletionTarget target;
  for (const Clip& clip : targets) target.uuids.push_back(clip.uuid);
  stageDeletion(std::move(target), title, text(selectionDeletionMessage));
}

// The topmost selected entry alone names the source. A target with a `sourceBundleID` and no UUIDs
// stands for every entry of that source.
void TabrelSearchViewModel::deleteSelectedSource() {
  const std::optional<Clip> primary = primarySelection();
  if (!primary || primary->kind == ClipKind::snippet || !primary->sourceBundleID) return;
  const std::string& name = primary->sourceAppName ? *primary->sourceAppName : *primary->sourceBundleID;
  stageDeletion(DeletionTarget{{}, primary->sourceBundleID},
                text("Delete all entries from %1?").arg(QString::fromStdString(name)), text(sourceDeletionMessage));
}

// The entry may have left the shown list since it was chosen, for example through a search, so the
// recent clips are looked through as well.
void TabrelSearchViewModel::offerDeletionOfDamagedEntry(const Uuid& uuid) {
  const auto holds = [&](const Entry& entry) { return entry->uuid == uuid; };
  const Entry* found = nullptr;
  if (const auto visible = std::find_if(clips_.begin(), clips_.end(), holds); visible != clips_.end()) {
    found = &*visible;
  } else if (const auto recent = std::find_if(recentClips_.begin(), recentClips_.end(), holds);
             recent != recentClips_.end()) {
    found = &*recent;
  }
  if (!found || (*found)->kind == ClipKind::snippet) return;
  stageDeletion(DeletionTarget{{uuid}, std::nullopt},
                text("“%1” is damaged").arg(entryDisplayTitle(**found, isRevealed(uuid))),
                text("Its stored content cannot be read, so it cannot go on the clipboard. Delete the entry? "
                     "It cannot be undone."));
}

void TabrelSearchViewModel::publishRestoreError(const QString& message) {
  publishError(text("Couldn’t copy the entry"), message);
}

void TabrelSearchViewModel::cancelDeletion() {
  clearStagedDeletion();
}

void TabrelSearchViewModel::dismissDeletionError() {
  if (!deletionErrorMessage_) return;
  deletionErrorMessage_.reset();
  Q_EMIT deletionErrorMessageChanged();
}

void TabrelSearchViewModel::confirmDeletion() {
  // Moving from an optional leaves it engaged, so `clearStagedDeletion()` is also what empties the
  // pending target and keeps a second confirmation from repeating the deletion.
  std::optional<DeletionTarget> target = std::move(pendingDeletionTarget_);
  clearStagedDeletion();
  if (!target) return;
  if (!clipStore_) {
    // Nothing can be deleted; saying nothing would read as success.
    publishError(text(deletionFailedTitle), text("The entry remains in your tabrel. Try again."));
    return;
  }
  const std::set<Uuid> staged(target->uuids.begin(), target->uuids.end());
  // Refers to `target`, which is moved into the worker further down, so it may be used only before
  // that.
  const auto isDeleted = [&](const Entry& entry) {
    if (target->sourceBundleID) return entry->sourceBundleID == target->sourceBundleID;
    return staged.contains(entry->uuid);
  };
  std::vector<Entry> removed;
  // Only the recent clips are kept for putting back. Entries held by search results alone return
  // through the new search in `restoreAfterFailedDeletion()`.
  for (const Entry& entry : recentClips_) {
    if (isDeleted(entry)) removed.push_back(entry);
  }
  std::erase_if(recentClips_, isDeleted);
  std::erase_if(clips_, isDeleted);
  Q_EMIT clipsChanged();
  reconcileSelection(std::nullopt);

  struct Outcome {
    std::set<Uuid> deleted;
    std::optional<QString> error;
  };
  onWorker(
      this,
      [store = clipStore_, target = std::move(*target)]() -> Outcome {
        Outcome outcome;
        try {
          if (target.sourceBundleID) {
            store->deleteAll(*target.sourceBundleID, true);
          } else {
            // One after another; the first failure ends the run.
            for (const Uuid& uuid : target.uuids) {
              // Noted only after the store call returns. If the second of three fails, `deleted`
              // holds the first, and the second and third come back to the list. A failed deletion
              // by source notes none, so all its removed entries return.
              store->deleteClip(uuid, true);
              outcome.deleted.insert(uuid);
            }
          }
        } catch (const std::exception& error) {
          outcome.error = describe(error);
        }
        return outcome;
      },
      [removed = std::move(removed)](TabrelSearchViewModel* model, Outcome outcome) mutable {
        if (!model || !outcome.error) return;
        model->restoreAfterFailedDeletion(std::move(removed), outcome.deleted, *outcome.error);
      });
}

void TabrelSearchViewModel::restoreAfterFailedDeletion(std::vector<Entry> removed, const std::set<Uuid>& deleted,
                                                       const QString& error) {
  // The recent clips may have been replaced while the worker ran and may hold some of these
  // entries again; this keeps them from being listed twice.
  std::unordered_set<Uuid> present;
  for (const Entry& entry : recentClips_) present.insert(entry->uuid);
  for (Entry& entry : removed) {
    // What the store did delete stays gone.
    if (deleted.contains(entry->uuid) || present.contains(entry->uuid)) continue;
    recentClips_.push_back(std::move(entry));
  }
  std::stable_sort(recentClips_.begin(), recentClips_.end(),
                   [](const Entry& a, const Entry& b) { return a->createdAt > b->createdAt; });
  // Shows the recent list even while a query is in the field; the search started next replaces it.
  // The error comes last, when the entries are already back.
  showRecentAndSnippets(std::chrono::nanoseconds::zero());
  // A list that no longer matches the field is searched again.
  if (searchEngine_ && !trimmedQuery().isEmpty()) runSearch();
  publishError(text(deletionFailedTitle), error);
}

}  // namespace pellary::ui
