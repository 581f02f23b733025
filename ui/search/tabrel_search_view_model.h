#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/clip/clip.h"
#include "core/clip/clip_store.h"
#include "core/foundation/mutex.h"
#include "core/foundation/uuid.h"
#include "core/search/search_model.h"
#include "core/snippets/snippet_library.h"
#include "ui/foundation/export.h"
#include "ui/search/clip_display_texts.h"
#include "ui/search/tabrel_search_presentation.h"
#include "ui/search/tabrel_search_types.h"

namespace pellary::ui {

// An entry's name in a deletion prompt: its preview text (else its
// application's name, else "Untitled entry") on one line, at most 60
// characters. A masked entry that is not revealed shows only the masking
// mark and its last four characters.
PELLARY_UI_EXPORT QString entryDisplayTitle(const Clip& clip, bool isRevealed);

// The model behind the search panel: the query and type filter, the entry
// list (search results or the recent entries, each followed by snippet
// entries), the selection with its anchor and cursor, and what the panel
// shows about them.
//
// Lives on the GUI thread; every member is called there. The search engine,
// the snippet library and the store are called on worker threads and their
// answers come back to the GUI thread, where an answer that a newer request
// superseded, or that arrives after the model is gone, is dropped. Each write
// of the query waits 50 ms (searchDebounce()) before it asks the engine, so
// typing sends one request for the last text.
class PELLARY_UI_EXPORT TabrelSearchViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(bool isPreviewVisible READ isPreviewVisible WRITE setPreviewVisible NOTIFY isPreviewVisibleChanged)
  Q_PROPERTY(double searchDurationMilliseconds READ searchDurationMilliseconds NOTIFY searchDurationMillisecondsChanged)

 public:
  static constexpr std::int64_t searchLimit = 200;
  static constexpr std::size_t visibleLimit = 200;
  static constexpr std::chrono::milliseconds debounceInterval{50};

  explicit TabrelSearchViewModel(std::vector<Clip> clips = {}, QObject* parent = nullptr);
  ~TabrelSearchViewModel() override;

  const QString& query() const { return query_; }
  // Every write, also of the same text, keeps the selection valid and starts
  // a search anew.
  void setQuery(const QString& query);
  TabrelTypeFilter selectedFilter() const { return selectedFilter_; }
  // Filters the list already held; starts no search.
  void setSelectedFilter(TabrelTypeFilter filter);
  bool isPreviewVisible() const { return isPreviewVisible_; }
  void setPreviewVisible(bool visible);
  const TabrelSearchPresentation& presentation() const { return presentation_; }
  void setPresentation(const TabrelSearchPresentation& presentation);

  // The entry list before filtering, ordering and capping. Entries are
  // shared, not copied, between the recent list, the snippets and this list:
  // a rich-text entry may hold megabytes.
  using Entry = std::shared_ptr<const Clip>;
  const std::vector<Entry>& entries() const { return clips_; }
  // A copy of the entries.
  std::vector<Clip> clips() const;
  const std::set<Uuid>& selectedUUIDs() const { return selectedUUIDs_; }
  std::optional<Uuid> selectionAnchorUUID() const { return selectionAnchorUUID_; }
  std::optional<Uuid> selectionCursorUUID() const { return selectionCursorUUID_; }
  // Of the search that produced clips(); 0 when they are no search result.
  double searchDurationMilliseconds() const { return searchDurationMilliseconds_; }
  std::int64_t focusRequestID() const { return focusRequestID_; }
  const std::set<Uuid>& revealedUUIDs() const { return revealedUUIDs_; }
  const std::optional<TabrelDeletionConfirmation>& deletionConfirmation() const { return deletionConfirmation_; }
  const std::optional<QString>& deletionErrorMessage() const { return deletionErrorMessage_; }
  // The title of the alert that shows deletionErrorMessage(): the last
  // failure's, a deletion's or a pin's.
  const QString& errorAlertTitle() const { return errorAlertTitle_; }

  // The selected entries in visible order, and the first of them.
  std::vector<Clip> selectedClips() const;
  std::optional<Clip> primarySelection() const;
  // The same entry shared: an entry may hold megabytes, and the panel asks
  // for it on every change.
  Entry primaryEntry() const;
  // Selects the entry, or with `extending` the range from the anchor to it;
  // an entry that is not visible changes nothing.
  void select(const Uuid& uuid, bool extending);
  // Moves the cursor one entry (wrapping round) or to an end, and selects
  // as select() does.
  void moveSelection(TabrelSelectionMove move, bool extending);
  // Selects and returns the visible entry at `index`; nothing, and no
  // change, outside the visible list.
  std::optional<Clip> selectDirectly(int index);
  void cycleFilter(bool reverse);
  // Clears a non-empty query and says false; with the query already empty,
  // says true: the panel closes.
  bool escapeShouldClose();
  void togglePreview();
  // Every call moves focusRequestID(), so the field is focused again even
  // when it has focus.
  void requestSearchFocus();
  // Reveals the selected entries for the life of the model; no toggle.
  void revealSelection();
  // Masks every revealed entry again (the panel hid: a reveal lasts one showing).
  void concealRevealedEntries();
  // Pins or unpins the primary selection alone and stores the change. A
  // failed store update flips the pin back and publishes the error.
  void togglePinOnSelection();
  // The bytes of an image entry for the preview, or nothing (not an image,
  // masked and not revealed, no store, a failed read); `done` runs on the
  // GUI thread, unless the model is gone by then.
  void imagePreviewData(const Uuid& uuid, std::function<void(std::optional<Bytes>)> done);

  // Stage a deletion and publish its prompt: the selected entries but
  // snippets, or every entry from the primary selection's application.
  void deleteSelection();
  void deleteSelectedSource();
  // Takes the staged entries off the panel at once; the store deletes them
  // with tombstones on a worker. Entries the store did not delete come back
  // and the error is published.
  void confirmDeletion();
  void cancelDeletion();
  void dismissDeletionError();
  // A restore found the entry's stored content damaged: the way out is the
  // deletion prompt for exactly that entry. An entry the panel no longer
  // holds changes nothing.
  void offerDeletionOfDamagedEntry(const Uuid& uuid);
  // A restore was refused for a reason the user can act on: the alert says it.
  void publishRestoreError(const QString& message);

  // From then on the engine searches and the query no longer narrows the
  // list locally.
  void connectSearchEngine(std::shared_ptr<SearchEngine> engine);
  void connectStore(std::shared_ptr<ClipStore> store);
  // Refreshes the snippets at once.
  void connectSnippetLibrary(std::shared_ptr<StaticSnippetLibrary> library);
  const std::shared_ptr<ClipStore>& store() const { return clipStore_; }

  // Reads every snippet again; `done` runs on the GUI thread when the new
  // snippets are in place (also without a library, or when the model went).
  void refreshSnippets(std::function<void()> done = {});
  // The store's recent entries; shown at once while the query is empty.
  void replaceRecentClips(std::vector<Clip> clips);
  void replaceClips(std::vector<Clip> clips, std::chrono::nanoseconds searchDuration);

  // What the panel lists: clips() of the selected filter (and, without an
  // engine, matching the query), at most visibleLimit. The engine's results
  // keep its order inside each section (pinned, then the snippets found and
  // today's, then earlier); any other list is pinned first while nothing
  // narrows it, then newest first. Pointers into entries(), valid until the
  // list changes.
  std::vector<const Clip*> visibleEntries() const;
  std::vector<Clip> visibleClips() const;

  bool isRevealed(const Uuid& uuid) const { return revealedUUIDs_.contains(uuid); }
  // An entry's title without waiting for a rich-text conversion: empty (or
  // the masking mark) until entryTitlesChanged() says it is ready.
  QString entryTitle(const Clip& clip);
  ClipDisplayTexts& displayTexts() { return displayTexts_; }

  // A search for the current query waits for its debounce or for the
  // engine: the list shown is not yet its answer. searchSettled() says when
  // it is (or when the search failed and the list stays).
  bool isSearchPending() const { return searchPending_; }

  // Decides which day is today for the sections of the engine's results.
  void setClock(std::function<Date()> now) { now_ = std::move(now); }

  // The 50 ms wait between a query write and its search; tests may fire it.
  QTimer& searchDebounce() { return searchDebounce_; }

 Q_SIGNALS:
  void queryChanged();
  void selectedFilterChanged();
  void isPreviewVisibleChanged();
  void presentationChanged();
  void clipsChanged();
  void selectedUUIDsChanged();
  void searchDurationMillisecondsChanged();
  void focusRequestIDChanged();
  void revealedUUIDsChanged();
  void deletionConfirmationChanged();
  void deletionErrorMessageChanged();
  // Titles that were still being converted may read differently now.
  void entryTitlesChanged();
  void errorAlertTitleChanged();
  void searchSettled();

 private:
  void runSearch();
  void startDebouncedSearch();
  void publishSearch(std::uint64_t generation, const SearchResponse& response, std::vector<Entry> results,
                     std::vector<Snippet> snippets);
  void showRecentAndSnippets(std::chrono::nanoseconds duration);
  void setClips(std::vector<Entry> clips, std::chrono::nanoseconds duration);
  void reconcileSelection(const std::optional<Uuid>& preferred);
  void settleSearch();
  void publishError(const QString& title, const QString& message);
  struct DeletionTarget {
    std::vector<Uuid> uuids;  // the selection, in visible order
    std::optional<std::string> sourceBundleID;
  };
  void stageDeletion(DeletionTarget target, const QString& title, const QString& message);
  void clearStagedDeletion();
  void restoreAfterFailedDeletion(std::vector<Entry> removed, const std::set<Uuid>& deleted, const QString& error);
  QString trimmedQuery() const;

  QString query_;
  TabrelTypeFilter selectedFilter_ = TabrelTypeFilter::all;
  bool isPreviewVisible_ = true;
  TabrelSearchPresentation presentation_{SearchRowHeight::comfortable, QStringLiteral("⇧⌥Space")};
  std::vector<Entry> clips_;
  std::set<Uuid> selectedUUIDs_;
  double searchDurationMilliseconds_ = 0;
  std::int64_t focusRequestID_ = 0;
  std::set<Uuid> revealedUUIDs_;
  std::optional<TabrelDeletionConfirmation> deletionConfirmation_;
  std::optional<QString> deletionErrorMessage_;
  QString errorAlertTitle_;
  std::optional<DeletionTarget> pendingDeletionTarget_;

  std::optional<Uuid> selectionAnchorUUID_;
  std::optional<Uuid> selectionCursorUUID_;
  std::shared_ptr<SearchEngine> searchEngine_;
  // Orders the workers' engine calls: a cancellation asked for when the
  // query was cleared must not end a search that started after it.
  struct EngineOrder {
    Mutex mutex;  // serialisation: held across the (quick) cancellation call
    std::uint64_t latestStartedGeneration PELLARY_GUARDED_BY(mutex) = 0;
  };
  std::shared_ptr<EngineOrder> engineOrder_ = std::make_shared<EngineOrder>();
  // Each query write supersedes the search before it; only an answer to the
  // newest one is shown.
  std::uint64_t searchGeneration_ = 0;
  QString pendingSearchQuery_;
  bool searchPending_ = false;
  // The query whose results the list holds; nothing while it holds the recent entries.
  std::optional<QString> shownSearchQuery_;
  QTimer searchDebounce_;
  bool usesExternalSearch_ = false;
  std::vector<Entry> recentClips_;
  std::vector<Entry> snippetClips_;
  std::shared_ptr<StaticSnippetLibrary> snippetLibrary_;
  std::shared_ptr<ClipStore> clipStore_;
  ClipDisplayTexts displayTexts_;
  std::function<Date()> now_ = &Date::now;
};

}  // namespace pellary::ui
