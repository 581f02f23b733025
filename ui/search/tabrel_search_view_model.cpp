#include "ui/search/tabrel_search_view_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QThreadPool>
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "ui/search/clip_display_text.h"
#include "ui/search/tabrel_entry_texts.h"

namespace pellary::ui {
namespace {

// Runs `work` on a worker thread, then `deliver` with its result on the GUI
// thread, where the model is checked before it is touched.
template <class Work, class Deliver>
void onWorker(QPointer<TabrelSearchViewModel> model, Work work, Deliver deliver) {
  QThreadPool::globalInstance()->start(
      [model = std::move(model), work = std::move(work), deliver = std::move(deliver)]() mutable {
        auto result = work();
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application,
            [model = std::move(model), deliver = std::move(deliver), result = std::move(result)]() mutable {
              deliver(model.data(), std::move(result));
            },
            Qt::QueuedConnection);
      });
}

using Entry = TabrelSearchViewModel::Entry;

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

QString haystackOf(const Clip& clip) {
  QStringList parts;
  for (const auto* field : {&clip.previewText, &clip.fullText, &clip.sourceAppName}) {
    if (*field) parts << QString::fromStdString(**field);
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace

TabrelSearchViewModel::TabrelSearchViewModel(std::vector<Clip> clips, QObject* parent)
    : QObject(parent), clips_(shared(std::move(clips))), recentClips_(clips_) {
  searchDebounce_.setSingleShot(true);
  searchDebounce_.setTimerType(Qt::PreciseTimer);
  searchDebounce_.setInterval(debounceInterval);
  QObject::connect(&searchDebounce_, &QTimer::timeout, this, &TabrelSearchViewModel::startDebouncedSearch);
  QObject::connect(&displayTexts_, &ClipDisplayTexts::textsReady, this, &TabrelSearchViewModel::entryTitlesChanged);
  reconcileSelection(std::nullopt);
  displayTexts_.prepare(clips_, ClipDisplayTextExtent::title);
}

TabrelSearchViewModel::~TabrelSearchViewModel() = default;

void TabrelSearchViewModel::setQuery(const QString& query) {
  query_ = query;
  Q_EMIT queryChanged();
  reconcileSelection(std::nullopt);
  runSearch();
}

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

void TabrelSearchViewModel::showRecentAndSnippets(std::chrono::nanoseconds duration) {
  std::vector<Entry> list;
  list.reserve(recentClips_.size() + snippetClips_.size());
  list.insert(list.end(), recentClips_.begin(), recentClips_.end());
  list.insert(list.end(), snippetClips_.begin(), snippetClips_.end());
  setClips(std::move(list), duration);
}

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

void TabrelSearchViewModel::runSearch() {
  if (!searchEngine_) return;
  // Whatever search was pending or running is superseded.
  ++searchGeneration_;
  searchDebounce_.stop();
  const QString trimmed = trimmedQuery();
  if (!trimmed.isEmpty()) {
    pendingSearchQuery_ = trimmed;
    searchDebounce_.start();
    return;
  }
  QThreadPool::globalInstance()->start([engine = searchEngine_, order = engineOrder_, generation = searchGeneration_] {
    MutexLock lock(order->mutex);
    // Only searches older than the clearing are running or queued.
    if (order->latestStartedGeneration < generation) engine->cancelCurrentSearch();
  });
  showRecentAndSnippets(std::chrono::nanoseconds::zero());
}

void TabrelSearchViewModel::startDebouncedSearch() {
  // Fired by hand, the timer must not fire again.
  searchDebounce_.stop();
  if (!searchEngine_) return;
  struct Answer {
    std::optional<SearchResponse> response;  // nothing when the search failed or was cancelled
    std::vector<Snippet> snippets;
  };
  const std::uint64_t generation = searchGeneration_;
  const SearchRequest request{pendingSearchQuery_.toStdString(), searchLimit};
  onWorker(
      this,
      [engine = searchEngine_, library = snippetLibrary_, order = engineOrder_, generation, request]() -> Answer {
        Answer answer;
        {
          MutexLock lock(order->mutex);
          order->latestStartedGeneration = std::max(order->latestStartedGeneration, generation);
        }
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
        return answer;
      },
      [generation](TabrelSearchViewModel* model, Answer answer) {
        if (!model || !answer.response) return;
        model->publishSearch(generation, std::move(*answer.response), std::move(answer.snippets));
      });
}

void TabrelSearchViewModel::publishSearch(std::uint64_t generation, SearchResponse response,
                                          std::vector<Snippet> snippets) {
  if (generation != searchGeneration_) return;
  std::vector<Entry> list;
  list.reserve(response.results.size() + snippets.size());
  for (SearchResult& result : response.results) list.push_back(std::make_shared<const Clip>(std::move(result.clip)));
  for (Entry& entry : snippetEntries(snippets)) list.push_back(std::move(entry));
  setClips(std::move(list), std::chrono::duration_cast<std::chrono::nanoseconds>(response.duration));
}

std::vector<const Clip*> TabrelSearchViewModel::visibleEntries() const {
  const QString query = usesExternalSearch_ ? QString() : trimmedQuery();
  std::vector<const Clip*> kept;
  kept.reserve(clips_.size());
  for (const Entry& entry : clips_) {
    if (!includes(selectedFilter_, entry->kind)) continue;
    if (!query.isEmpty() && !haystackOf(*entry).contains(query, Qt::CaseInsensitive)) continue;
    kept.push_back(entry.get());
  }
  const bool pinnedFirst = query.isEmpty();
  std::stable_sort(kept.begin(), kept.end(), [pinnedFirst](const Clip* a, const Clip* b) {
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

QString TabrelSearchViewModel::entryTitle(const Clip& clip) {
  return entryPreviewText(clip, displayTexts_.textIfReady(clip, ClipDisplayTextExtent::title), isRevealed(clip.uuid));
}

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
    selectionCursorUUID_ = selection.empty() ? std::nullopt : std::optional<Uuid>(*selection.begin());
  }
  if (!isVisible(selectionAnchorUUID_)) selectionAnchorUUID_ = selectionCursorUUID_;
  if (selection != selectedUUIDs_) {
    selectedUUIDs_ = std::move(selection);
    Q_EMIT selectedUUIDsChanged();
  }
}

}  // namespace pellary::ui
