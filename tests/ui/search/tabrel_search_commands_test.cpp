/*
 * Drives a TabrelSearchViewModel directly, with no window, and checks the selection, filter,
 * query, pin, reveal and preview state it exposes. Entries get short texts, so an expected
 * selection reads as letters such as "BCD" instead of uuids. The model changes its own lists
 * within the call, while store work is finished later, so the tests check the list first and then
 * use waitFor before looking at counts, errors or image answers. A CountingStore has to be
 * connected before the action that should reach it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clip/type_identifiers.h"
#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::masked;
using search_test::withPin;
using testing::qt::waitFor;

// Answers reads with an image payload and counts every call; updates fail
// when asked to.
class CountingStore : public ClipStore {
 public:
  Clip save(const ClipPayload& payload) override { return payload.clip; }
  std::optional<ClipPayload> clip(const Uuid& uuid) override {
    // Counted before the throw, so a failed read still counts as one, which the "failed read" case
    // relies on.
    ++reads;
    if (failReads) throw std::runtime_error("The store could not be read.");
    ClipPayload payload;
    payload.clip.uuid = uuid;
    // The same three bytes are expected back as image preview data.
    payload.representations.push_back({std::string{type_identifier::png}, Bytes{1, 2, 3}, std::nullopt});
    return payload;
  }
  // Finds nothing and is not counted, so the image cases pass only when the model reads by uuid.
  std::optional<ClipPayload> clip(const std::string&) override { return std::nullopt; }
  void update(const Clip& clip) override {
    ++updates;
    // Records what the model asked for even when the update then fails.
    lastPinned = clip.isPinned;
    if (failUpdates) throw std::runtime_error("The entry could not be saved.");
  }
  void deleteClip(const Uuid&, bool) override {}
  std::vector<Uuid> deleteAll(const std::string&, bool) override { return {}; }
  std::vector<Clip> recent(std::int64_t) override { return {}; }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override { return {}; }
  std::vector<RetentionRule> retentionRules() override { return {}; }
  void replaceRetentionRules(const std::vector<RetentionRule>&) override {}

  // Atomic, so a test can poll these whichever thread the model calls the store on.
  std::atomic<int> reads = 0;
  std::atomic<int> updates = 0;
  std::atomic<bool> lastPinned = false;
  // Plain flags: a test sets them before connecting the store and leaves them alone afterwards.
  bool failReads = false;
  bool failUpdates = false;
};

// Entries A, B, C, ... newest first, so the visible order is the order given.
std::vector<Clip> entries(int count) {
  std::vector<Clip> made;
  for (int index = 0; index < count; ++index) {
    // Ages grow by 10, so entries(3) gives A at 10, B at 20 and C at 30. One letter per entry lets
    // namesOf join names without a separator; the letters last for 26 entries.
    made.push_back(clip(std::string(1, static_cast<char>('A' + index)), ClipKind::text, 10.0 * (index + 1)));
  }
  return made;
}

// Walks the clips and not the set, so the letters come in list order instead of uuid order. A uuid
// that is not among the clips adds nothing, and a matching clip must have a full text.
std::string namesOf(const std::set<Uuid>& uuids, const std::vector<Clip>& clips) {
  std::string names;
  for (const Clip& c : clips) {
    if (uuids.contains(c.uuid)) names += *c.fullText;
  }
  return names;
}

// Gives "-" both for no uuid and for one that is not among the clips, so a missing end shows up as
// a plain mismatch.
std::string nameOf(const std::optional<Uuid>& uuid, const std::vector<Clip>& clips) {
  for (const Clip& c : clips) {
    if (uuid && c.uuid == *uuid) return *c.fullText;
  }
  return "-";
}

class TabrelSearchCommandsTest : public testing::GuiApplicationTest {};

TEST_F(TabrelSearchCommandsTest, MovesSelectTheTargetOrTheRangeFromTheAnchor) {
  using Move = TabrelSelectionMove;
  struct Step {
    Move move;
    bool extending;
    const char* selected;
    const char* anchor;
    const char* cursor;
  };
  struct Case {
    const char* name;
    int count;
    int selectedIndex;
    // The steps run on one model, each starting from the selection the previous one left.
    std::vector<Step> steps;
  };
  // A range is rebuilt from the anchor at each extending move and does not simply grow. From B of
  // four, next gives BC and then BCD; the third next wraps the cursor to A, and the range between
  // anchor B and cursor A is AB, so C and D drop out.
  const Case cases[] = {
      {"previous wraps to the last", 3, 0, {{Move::previous, false, "C", "C", "C"}}},
      {"next wraps to the first", 3, 2, {{Move::next, false, "A", "A", "A"}}},
      {"first and last", 4, 1, {{Move::last, false, "D", "D", "D"}, {Move::first, false, "A", "A", "A"}}},
      {"extending down, then a wrap",
       4,
       1,
       {{Move::next, true, "BC", "B", "C"}, {Move::next, true, "BCD", "B", "D"}, {Move::next, true, "AB", "B", "A"}}},
      {"extending to the last", 4, 1, {{Move::last, true, "BCD", "B", "D"}}},
      {"extending up from the anchor", 4, 2, {{Move::previous, true, "BC", "C", "B"}}},
      {"one entry", 1, 0, {{Move::next, false, "A", "A", "A"}, {Move::previous, true, "A", "A", "A"}}},
  };
  for (const Case& c : cases) {
    const std::vector<Clip> clips = entries(c.count);
    TabrelSearchViewModel model(clips);
    // A plain select puts anchor and cursor on the same entry, which is where the first step
    // starts.
    model.select(clips[static_cast<std::size_t>(c.selectedIndex)].uuid, false);
    for (const Step& step : c.steps) {
      model.moveSelection(step.move, step.extending);
      EXPECT_EQ(namesOf(model.selectedUUIDs(), clips), step.selected) << c.name;
      EXPECT_EQ(nameOf(model.selectionAnchorUUID(), clips), step.anchor) << c.name;
      EXPECT_EQ(nameOf(model.selectionCursorUUID(), clips), step.cursor) << c.name;
    }
  }
}

TEST_F(TabrelSearchCommandsTest, AMoveOnAnEmptyListEmptiesTheSelectionAndKeepsItsEnds) {
  const std::vector<Clip> clips = entries(2);
  TabrelSearchViewModel model(clips);
  // Both entries are text, so this filter leaves nothing visible.
  model.setSelectedFilter(TabrelTypeFilter::images);
  // Read after the filter change, which may itself move the ends; only the effect of the move is
  // under test.
  const std::optional<Uuid> anchor = model.selectionAnchorUUID();
  const std::optional<Uuid> cursor = model.selectionCursorUUID();
  model.moveSelection(TabrelSelectionMove::next, true);
  EXPECT_TRUE(model.selectedUUIDs().empty());
  EXPECT_EQ(model.selectionAnchorUUID(), anchor);
  EXPECT_EQ(model.selectionCursorUUID(), cursor);
}

TEST_F(TabrelSearchCommandsTest, ClicksSelectAndExtendFromTheAnchor) {
  const std::vector<Clip> clips = entries(4);
  TabrelSearchViewModel model(clips);
  model.select(clips[2].uuid, false);
  // Extends upwards: the anchor stays on C, the cursor goes to A, and B is included without being
  // clicked.
  model.select(clips[0].uuid, true);
  EXPECT_EQ(namesOf(model.selectedUUIDs(), clips), "ABC");
  EXPECT_EQ(nameOf(model.selectionAnchorUUID(), clips), "C");
  EXPECT_EQ(nameOf(model.selectionCursorUUID(), clips), "A");

  // An entry that is not visible changes nothing.
  model.select(clip("elsewhere").uuid, false);
  EXPECT_EQ(namesOf(model.selectedUUIDs(), clips), "ABC");
}

TEST_F(TabrelSearchCommandsTest, AFilteredOutAnchorMovesToTheCursor) {
  std::vector<Clip> clips = entries(4);
  clips[0].kind = ClipKind::url;  // A is filtered out by "text"
  TabrelSearchViewModel model(clips);
  model.select(clips[0].uuid, false);
  model.select(clips[1].uuid, true);  // anchor A, cursor B
  model.setSelectedFilter(TabrelTypeFilter::text);
  EXPECT_EQ(nameOf(model.selectionAnchorUUID(), clips), "B");
  // The range now starts at B, the old cursor, because A is no longer visible to start from.
  model.select(clips[3].uuid, true);
  EXPECT_EQ(namesOf(model.selectedUUIDs(), clips), "BCD");
}

TEST_F(TabrelSearchCommandsTest, DirectChoiceSelectsOnlyInsideTheVisibleList) {
  const std::vector<Clip> clips = entries(8);
  TabrelSearchViewModel model(clips);
  model.select(clips[1].uuid, false);
  struct Case {
    int index;
    std::optional<std::string> chosen;
    const char* selected;
  };
  // The model is shared, so the two misses come first and must leave B selected. With eight
  // entries, 8 is the first index past the end and 7 the last that selects.
  const Case cases[] = {{8, std::nullopt, "B"}, {-1, std::nullopt, "B"}, {0, "A", "A"}, {7, "H", "H"}};
  for (const Case& c : cases) {
    const std::optional<Clip> chosen = model.selectDirectly(c.index);
    // Compares optional texts, so that choosing nothing matches nullopt without reading a missing
    // clip.
    EXPECT_EQ(chosen ? chosen->fullText : std::nullopt, c.chosen) << c.index;
    EXPECT_EQ(namesOf(model.selectedUUIDs(), clips), c.selected) << c.index;
  }
}

TEST_F(TabrelSearchCommandsTest, FiltersCycleInBarOrder) {
  using F = TabrelTypeFilter;
  struct Case {
    F from;
    bool reverse;
    F to;
  };
  // The bar starts with all, followed by text, and ends with files and code. Stepping past either
  // end wraps: code forwards gives all, and all backwards gives code.
  const Case cases[] = {{F::all, false, F::text},  {F::all, true, F::code},      {F::code, false, F::all},
                        {F::code, true, F::files}, {F::links, false, F::images}, {F::text, true, F::all}};
  for (const Case& c : cases) {
    TabrelSearchViewModel model(entries(2));
    model.setSelectedFilter(c.from);
    model.cycleFilter(c.reverse);
    EXPECT_EQ(model.selectedFilter(), c.to) << static_cast<int>(c.from) << c.reverse;
  }
}

TEST_F(TabrelSearchCommandsTest, EscapeClearsAQueryBeforeItCloses) {
  struct Case {
    QString query;
    bool closes;
  };
  // Spaces alone still count as a query, so the first Escape clears them and does not close.
  const Case cases[] = {{"", true}, {"a", false}, {"   ", false}};
  for (const Case& c : cases) {
    TabrelSearchViewModel model(entries(2));
    model.setSelectedFilter(TabrelTypeFilter::links);
    model.setQuery(c.query);
    // This call acts as well as answers: with "a" it empties the query and returns false, so the
    // second call below returns true. The type filter survives both.
    EXPECT_EQ(model.escapeShouldClose(), c.closes) << c.query.toStdString();
    EXPECT_EQ(model.query(), QString()) << c.query.toStdString();
    EXPECT_EQ(model.selectedFilter(), TabrelTypeFilter::links);
    EXPECT_TRUE(model.escapeShouldClose());
  }
}

TEST_F(TabrelSearchCommandsTest, PreviewFocusAndReveal) {
  const std::vector<Clip> clips{masked(clip("secret", ClipKind::text, 10)), clip("plain", ClipKind::text, 20)};
  TabrelSearchViewModel model(clips);
  model.togglePreview();
  EXPECT_FALSE(model.isPreviewVisible());
  model.togglePreview();
  EXPECT_TRUE(model.isPreviewVisible());

  // Taken as a baseline, since only the change matters: two requests in a row must raise it by two
  // and not merge into one.
  const std::int64_t focus = model.focusRequestID();
  model.requestSearchFocus();
  model.requestSearchFocus();
  EXPECT_EQ(model.focusRequestID(), focus + 2);

  // Nothing was clicked before, so the range starts at the first entry, which the model selects by
  // itself.
  model.select(clips[1].uuid, true);
  model.revealSelection();
  model.revealSelection();  // no toggle
  EXPECT_EQ(model.revealedUUIDs(), (std::set<Uuid>{clips[0].uuid, clips[1].uuid}));
  model.select(clips[1].uuid, false);
  // Revealing a different selection adds to the revealed set, so the masked entry stays revealed
  // after it is deselected.
  model.revealSelection();
  EXPECT_TRUE(model.isRevealed(clips[0].uuid));
}

TEST_F(TabrelSearchCommandsTest, APinTogglesTheFirstSelectedEntryAndStoresIt) {
  const std::vector<Clip> clips{withPin(clip("pinned", ClipKind::text, 100)), clip("A", ClipKind::text, 10),
                                clip("B", ClipKind::text, 20)};
  TabrelSearchViewModel model(clips);
  auto store = std::make_shared<CountingStore>();
  model.connectStore(store);
  model.select(clips[1].uuid, false);
  model.select(clips[2].uuid, true);
  // Taken before the toggle as a lower bound for the new modification time.
  const Date before = Date::now();
  model.togglePinOnSelection();

  const std::vector<Clip> visible = model.visibleClips();
  ASSERT_EQ(visible.size(), 3U);
  EXPECT_EQ(visible[0].fullText, "A");  // among the pinned, newest first
  EXPECT_TRUE(visible[0].isPinned);
  EXPECT_GE(visible[0].modifiedAt, before);
  EXPECT_FALSE(visible[2].isPinned);  // B stays as it was
  // The selection follows the uuid, although A has moved from second to first place.
  EXPECT_TRUE(model.selectedUUIDs().contains(clips[1].uuid));
  ASSERT_TRUE(waitFor([&] { return store->updates == 1; }));
  EXPECT_TRUE(store->lastPinned);
  EXPECT_FALSE(model.deletionErrorMessage());
}

TEST_F(TabrelSearchCommandsTest, AFailedPinIsTurnedBackAndReported) {
  const std::vector<Clip> clips{clip("A", ClipKind::text, 10)};
  TabrelSearchViewModel model(clips);
  auto store = std::make_shared<CountingStore>();
  store->failUpdates = true;
  model.connectStore(store);
  model.togglePinOnSelection();
  // The pin shows at once, before the store has had its say.
  EXPECT_TRUE(model.visibleClips()[0].isPinned);
  ASSERT_TRUE(waitFor([&] { return model.deletionErrorMessage().has_value(); }));
  // The whole clip is compared with the original, not just its pin flag.
  EXPECT_EQ(model.visibleClips()[0], clips[0]);
  EXPECT_EQ(*model.deletionErrorMessage(), "The entry could not be saved.");
  // Pins report through the same message as deletions; the title tells which of them failed.
  EXPECT_EQ(model.errorAlertTitle(), QString::fromUtf8("Couldn\u2019t change the pin"));
}

TEST_F(TabrelSearchCommandsTest, PinningASnippetOrWithoutStore) {
  Clip snippet = clip("body", ClipKind::snippet, 10);
  TabrelSearchViewModel model({snippet, clip("A", ClipKind::text, 20)});
  auto store = std::make_shared<CountingStore>();
  model.connectStore(store);
  // Snippets follow the copies in the list: the snippet is chosen by hand.
  model.select(snippet.uuid, false);
  model.togglePinOnSelection();
  for (const Clip& shown : model.visibleClips()) EXPECT_FALSE(shown.isPinned) << shown.fullText.value_or("");

  TabrelSearchViewModel storeless({clip("A")});
  storeless.togglePinOnSelection();
  // Without a store the pin still changes in the list, and no error is needed for that.
  EXPECT_TRUE(storeless.visibleClips()[0].isPinned);
  // The condition never holds, so this just lets 50 ms pass; a late update would otherwise be
  // missed by the count below.
  waitFor([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(store->updates, 0);
}

TEST_F(TabrelSearchCommandsTest, ImagePreviews) {
  const Clip image = clip(std::nullopt, ClipKind::image, 10);
  const Clip secret = masked(clip(std::nullopt, ClipKind::image, 20));
  const Clip file = clip("/tmp/a", ClipKind::file, 30);
  struct Case {
    const char* name;
    Uuid uuid;
    bool connected;
    bool failReads;
    bool revealFirst;
    std::optional<Bytes> data;
    // Tells a refusal from a failure, which both answer with no data: masked, unsuitable or
    // unlisted entries never reach the store, while a failed read counts one.
    int reads;
  };
  const Case cases[] = {
      {"image", image.uuid, true, false, false, Bytes{1, 2, 3}, 1},
      {"masked image", secret.uuid, true, false, false, std::nullopt, 0},
      {"masked image, revealed", secret.uuid, true, false, true, Bytes{1, 2, 3}, 1},
      {"file", file.uuid, true, false, false, std::nullopt, 0},
      {"not listed", Uuid::random(), true, false, false, std::nullopt, 0},
      {"no store", image.uuid, false, false, false, std::nullopt, 0},
      {"failed read", image.uuid, true, true, false, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    // A new model and store for each case, so counts start at zero and a reveal does not carry
    // over.
    TabrelSearchViewModel model({image, secret, file});
    auto store = std::make_shared<CountingStore>();
    store->failReads = c.failReads;
    if (c.connected) model.connectStore(store);
    if (c.revealFirst) {
      model.select(secret.uuid, false);
      model.revealSelection();
    }
    // The outer optional says whether the callback ran, the inner one is its answer. A single
    // optional could not tell "no image" from "no answer yet".
    std::optional<std::optional<Bytes>> answer;
    // The callback writes to a local by reference, so the wait has to follow within the same pass
    // of the loop.
    model.imagePreviewData(c.uuid, [&](std::optional<Bytes> data) { answer = std::move(data); });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); })) << c.name;
    EXPECT_EQ(*answer, c.data) << c.name;
    EXPECT_EQ(store->reads, c.reads) << c.name;
  }
}

}  // namespace
}  // namespace pellary::ui
