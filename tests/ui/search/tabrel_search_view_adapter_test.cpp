/*
 * Drives the search view adapter over a real view model and checks both ways out of it: the
 * signals its owner hears and the requests it makes to an injected byte loader. The fixture gives
 * each adapter a fixed clock, records its signals, and keeps every load's completion callback
 * unanswered, so a test decides when image bytes arrive and in which order. Tests act through the
 * adapter or straight on the model, then read the adapter's state or the fixture's records. The
 * adapter works on a raw model pointer, so each test declares its model first and lets the adapter
 * be destroyed before it.
 */
#include "ui/search/tabrel_search_view_adapter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/tabrel_preview_image_provider.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::masked;
using search_test::referenceNow;
using testing::qt::waitFor;

// Returns an encoded PNG, not raw pixels, because the loader's answer has to be decoded before it
// can show. The fill matters only in that QImage leaves new pixels uninitialised.
Bytes pngBytes(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor("#3366CC"));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(data.begin(), data.end());
}

// The adapter takes and gives entry identities as text while the model uses Uuid values; tests
// cross between them here.
QString uuidText(const Clip& c) {
  return QString::fromStdString(c.uuid.text());
}

// Records what the view asks of its owner and of the image loader.
class TabrelSearchViewAdapterTest : public testing::GuiApplicationTest {
 protected:
  struct Chosen {
    Uuid uuid;
    ClipboardWriteMode mode;
    bool keepOpen;
  };

  // The callbacks capture the fixture, so an adapter must not outlive its test. Two adapters made
  // in one test write to the same records.
  std::unique_ptr<TabrelSearchViewAdapter> makeAdapter(TabrelSearchViewModel& model) {
    auto adapter = std::make_unique<TabrelSearchViewAdapter>(
        &model, [] { return referenceNow; },
        [this](const Uuid& uuid, std::function<void(std::optional<Bytes>)> done) {
          // The two vectors grow together: pending[i] answers the request in loads[i], and
          // pending.back() answers the newest one.
          loads.push_back(uuid);
          pending.push_back(std::move(done));
        });
    // Without a context object the lambda runs directly inside the emit, so the records are up to
    // date as soon as the adapter call returns and no waiting is needed.
    QObject::connect(adapter.get(), &TabrelSearchViewAdapter::choose,
                     [this](const Clip& c, ClipboardWriteMode mode, bool keepOpen) {
                       chosen.push_back({c.uuid, mode, keepOpen});
                     });
    QObject::connect(adapter.get(), &TabrelSearchViewAdapter::close, [this] { ++closes; });
    QObject::connect(adapter.get(), &TabrelSearchViewAdapter::openCommandPalette, [this] { ++palettes; });
    return adapter;
  }

  std::vector<Chosen> chosen;
  int closes = 0;
  int palettes = 0;
  std::vector<Uuid> loads;
  // Callbacks stay here after they are called or overtaken, which lets a test answer a load late.
  std::vector<std::function<void(std::optional<Bytes>)>> pending;
};

TEST_F(TabrelSearchViewAdapterTest, ReturnChoosesTheFirstSelectedEntryAndNothingWithoutOne) {
  TabrelSearchViewModel empty;
  auto none = makeAdapter(empty);
  // An empty model has no selection, so submitting must emit nothing rather than an empty choice.
  none->submit();
  EXPECT_TRUE(chosen.empty());

  const Clip a = clip("a", ClipKind::text, 60);
  const Clip b = clip("b", ClipKind::text, 120);
  TabrelSearchViewModel model({a, b});
  auto adapter = makeAdapter(model);
  // The older b is selected first and the newer a is then added to it. Return takes a, so "first"
  // does not mean the entry selected earliest.
  model.select(b.uuid, false);
  model.select(a.uuid, true);
  adapter->submit();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].uuid, a.uuid);
  EXPECT_EQ(chosen[0].mode, ClipboardWriteMode::complete);
  EXPECT_FALSE(chosen[0].keepOpen);
}

TEST_F(TabrelSearchViewAdapterTest, RowActionsRestoreThatRowAndIgnoreUnknownEntries) {
  const Clip a = clip("a", ClipKind::text, 60);
  const Clip b = clip("b", ClipKind::text, 120);
  TabrelSearchViewModel model({a, b});
  auto adapter = makeAdapter(model);
  // The flag asks for plain text, and no row needs to be selected beforehand.
  adapter->restore(uuidText(b), true);
  adapter->restore(uuidText(a), false);
  // Two kinds of unknown entry: text that does not parse as a UUID, and a valid UUID that no entry
  // has. Neither may add to the two choices above.
  adapter->restore("not a uuid", false);
  adapter->restore(QString::fromStdString(Uuid::random().text()), false);
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].uuid, b.uuid);
  EXPECT_EQ(chosen[0].mode, ClipboardWriteMode::plainText);
  EXPECT_EQ(chosen[1].uuid, a.uuid);
  EXPECT_EQ(chosen[1].mode, ClipboardWriteMode::complete);
}

TEST_F(TabrelSearchViewAdapterTest, EscapeClearsTheQueryThenCloses) {
  TabrelSearchViewModel model({clip("invoice")});
  auto adapter = makeAdapter(model);
  adapter->setQuery("inv");
  // Both presses count as handled, but the first only empties the query. Closing takes a second
  // press on an already empty query.
  EXPECT_TRUE(adapter->pressKey(Qt::Key_Escape, Qt::NoModifier, 0));
  EXPECT_EQ(adapter->query(), "");
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(adapter->pressKey(Qt::Key_Escape, Qt::NoModifier, 0));
  EXPECT_EQ(closes, 1);
}

// The view's keys are the panel's map: what has no panel operation, and
// every key while a prompt is up, passes on to the field or the prompt.
TEST_F(TabrelSearchViewAdapterTest, KeysThatReachTheViewGoThroughThePanelsMap) {
  const Clip a = clip("a", ClipKind::text, 60);
  const Clip b = clip("b", ClipKind::text, 120);
  TabrelSearchViewModel model({a, b});
  auto adapter = makeAdapter(model);
  model.select(a.uuid, false);
  // Falls back to a default Uuid when nothing is selected, so a lost selection fails the
  // comparison instead of dereferencing an empty optional.
  const auto selected = [&] { return model.primarySelection() ? model.primarySelection()->uuid : Uuid{}; };
  // `handled` is what pressKey must return; `check` runs straight after that key, before the next
  // row.
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool handled;
    std::function<bool()> check;
  };
  // The rows are one continuous session, so their order matters. Left undoes Right so that both
  // entries are listed again for Ctrl+2, the choices grow from none to one to two, and the last
  // two rows need the prompt that Delete opened.
  const std::vector<Case> cases{
      {"Down moves", Qt::Key_Down, Qt::NoModifier, true, [&] { return selected() == b.uuid; }},
      {"Up moves back", Qt::Key_Up, Qt::NoModifier, true, [&] { return selected() == a.uuid; }},
      {"Right cycles the filter", Qt::Key_Right, Qt::NoModifier, true,
       [&] { return model.selectedFilter() != TabrelTypeFilter::all; }},
      {"Left cycles it back", Qt::Key_Left, Qt::NoModifier, true,
       [&] { return model.selectedFilter() == TabrelTypeFilter::all; }},
      {"Space types", Qt::Key_Space, Qt::NoModifier, false, [&] { return chosen.empty(); }},
      {"Ctrl+A selects the field's text", Qt::Key_A, Qt::ControlModifier, false, [&] { return chosen.empty(); }},
      {"Ctrl+K is the owner's", Qt::Key_K, Qt::ControlModifier, false, [&] { return palettes == 0; }},
      {"Shift+Return chooses and keeps open", Qt::Key_Return, Qt::ShiftModifier, true,
       [&] { return chosen.size() == 1 && chosen[0].uuid == a.uuid && chosen[0].keepOpen; }},
      {"Ctrl+2 chooses the second", Qt::Key_2, Qt::ControlModifier, true,
       [&] { return chosen.size() == 2 && chosen[1].uuid == b.uuid && !chosen[1].keepOpen; }},
      {"Delete asks first", Qt::Key_Delete, Qt::NoModifier, true, [&] { return adapter->hasDeletionConfirmation(); }},
      {"the prompt's Return", Qt::Key_Return, Qt::NoModifier, false, [&] { return chosen.size() == 2; }},
      {"the prompt's Escape", Qt::Key_Escape, Qt::NoModifier, false,
       [&] { return closes == 0 && adapter->hasDeletionConfirmation(); }},
  };
  for (const Case& c : cases) {
    // Expectations rather than assertions let the remaining rows run after a failure, though a
    // failed row can then upset those that build on it.
    EXPECT_EQ(adapter->pressKey(c.key, c.modifiers.toInt(), 0), c.handled) << c.name;
    EXPECT_TRUE(c.check()) << c.name;
  }
}

TEST_F(TabrelSearchViewAdapterTest, EmptyStateAndClearSearchAndFilters) {
  TabrelSearchViewModel model({clip("only text")});
  auto adapter = makeAdapter(model);
  // The only entry is text, so this filter empties the list without any query.
  adapter->setSelectedFilter("images");
  EXPECT_EQ(adapter->entries()->count(), 0);
  EXPECT_EQ(adapter->emptyTitle(), "Nothing of this type yet");
  EXPECT_TRUE(adapter->emptyShowsClearButton());
  // An unknown name leaves the current filter in place; it does not fall back to "all".
  adapter->setSelectedFilter("no such filter");
  EXPECT_EQ(adapter->selectedFilter(), "images");

  // With a query and a filter both hiding everything, the title speaks of the query. No engine is
  // connected, so the list narrows at once.
  adapter->setQuery("zzz");
  EXPECT_EQ(adapter->emptyTitle(), "No matching entries");
  adapter->clearSearchAndFilters();
  EXPECT_EQ(adapter->query(), "");
  EXPECT_EQ(adapter->selectedFilter(), "all");
  EXPECT_EQ(adapter->entries()->count(), 1);
  EXPECT_FALSE(adapter->emptyShowsClearButton());
}

TEST_F(TabrelSearchViewAdapterTest, TheTransformButtonWorksOnlyWithAPalette) {
  TabrelSearchViewModel model;
  auto adapter = makeAdapter(model);
  // A request made without a palette is dropped, not kept for later: after the palette appears,
  // one more request gives a count of one, not two.
  adapter->requestCommandPalette();
  EXPECT_EQ(palettes, 0);
  adapter->setHasCommandPalette(true);
  adapter->requestCommandPalette();
  EXPECT_EQ(palettes, 1);
}

TEST_F(TabrelSearchViewAdapterTest, AMaskedImageLoadsOnlyOnceRevealed) {
  const Clip image = masked(clip(std::nullopt, ClipKind::image));
  TabrelSearchViewModel model({image});
  auto adapter = makeAdapter(model);
  model.select(image.uuid, false);
  EXPECT_EQ(adapter->previewText(), "Press Ctrl+R to reveal this entry.");
  // The identity joins the UUID with the revealed state. Revealing therefore changes it, and the
  // same entry counts as something new to load.
  EXPECT_EQ(adapter->previewLoadIdentity(), uuidText(image) + "-false");
  EXPECT_TRUE(loads.empty());

  adapter->revealEntry(uuidText(image));
  EXPECT_EQ(adapter->previewLoadIdentity(), uuidText(image) + "-true");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(adapter->previewBody(), "loading");
  EXPECT_EQ(adapter->previewText(), "Loading image…");

  pending.back()(pngBytes(40, 20));
  // Polled, since the picture need not be ready when the callback returns.
  ASSERT_TRUE(waitFor([&] { return adapter->previewBody() == "image"; }));
  // The URL's path starts with a slash that is not part of the provider's key.
  const QString key = adapter->previewImageSource().path().mid(1);
  const std::optional<QImage> shown = TabrelPreviewImages::find(key);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->size(), QSize(40, 20));
}

TEST_F(TabrelSearchViewAdapterTest, MissingOrBrokenBytesEndUnavailableAndStaleLoadsAreDropped) {
  const Clip first = clip(std::nullopt, ClipKind::image, 60);
  const Clip second = clip(std::nullopt, ClipKind::image, 120);
  TabrelSearchViewModel model({first, second});
  auto adapter = makeAdapter(model);
  model.select(first.uuid, false);
  ASSERT_EQ(loads.size(), 1u);
  // No bytes at all settles the preview within the callback, so this is checked without waiting.
  pending.back()(std::nullopt);
  EXPECT_EQ(adapter->previewBody(), "unavailable");
  EXPECT_EQ(adapter->previewText(), "Preview is not available for this entry.");

  model.select(second.uuid, false);
  ASSERT_EQ(loads.size(), 2u);
  // Copied now, because pending.back() will mean another load after the next selection. Its bytes
  // will be a valid picture, so accepting them would be a visible mistake.
  auto stale = pending.back();
  // Going back to the first entry asks for its bytes again; the earlier failure is not remembered.
  model.select(first.uuid, false);
  ASSERT_EQ(loads.size(), 3u);
  // The second entry's bytes arrive after the selection moved on: dropped.
  stale(pngBytes(8, 8));
  // These bytes begin like a PNG but hold no picture, so it is the decoding that fails here, not
  // the loading.
  pending.back()(Bytes{0x89, 'P', 'N', 'G', 0, 1, 2});
  ASSERT_TRUE(waitFor([&] { return adapter->previewBody() == "unavailable"; }));
  EXPECT_TRUE(adapter->previewImageSource().isEmpty());
}

TEST_F(TabrelSearchViewAdapterTest, AHiddenPreviewLoadsNothing) {
  const Clip image = clip(std::nullopt, ClipKind::image);
  TabrelSearchViewModel model({image});
  // Hidden before the adapter exists, so its starting state must respect this too.
  model.setPreviewVisible(false);
  auto adapter = makeAdapter(model);
  model.select(image.uuid, false);
  EXPECT_TRUE(loads.empty());
  // Showing the preview loads the entry already selected, with no new selection needed.
  model.setPreviewVisible(true);
  EXPECT_EQ(loads.size(), 1u);
}

// Word wrapping a long unbroken line takes seconds: the view must never hold
// a long text while still wrapping at words.
TEST_F(TabrelSearchViewAdapterTest, ALongPreviewWrapsAnywhereBeforeItsTextArrivesAndAfterItLeaves) {
  const Clip shortText = clip("a few short words", ClipKind::text, 60);
  const Clip longLine = clip(std::string(3 * TabrelSearchViewAdapter::wordWrapLength, 'x'), ClipKind::text, 30);
  TabrelSearchViewModel model({shortText, longLine});
  auto adapter = makeAdapter(model);
  bool wordWrappedALongText = false;
  // Listens to both signals to catch the moments between them: wrapping must change before a long
  // text arrives, but only after it has left.
  auto check = [&] {
    if (adapter->previewText().size() > TabrelSearchViewAdapter::wordWrapLength && !adapter->previewWrapsAnywhere())
      wordWrappedALongText = true;
  };
  QObject::connect(adapter.get(), &TabrelSearchViewAdapter::previewChanged, check);
  QObject::connect(adapter.get(), &TabrelSearchViewAdapter::previewWrapChanged, check);
  // Eight characters tell the two texts apart: "a few sh" against a run of x.
  auto shows = [&](const Clip& c) {
    return waitFor([&] { return adapter->previewText().startsWith(QString::fromStdString(*c.fullText).left(8)); });
  };

  model.select(shortText.uuid, false);
  ASSERT_TRUE(shows(shortText));
  EXPECT_FALSE(adapter->previewWrapsAnywhere());
  model.select(longLine.uuid, false);
  ASSERT_TRUE(shows(longLine));
  EXPECT_TRUE(adapter->previewWrapsAnywhere());
  model.select(shortText.uuid, false);
  ASSERT_TRUE(shows(shortText));
  EXPECT_FALSE(adapter->previewWrapsAnywhere());
  EXPECT_FALSE(wordWrappedALongText);
}

TEST_F(TabrelSearchViewAdapterTest, ANewListWithoutTheSelectedEntryShowsTheNewSelectionWithNothingBetween) {
  const Clip kept = clip("kept entry", ClipKind::text, 60);
  const Clip dropped = clip("dropped entry", ClipKind::text, 30);
  const Clip other = clip("other entry", ClipKind::text, 90);
  TabrelSearchViewModel model({dropped, kept, other});
  auto adapter = makeAdapter(model);
  model.select(dropped.uuid, false);
  ASSERT_EQ(adapter->previewText(), "dropped entry");
  std::vector<std::string> shown;
  // Records what the view would read at each signal, so a passing placeholder would appear as an
  // extra element.
  QObject::connect(adapter.get(), &TabrelSearchViewAdapter::previewChanged,
                   [&] { shown.push_back((adapter->previewBody() + ": " + adapter->previewText()).toStdString()); });

  // The same selected entry in a new list: nothing to lay out again.
  model.replaceRecentClips({dropped, other});
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(adapter->primarySelectionUUID(), uuidText(dropped));

  // The selected entry is gone and kept, the newer of the two left, takes over. A single signal
  // must carry the whole change.
  model.replaceRecentClips({kept, other});
  EXPECT_EQ(shown, (std::vector<std::string>{"text: kept entry"}));
  EXPECT_EQ(adapter->primarySelectionUUID(), uuidText(kept));

  shown.clear();
  model.replaceRecentClips({});
  EXPECT_EQ(shown, (std::vector<std::string>{"placeholder: Select an entry to preview it."}));
  EXPECT_EQ(adapter->primarySelectionUUID(), "");
}

TEST_F(TabrelSearchViewAdapterTest, DeletingARowAsksFirstAndSparesSnippets) {
  const Clip a = clip("a", ClipKind::text, 60);
  const Clip b = clip("b", ClipKind::text, 120);
  const Clip snippet = clip("Regards", ClipKind::snippet, 180);
  TabrelSearchViewModel model({a, b, snippet});
  auto adapter = makeAdapter(model);
  int alerts = 0;
  QObject::connect(adapter.get(), &TabrelSearchViewAdapter::alertsChanged, [&] { ++alerts; });

  adapter->deleteEntry(uuidText(snippet));
  EXPECT_FALSE(adapter->hasDeletionConfirmation());

  model.select(a.uuid, false);
  // Deleting row b moves the selection from a to b, so the prompt concerns the row acted on and
  // not what was selected before.
  adapter->deleteEntry(uuidText(b));
  ASSERT_TRUE(adapter->hasDeletionConfirmation());
  EXPECT_GT(alerts, 0);
  EXPECT_EQ(model.selectedUUIDs(), std::set<Uuid>{b.uuid});
  EXPECT_FALSE(adapter->deletionTitle().isEmpty());
  adapter->cancelDeletion();
  EXPECT_FALSE(adapter->hasDeletionConfirmation());
  EXPECT_EQ(adapter->entries()->count(), 3);

  adapter->confirmDeletion();  // nothing staged: nothing happens
  EXPECT_EQ(adapter->entries()->count(), 3);
  EXPECT_FALSE(adapter->hasDeletionError());
  // The message has its text even when there is no error; hasDeletionError alone tells whether one
  // occurred.
  EXPECT_EQ(adapter->errorAlertMessage(), "The entry remains in your tabrel. Try again.");
}

}  // namespace
}  // namespace pellary::ui
