/*
 * Follows a deletion from the prompt to the store and back. A delete request only stages a
 * confirmation; confirming takes the entries off the list at once and passes them to the store,
 * and a failure puts back what was not deleted. The tests therefore check the list right after
 * confirmDeletion, then wait for an attempt count or an error message before checking the outcome.
 * What DeletingStore records is guarded by its mutex, and display titles are tested here because
 * the prompts quote them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/gui_application_test.h"
#include "tests/ui/search/support/clips.h"
#include "ui/search/tabrel_entry_texts.h"
#include "ui/search/tabrel_search_view_model.h"

namespace pellary::ui {
namespace {

using search_test::clip;
using search_test::masked;
using search_test::withSource;
using testing::qt::waitFor;

// Records deletions; the deletion numbered `failAt` (from 1) fails, as does
// deleteAll when asked to.
class DeletingStore : public ClipStore {
 public:
  Clip save(const ClipPayload& payload) override { return payload.clip; }
  std::optional<ClipPayload> clip(const Uuid&) override { return std::nullopt; }
  std::optional<ClipPayload> clip(const std::string&) override { return std::nullopt; }
  void update(const Clip&) override {}
  void deleteClip(const Uuid& uuid, bool createTombstone) override {
    std::lock_guard lock(mutex);
    ++attempts;
    // The attempt is already counted, so a failing call is included: with failAt 2, attempts ends
    // at 2 and one uuid is recorded. The default 0 never matches, as the count is at least 1 here.
    if (attempts == failAt) throw std::runtime_error("The entry could not be deleted.");
    deleted.push_back(uuid);
    // A running "and": one call without a tombstone turns it false for good. It starts true, so it
    // proves something only together with the recorded deletions.
    tombstones = tombstones && createTombstone;
  }
  std::vector<Uuid> deleteAll(const std::string& bundleID, bool createTombstones) override {
    std::lock_guard lock(mutex);
    // Shares the counter with deleteClip, so a whole source counts as one attempt.
    ++attempts;
    if (failDeleteAll) throw std::runtime_error("The entries could not be deleted.");
    deletedSources.push_back(bundleID);
    tombstones = tombstones && createTombstones;
    return {};
  }
  std::vector<Clip> recent(std::int64_t) override { return {}; }
  Subscription observeRecent(std::int64_t, ClipListHandler, StreamCompletionHandler) override { return {}; }
  std::vector<RetentionRule> retentionRules() override { return {}; }
  void replaceRetentionRules(const std::vector<RetentionRule>&) override {}

  // Public so that a test can hold it while comparing the vectors.
  std::mutex mutex;
  int attempts = 0;
  int failAt = 0;
  bool failDeleteAll = false;
  bool tombstones = true;
  std::vector<Uuid> deleted;
  std::vector<std::string> deletedSources;

  // Takes the lock itself, so it must not be called by a test that already holds the mutex, which
  // is not recursive.
  int attemptCount() {
    std::lock_guard lock(mutex);
    return attempts;
  }
};

std::vector<std::string> textsOf(const std::vector<Clip>& clips) {
  std::vector<std::string> texts;
  // A clip without text gives an empty string, which keeps the result as long as the list.
  for (const Clip& c : clips) texts.push_back(c.fullText.value_or(""));
  return texts;
}

Clip entry(std::string text, double age, std::optional<std::string> preview = std::nullopt) {
  Clip c = clip(std::move(text), ClipKind::text, age);
  // Assigned even when absent, so an entry made without a preview has none, whatever clip() fills
  // in.
  c.previewText = std::move(preview);
  return c;
}

class TabrelSearchDeletionTest : public testing::GuiApplicationTest {};

TEST_F(TabrelSearchDeletionTest, EntryDisplayTitles) {
  const std::string sixty(60, 'x');
  // 57 + 4 = 61 characters, one over the limit. The title keeps the first 57 and adds an ellipsis,
  // while 60 characters stay whole.
  const std::string sixtyOne = std::string(57, 'a') + "bcde";
  // Has the full text "a" and is still titled "Untitled entry": the full text does not stand in
  // for a missing preview.
  Clip noNames = entry("a", 10);
  Clip onlySource = withSource(entry("a", 10), "Notes");
  // Trimming leaves nothing here, which counts as having no title, not as an empty one.
  Clip blank = entry("a", 10, " \n \n ");
  Clip secret = masked(entry("a", 10, "4242424242425678"));
  // The e and its combining accent are two code points but one visible character, so this is 61
  // characters made of 62 code points.
  Clip clusters = entry("a", 10, std::string(60, 'y') + "e\u0301");
  struct Case {
    const char* name;
    Clip clip;
    bool revealed;
    QString title;
  };
  const Case cases[] = {
      {"two lines", entry("a", 10, "first\nsecond"), false, "first second"},
      {"trimmed, tabs inside stay", entry("a", 10, "  one\ttwo \n"), false, "one\ttwo"},
      {"60 characters", entry("a", 10, sixty), false, QString::fromStdString(sixty)},
      {"61 characters", entry("a", 10, sixtyOne), false, QString(57, 'a') + QChar(0x2026)},
      {"61 with a cluster", clusters, false, QString(57, 'y') + QChar(0x2026)},
      {"no preview, source name", onlySource, false, "Notes"},
      {"no names", noNames, false, "Untitled entry"},
      {"only line ends", blank, false, "Untitled entry"},
      {"masked", secret, false, QString::fromUtf16(maskingMark) + "5678"},
      {"masked, revealed", secret, true, "4242424242425678"},
  };
  for (const Case& c : cases) EXPECT_EQ(entryDisplayTitle(c.clip, c.revealed), c.title) << c.name;
}

TEST_F(TabrelSearchDeletionTest, SelectionPrompts) {
  const std::vector<Clip> clips{entry("A", 10, "Alpha"), entry("B", 20, "Beta"), clip("S", ClipKind::snippet, 30)};
  struct Case {
    const char* name;
    // Only the first and last index are used; extending the selection fills in what lies between.
    std::vector<int> selected;
    std::optional<QString> title;
  };
  // Snippets are left out of the count: A, B and S are selected, yet the prompt speaks of 2
  // entries. With nothing but a snippet selected there is no prompt.
  const Case cases[] = {
      {"one entry", {0}, QString::fromUtf8("Delete \u201CAlpha\u201D?")},
      {"two and a snippet", {0, 1, 2}, "Delete 2 entries?"},
      {"a snippet alone", {2}, std::nullopt},
  };
  for (const Case& c : cases) {
    TabrelSearchViewModel model(clips);
    model.select(clips[static_cast<std::size_t>(c.selected.front())].uuid, false);
    model.select(clips[static_cast<std::size_t>(c.selected.back())].uuid, true);
    model.deleteSelection();
    // Stops the test on a mismatch, since the lines below read the confirmation.
    ASSERT_EQ(model.deletionConfirmation().has_value(), c.title.has_value()) << c.name;
    if (!c.title) continue;
    EXPECT_EQ(model.deletionConfirmation()->title, *c.title) << c.name;
    EXPECT_EQ(model.deletionConfirmation()->message,
              "This permanently removes the selected entry and synced copies. It cannot be undone.");
  }
}

TEST_F(TabrelSearchDeletionTest, StagingAgainMakesAFreshPrompt) {
  TabrelSearchViewModel model({entry("A", 10, "Alpha")});
  model.deleteSelection();
  // Copied, because staging again replaces the confirmation. The entry is the same both times, so
  // only the id can tell the prompts apart.
  const Uuid first = model.deletionConfirmation()->id;
  model.deleteSelection();
  EXPECT_NE(model.deletionConfirmation()->id, first);
}

TEST_F(TabrelSearchDeletionTest, SourcePrompts) {
  Clip named = withSource(entry("A", 10), "Notes");
  named.sourceBundleID = "org.example.notes";
  Clip unnamed = entry("B", 20);
  unnamed.sourceBundleID = "org.example.editor";
  const Clip none = entry("C", 30);
  struct Case {
    Clip primary;
    std::optional<QString> title;
  };
  // The source's name is preferred and the bundle id stands in when there is no name; with
  // neither, nothing is staged.
  const Case cases[] = {{named, "Delete all entries from Notes?"},
                        {unnamed, "Delete all entries from org.example.editor?"},
                        {none, std::nullopt},
                        {clip("S", ClipKind::snippet, 5), std::nullopt}};
  for (const Case& c : cases) {
    TabrelSearchViewModel model({c.primary, entry("other", 40)});
    model.deleteSelectedSource();
    ASSERT_EQ(model.deletionConfirmation().has_value(), c.title.has_value()) << *c.primary.fullText;
    if (c.title) {
      EXPECT_EQ(model.deletionConfirmation()->title, *c.title);
    }
  }
}

TEST_F(TabrelSearchDeletionTest, ConfirmingRemovesAtOnceAndTheStoreDeletesWithTombstones) {
  const std::vector<Clip> clips{entry("A", 10), entry("B", 20), entry("C", 30)};
  TabrelSearchViewModel model(clips);
  auto store = std::make_shared<DeletingStore>();
  model.connectStore(store);
  model.select(clips[0].uuid, false);
  model.select(clips[1].uuid, true);
  model.deleteSelection();
  model.confirmDeletion();
  EXPECT_FALSE(model.deletionConfirmation());
  // Checked before any waiting: the entries leave the list without the store having answered.
  EXPECT_EQ(textsOf(model.visibleClips()), std::vector<std::string>{"C"});
  // With A and B gone, the selection passes to the entry that remains.
  EXPECT_EQ(model.selectedUUIDs(), std::set<Uuid>{clips[2].uuid});
  ASSERT_TRUE(waitFor([&] { return store->attemptCount() == 2; }));
  // deleteClip counts and records under one hold of this lock, so once the count reads 2 the
  // second uuid has been recorded as well.
  std::lock_guard lock(store->mutex);
  EXPECT_EQ(store->deleted, (std::vector<Uuid>{clips[0].uuid, clips[1].uuid}));
  EXPECT_TRUE(store->tombstones);
}

TEST_F(TabrelSearchDeletionTest, CancellingKeepsEverything) {
  const std::vector<Clip> clips{entry("A", 10), entry("B", 20)};
  TabrelSearchViewModel model(clips);
  auto store = std::make_shared<DeletingStore>();
  model.connectStore(store);
  model.deleteSelection();
  model.cancelDeletion();
  EXPECT_FALSE(model.deletionConfirmation());
  // Cancelling dropped the staged deletion, so this has nothing to carry out and must not report
  // an error either.
  model.confirmDeletion();
  // Gives a stray deletion 50 ms to reach the store before the count is checked.
  waitFor([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(model.visibleClips().size(), 2U);
  EXPECT_EQ(store->attemptCount(), 0);
  EXPECT_FALSE(model.deletionErrorMessage());
}

TEST_F(TabrelSearchDeletionTest, ConfirmingWithoutAStoreRemovesNothingAndSaysSo) {
  TabrelSearchViewModel model({entry("A", 10)});
  model.deleteSelection();
  model.confirmDeletion();
  EXPECT_FALSE(model.deletionConfirmation());
  EXPECT_EQ(model.visibleClips().size(), 1U);
  // Set within confirmDeletion, so no wait is needed. Unlike a pin, a deletion is not applied to
  // the list when there is no store.
  EXPECT_EQ(model.deletionErrorMessage(), "The entry remains in your tabrel. Try again.");
  model.dismissDeletionError();
  EXPECT_FALSE(model.deletionErrorMessage());
}

TEST_F(TabrelSearchDeletionTest, AFailurePartWayPutsBackOnlyWhatTheStoreKept) {
  const std::vector<Clip> clips{entry("A", 10), entry("B", 20), entry("C", 30), entry("D", 40)};
  TabrelSearchViewModel model(clips);
  auto store = std::make_shared<DeletingStore>();
  // A is deleted, B fails and C is never tried.
  store->failAt = 2;
  model.connectStore(store);
  model.select(clips[0].uuid, false);
  model.select(clips[2].uuid, true);
  model.deleteSelection();
  model.confirmDeletion();
  EXPECT_EQ(textsOf(model.visibleClips()), std::vector<std::string>{"D"});
  ASSERT_TRUE(waitFor([&] { return model.deletionErrorMessage().has_value(); }));
  // B and C return to their old places ahead of D, while A stays away because the store did delete
  // it.
  EXPECT_EQ(textsOf(model.visibleClips()), (std::vector<std::string>{"B", "C", "D"}));
  EXPECT_EQ(*model.deletionErrorMessage(), "The entry could not be deleted.");
  EXPECT_EQ(model.errorAlertTitle(), QString::fromUtf8("Couldn\u2019t delete the entry"));
  // The run stops at the first failure; a third attempt would mean that C was tried after B
  // failed.
  EXPECT_EQ(store->attemptCount(), 2);
}

TEST_F(TabrelSearchDeletionTest, AFailedSourceDeletionPutsAllBack) {
  std::vector<Clip> clips{entry("A", 10), entry("B", 20), entry("C", 30)};
  clips[0].sourceBundleID = "org.example.notes";
  clips[2].sourceBundleID = "org.example.notes";
  TabrelSearchViewModel model(clips);
  auto store = std::make_shared<DeletingStore>();
  store->failDeleteAll = true;
  model.connectStore(store);
  // A is selected by default, and its source also covers C, which is not selected. B has another
  // origin and stays.
  model.deleteSelectedSource();
  model.confirmDeletion();
  EXPECT_EQ(textsOf(model.visibleClips()), std::vector<std::string>{"B"});
  ASSERT_TRUE(waitFor([&] { return model.deletionErrorMessage().has_value(); }));
  // The source goes in a single store call, so its failure means that both A and C come back, on
  // either side of B.
  EXPECT_EQ(textsOf(model.visibleClips()), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(TabrelSearchDeletionTest, AFailureWithAQueryKeepsTheListMatchingIt) {
  const std::vector<Clip> clips{entry("apple", 10), entry("apricot", 20), entry("banana", 30)};
  TabrelSearchViewModel model(clips);
  auto store = std::make_shared<DeletingStore>();
  store->failAt = 1;
  model.connectStore(store);
  model.setQuery("ap");
  model.select(clips[0].uuid, false);
  model.deleteSelection();
  model.confirmDeletion();
  EXPECT_EQ(textsOf(model.visibleClips()), std::vector<std::string>{"apricot"});
  ASSERT_TRUE(waitFor([&] { return model.deletionErrorMessage().has_value(); }));
  // The restored entry returns to the filtered list; banana does not match "ap" and must stay
  // hidden.
  EXPECT_EQ(textsOf(model.visibleClips()), (std::vector<std::string>{"apple", "apricot"}));
}

TEST_F(TabrelSearchDeletionTest, ADamagedEntryIsOfferedForDeletionAloneWhateverIsSelected) {
  const std::vector<Clip> clips{entry("A", 10, "alpha"), entry("B", 20, "bravo"), entry("C", 30, "charlie")};
  TabrelSearchViewModel model(clips);
  auto store = std::make_shared<DeletingStore>();
  model.connectStore(store);
  model.select(clips[0].uuid, false);
  model.select(clips[2].uuid, true);

  // B lies inside the selected range A to C, so a prompt built from the selection would cover
  // three entries.
  model.offerDeletionOfDamagedEntry(clips[1].uuid);
  ASSERT_TRUE(model.deletionConfirmation());
  EXPECT_EQ(model.deletionConfirmation()->title, "“bravo” is damaged");
  EXPECT_TRUE(model.deletionConfirmation()->message.contains("cannot be read"));
  model.confirmDeletion();
  EXPECT_EQ(textsOf(model.visibleClips()), (std::vector<std::string>{"A", "C"}));
  // One attempt in all: the rest of the selection is not sent to the store.
  ASSERT_TRUE(waitFor([&] { return store->attemptCount() == 1; }));
  std::lock_guard lock(store->mutex);
  EXPECT_EQ(store->deleted, std::vector<Uuid>{clips[1].uuid});
}

TEST_F(TabrelSearchDeletionTest, ADamagedEntryPromptNamesAMaskedEntryOnlyByItsMarkAndSkipsUnknownEntries) {
  Clip snippet = entry("S", 40, "snippet");
  snippet.kind = ClipKind::snippet;
  const std::vector<Clip> clips{masked(entry("a", 10, "4242424242425678")), snippet};
  TabrelSearchViewModel model(clips);
  model.offerDeletionOfDamagedEntry(clips[0].uuid);
  ASSERT_TRUE(model.deletionConfirmation());
  // Not revealed, so the title must not give away the leading digits.
  EXPECT_FALSE(model.deletionConfirmation()->title.contains("42424242"));
  // Clears the prompt, as one left over would make the checks below fail.
  model.cancelDeletion();
  for (const Uuid& other : {clips[1].uuid, Uuid::random()}) {
    model.offerDeletionOfDamagedEntry(other);
    EXPECT_FALSE(model.deletionConfirmation()) << "a snippet or an entry the panel does not hold";
  }
}

}  // namespace
}  // namespace pellary::ui
