// The snippet page's model over a real library that keeps its list in memory
// (and fails its saves on request), without a window.
#include "ui/settings/snippet_management_view_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/ui/foundation/support/gui_application.h"
#include "tests/ui/settings/support/memory_snippet_persistence.h"

namespace pellary::ui {
namespace {

using settings_test::MemorySnippetPersistence;
using settings_test::snippet;

// Fixed ids let a test name a snippet again after the library has sorted or moved it.
constexpr const char* idA = "00000000-0000-4000-8000-00000000000A";
constexpr const char* idB = "00000000-0000-4000-8000-00000000000B";
constexpr const char* idC = "00000000-0000-4000-8000-00000000000C";
constexpr const char* idU1 = "00000000-0000-4000-8000-000000000001";
constexpr const char* idU2 = "00000000-0000-4000-8000-000000000002";

// For constants that are known to parse: the optional is dereferenced without a check.
Uuid uuid(const char* text) {
  return *Uuid::parse(text);
}

// Reduces a list to its titles in order, so one comparison covers both content and sequence.
std::vector<std::string> titles(const std::vector<Snippet>& snippets) {
  std::vector<std::string> out;
  for (const Snippet& s : snippets) out.push_back(s.title);
  return out;
}

class SnippetManagementViewModelTest : public ::testing::Test {
 protected:
  // Qt needs an application object before events can be processed, and the waits below depend on
  // that.
  void SetUp() override { qml_test::application(); }

  // Replaces library and model together, so a reference from an earlier call is dead afterwards.
  // The persistence carries over, and with it the count of saves and a failure that was switched
  // on.
  SnippetManagementViewModel& make(std::vector<Snippet> snippets) {
    library = settings_test::makeSnippetLibrary(std::move(snippets), persistence);
    model = std::make_unique<SnippetManagementViewModel>(library);
    return *model;
  }

  // Runs an asynchronous operation of the model and waits for its outcome.
  void await(const std::function<void(std::function<void()>)>& operation) {
    // The callback may run before operation returns or later from the event loop; the flag covers
    // both cases.
    bool done = false;
    operation([&] { done = true; });
    ASSERT_TRUE(qml_test::waitUntil([&] { return done; }));
  }
  void load() {
    await([&](auto done) { model->load(done); });
  }
  void save() {
    await([&](auto done) { model->save(done); });
  }
  void deleteSelection() {
    await([&](auto done) { model->deleteSelection(done); });
  }
  // The model has to call back even when it decides there is nothing to move. The tests of refused
  // moves use this helper and would otherwise time out.
  void move(int offset) {
    await([&](auto done) { model->moveSelection(offset, done); });
  }
  void editTitle(const std::string& title) {
    // Works on a copy of the whole draft, so the id, body and folder go back unchanged with the
    // new title.
    SnippetDraft draft = model->draft();
    draft.title = title;
    model->setDraft(draft);
  }

  // Made once per test, since GoogleTest builds a new fixture object for each. Tests use it to
  // count saves and to make them fail.
  std::shared_ptr<MemorySnippetPersistence> persistence = std::make_shared<MemorySnippetPersistence>();
  std::shared_ptr<StaticSnippetLibrary> library;
  std::unique_ptr<SnippetManagementViewModel> model;
};

TEST_F(SnippetManagementViewModelTest, StartsEmptyAndLoadsNothingUntilAsked) {
  // The library already holds a snippet, so the empty list below shows that building the model
  // does not load by itself.
  auto& m = make({snippet(idA, "Greeting", "Hello")});
  EXPECT_TRUE(m.snippets().empty());
  EXPECT_FALSE(m.selectedID());
  EXPECT_EQ(m.draft(), SnippetDraft{});
  EXPECT_FALSE(m.hasEditableDraft());
  EXPECT_FALSE(m.canDelete());
}

TEST_F(SnippetManagementViewModelTest, FirstLoadSelectsTheFirstSnippetInLibraryOrder) {
  // The snippet in a folder is given first on purpose: the library lists loose snippets ahead of
  // folders, so "Loose" comes out on top and is the one selected.
  auto& m = make({snippet(idA, "In a folder", "a", "Work"), snippet(idB, "Loose", "b\nline")});
  load();
  ASSERT_EQ(titles(m.snippets()), (std::vector<std::string>{"Loose", "In a folder"}));
  EXPECT_EQ(m.folders(), std::vector<std::string>{"Work"});
  EXPECT_EQ(m.selectedID(), uuid(idB));
  // Loading fills the draft from the selected snippet, id included. That id is what makes a later
  // save change the snippet instead of adding one.
  EXPECT_EQ(m.draft(), (SnippetDraft{uuid(idB), "Loose", "b\nline", ""}));
  EXPECT_TRUE(m.hasEditableDraft());
  EXPECT_EQ(m.saveButtonTitle(), "Save changes");
}

TEST_F(SnippetManagementViewModelTest, AnEmptyLibrarySelectsNothing) {
  auto& m = make({});
  load();
  EXPECT_TRUE(m.snippets().empty());
  EXPECT_TRUE(m.folders().empty());
  EXPECT_FALSE(m.selectedID());
  EXPECT_FALSE(m.hasEditableDraft());
}

TEST_F(SnippetManagementViewModelTest, ANewDraftSurvivesSelectingNoneButNotAStoredSnippet) {
  auto& m = make({snippet(idA, "Greeting", "Hello")});
  load();
  m.createSnippet();
  EXPECT_TRUE(m.isCreating());
  // The new draft has no id yet, and the button's title follows from that.
  EXPECT_EQ(m.draft(), (SnippetDraft{std::nullopt, "New snippet", "", ""}));
  EXPECT_EQ(m.saveButtonTitle(), "Add snippet");
  // A list view may report an empty selection when its rows change, so clearing the selection must
  // not throw away what is being written.
  m.select(std::nullopt);
  EXPECT_EQ(m.draft().title, "New snippet");
  EXPECT_TRUE(m.hasEditableDraft());
  // Choosing a stored snippet does replace the new draft, without saving it.
  m.select(uuid(idA));
  EXPECT_FALSE(m.isCreating());
  EXPECT_EQ(m.draft().title, "Greeting");
}

// What the model itself finds stops the save before the library is called.
TEST_F(SnippetManagementViewModelTest, AnInvalidDraftShowsItsFirstIssueAndCallsNothing) {
  struct Row {
    const char* name;
    std::string title;
    std::string body;
    std::string folder;
    std::string message;
  };
  // The two long names have 121 characters, one over the limit. "{Date}" fails where "{date}" is
  // accepted, because placeholder names are matched with their case.
  const std::vector<Row> rows{
      {"empty title", "", "text", "", "Enter a snippet title."},
      {"blank title", "  \n ", "text", "", "Enter a snippet title."},
      {"empty body", "Title", "", "", "Enter snippet text."},
      {"placeholder in the wrong case", "Title", "Due {Date}", "", "Replace unsupported placeholder {Date}."},
      {"long title", std::string(121, 'x'), "text", "", "Keep the title within 120 characters."},
      {"long folder", "Title", "text", std::string(121, 'f'), "Keep the folder name within 120 characters."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new library and model for each row, so an error from the row before cannot be mistaken for
    // this one's.
    auto& m = make({});
    m.createSnippet();
    m.setDraft({std::nullopt, row.title, row.body, row.folder});
    // The issue shows in message() before a save is tried; errorMessage() is read after the
    // attempt below.
    EXPECT_EQ(m.message().toStdString(), row.message) << "the message line shows the first issue";
    EXPECT_FALSE(m.canSave());
    m.save();  // returns at once: nothing runs on the worker
    EXPECT_EQ(m.errorMessage(), row.message);
    EXPECT_FALSE(m.isSaving());
    // The persistence is shared by the rows, so zero here also covers the rows already run.
    EXPECT_EQ(persistence->saves(), 0);
    EXPECT_TRUE(library->allSnippets().empty());
  }
}

TEST_F(SnippetManagementViewModelTest, SavingANewDraftAddsItAndSelectsItAsStored) {
  auto& m = make({snippet(idA, "Existing", "a")});
  load();
  m.createSnippet();
  // Spaces around the title and a folder made of spaces alone show what the library changes on the
  // way in.
  m.setDraft({std::nullopt, "  Invoice greeting  ", "Dear {clipboard},", "   "});
  EXPECT_TRUE(m.canSave());
  save();
  ASSERT_EQ(library->allSnippets().size(), 2u);
  EXPECT_FALSE(m.isCreating());
  EXPECT_FALSE(m.isSaving());
  EXPECT_FALSE(m.errorMessage());
  ASSERT_TRUE(m.selectedID());
  EXPECT_NE(*m.selectedID(), uuid(idA));
  // The draft is replaced by the stored snippet after the save, so the page shows the trimmed text
  // and the new id, and the next save is an edit.
  EXPECT_EQ(m.draft(), (SnippetDraft{m.selectedID(), "Invoice greeting", "Dear {clipboard},", ""}))
      << "trimmed title, a blank folder is no folder";
  EXPECT_EQ(persistence->saves(), 1);
}

TEST_F(SnippetManagementViewModelTest, SavingAnEditKeepsItsPlaceInItsFolder) {
  auto& m =
      make({snippet(idA, "A", "a", "Work", 0), snippet(idB, "B", "b", "Work", 1), snippet(idC, "C", "c", "Work", 2)});
  load();
  m.select(uuid(idB));
  // "Zed" would sort after "C" by title, so finding it still in the middle shows that places and
  // not titles order the folder.
  editTitle("Zed");
  save();
  EXPECT_EQ(titles(m.snippets()), (std::vector<std::string>{"A", "Zed", "C"}));
  EXPECT_EQ(m.selectedID(), uuid(idB));
  EXPECT_EQ(m.draft().title, "Zed");
}

TEST_F(SnippetManagementViewModelTest, AnEditThatChangesTheFolderJoinsTheNewFolderAtItsEnd) {
  auto& m =
      make({snippet(idA, "A", "a", "Home"), snippet(idB, "B", "b", "Work", 0), snippet(idC, "C", "c", "Work", 1)});
  load();
  m.select(uuid(idA));
  SnippetDraft draft = m.draft();
  // A had no neighbours in Home. In Work, places 0 and 1 are taken, so it follows B and C instead
  // of pushing in front of them.
  draft.folder = "Work";
  m.setDraft(draft);
  save();
  EXPECT_EQ(titles(library->snippets(std::string("Work"))), (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(SnippetManagementViewModelTest, AFailedSaveShowsItsTextAndKeepsListsAndDraft) {
  auto& m = make({snippet(idA, "A", "a")});
  load();
  editTitle("Changed");
  // Switched on after the load and the edit, so the save is the first operation that can fail.
  persistence->setFailSave(true);
  save();
  EXPECT_EQ(m.errorMessage(), "The snippet could not be saved. Try again.");
  // The draft itself is valid, so the message line is free to show the error of the save.
  EXPECT_EQ(m.message(), "The snippet could not be saved. Try again.");
  EXPECT_FALSE(m.isSaving());
  EXPECT_TRUE(m.canSave()) << "the button comes back";
  EXPECT_EQ(m.draft().title, "Changed");
  // The model's list still has the old title while the draft keeps the new one, so the user can
  // try again without typing it twice.
  EXPECT_EQ(titles(m.snippets()), std::vector<std::string>{"A"});
  EXPECT_EQ(library->allSnippets().front().title, "A") << "the library undid the change";
}

TEST_F(SnippetManagementViewModelTest, SavingADraftWhoseSnippetWasDeletedElsewhereFails) {
  auto& m = make({snippet(idA, "A", "a"), snippet(idB, "B", "b")});
  load();
  // Deleted through the library directly, so the model does not know of it: its list and selection
  // still hold A, the first snippet it loaded.
  library->deleteSnippet(uuid(idA));
  editTitle("A2");
  save();
  EXPECT_EQ(m.errorMessage(), "The snippet could not be saved. Try again.");
  // The selection stays on the missing snippet, which keeps the edited draft on the page together
  // with the error.
  EXPECT_EQ(m.selectedID(), uuid(idA));
}

// With all folders shown, another folder's snippets come first in the list;
// a move still counts places within the snippet's own folder.
TEST_F(SnippetManagementViewModelTest, MovingDownWithAllFoldersShownMovesWithinTheFolderAndKeepsEdits) {
  // W1 stands at index 2 of the full list but at place 0 of Work. Moving down has to aim at place
  // 1; counting in the full list would give 3, beyond Work's last place, 2.
  auto& m = make({snippet(idU1, "Loose 1", "1"), snippet(idU2, "Loose 2", "2"), snippet(idA, "W1", "a", "Work", 0),
                  snippet(idB, "W2", "b", "Work", 1), snippet(idC, "W3", "c", "Work", 2)});
  load();
  m.select(uuid(idA));
  SnippetDraft draft = m.draft();
  draft.title = "W1 renamed";
  draft.body = "unsaved body";
  // The draft is changed without a save, to see whether the refresh after the move overwrites it.
  m.setDraft(draft);
  move(+1);
  EXPECT_EQ(titles(library->snippets(std::string("Work"))), (std::vector<std::string>{"W2", "W1", "W3"}));
  EXPECT_EQ(titles(m.snippets()), (std::vector<std::string>{"Loose 1", "Loose 2", "W2", "W1", "W3"}));
  EXPECT_EQ(m.selectedID(), uuid(idA));
  EXPECT_EQ(m.draft(), (SnippetDraft{uuid(idA), "W1 renamed", "unsaved body", "Work"})) << "unsaved edits survive";
}

TEST_F(SnippetManagementViewModelTest, AMoveKeepsTheStoredFolderAndAnUnsavedFolderEdit) {
  auto& m = make({snippet(idA, "W1", "a", "Work", 0), snippet(idB, "W2", "b", "Work", 1)});
  load();
  m.select(uuid(idB));
  SnippetDraft draft = m.draft();
  // The folder is changed in the draft alone. The move has to go by the stored folder, Work, where
  // W2 goes from place 1 to place 0; using the draft's folder would carry the snippet into Home.
  draft.folder = "Home";
  m.setDraft(draft);
  move(-1);
  EXPECT_EQ(titles(library->snippets(std::string("Work"))), (std::vector<std::string>{"W2", "W1"}));
  EXPECT_TRUE(library->snippets(std::string("Home")).empty());
  EXPECT_EQ(m.draft().folder, "Home");
}

TEST_F(SnippetManagementViewModelTest, AMovePastEitherEndOfTheFolderCallsNothing) {
  struct Row {
    const char* name;
    const char* selected;
    int offset;
  };
  // In the third row W1 has two loose snippets above it in the full list, yet it is first in Work,
  // so there is no place above it to move to.
  for (const Row& row : {Row{"up from the folder's first", idA, -1}, Row{"down from the folder's last", idB, +1},
                         Row{"up from the folder's first below another folder", idC, -1}}) {
    SCOPED_TRACE(row.name);
    // A new counter for each row, set before make(), which hands it to the library.
    persistence = std::make_shared<MemorySnippetPersistence>();
    auto& m = make({snippet(idA, "L1", "a"), snippet(idB, "L2", "b"), snippet(idC, "W1", "c", "Work")});
    load();
    m.select(uuid(row.selected));
    move(row.offset);
    EXPECT_EQ(persistence->saves(), 0);
  }
}

TEST_F(SnippetManagementViewModelTest, MovingWithoutASelectionOrAHiddenOneCallsNothing) {
  auto& m =
      make({snippet(idA, "W1", "a", "Work", 0), snippet(idB, "W2", "b", "Work", 1), snippet(idC, "H", "c", "Home")});
  load();
  m.select(std::nullopt);
  move(+1);
  m.select(uuid(idA));
  // The filter hides W1 but leaves it selected. A move the user could not see happen is not
  // carried out, although W1 has W2 below it.
  m.setSelectedFolder("Home");
  move(+1);
  EXPECT_EQ(persistence->saves(), 0);
  EXPECT_EQ(m.selectedID(), uuid(idA)) << "the filter leaves the selection";
}

// What the move buttons offer is what a move would do.
TEST_F(SnippetManagementViewModelTest, AMoveIsOfferedOnlyWhereTheSnippetHasAPlaceToGo) {
  struct Row {
    const char* name;
    std::optional<const char*> selected;
    std::optional<std::string> folderShown;
    bool up;
    bool down;
  };
  // No folder to show means that all folders are listed. In the last row the selected snippet is
  // loose while Work is shown, so neither direction is offered even though it could move down.
  const Row rows[] = {
      {"nothing selected", std::nullopt, std::nullopt, false, false},
      {"the folder's first", idA, std::nullopt, false, true},
      {"the folder's last", idB, std::nullopt, true, false},
      {"alone in its folder, below another folder", idC, std::nullopt, false, false},
      {"hidden by the folder shown", idA, std::string("Work"), false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto& m = make({snippet(idA, "L1", "a"), snippet(idB, "L2", "b"), snippet(idC, "W1", "c", "Work")});
    load();
    // The cast gives both branches of the conditional one type; std::nullopt alone does not settle
    // it.
    m.select(row.selected ? std::optional<Uuid>(uuid(*row.selected)) : std::nullopt);
    m.setSelectedFolder(row.folderShown);
    EXPECT_EQ(m.canMoveUp(), row.up);
    EXPECT_EQ(m.canMoveDown(), row.down);
  }
}

TEST_F(SnippetManagementViewModelTest, AFailedMoveShowsItsText) {
  auto& m = make({snippet(idA, "W1", "a", "Work", 0), snippet(idB, "W2", "b", "Work", 1)});
  load();
  // Set after the load, so it is the move's save that fails. The old order has to be back in the
  // model's list afterwards.
  persistence->setFailSave(true);
  move(+1);
  EXPECT_EQ(m.errorMessage(), "The snippet could not be reordered. Try again.");
  EXPECT_EQ(titles(m.snippets()), (std::vector<std::string>{"W1", "W2"}));
}

TEST_F(SnippetManagementViewModelTest, DeletingSelectsTheFirstVisibleSnippet) {
  auto& m = make({snippet(idU1, "Loose", "1"), snippet(idA, "W1", "a", "Work", 0), snippet(idB, "W2", "b", "Work", 1)});
  load();
  // With Work shown, W2 is the first visible snippet once W1 is gone, although "Loose" comes
  // before it in the full list.
  m.setSelectedFolder("Work");
  m.select(uuid(idA));
  deleteSelection();
  EXPECT_EQ(titles(m.snippets()), (std::vector<std::string>{"Loose", "W2"}));
  EXPECT_EQ(m.selectedID(), uuid(idB));
  m.select(uuid(idB));
  deleteSelection();
  // Deleting W2 empties Work while the filter still points to it, so the choice falls back to the
  // full list. The next deletion leaves nothing to select.
  EXPECT_EQ(m.selectedID(), uuid(idU1)) << "nothing visible in the folder: the first of all";
  deleteSelection();
  EXPECT_FALSE(m.selectedID());
  EXPECT_FALSE(m.hasEditableDraft());
}

TEST_F(SnippetManagementViewModelTest, AFailedDeleteKeepsTheSelection) {
  auto& m = make({snippet(idA, "A", "a"), snippet(idB, "B", "b")});
  load();
  // Selects the second snippet, so a wrong jump to the first one after the failure would be
  // noticed.
  m.select(uuid(idB));
  persistence->setFailSave(true);
  deleteSelection();
  EXPECT_EQ(m.errorMessage(), "The snippet could not be removed. Try again.");
  EXPECT_EQ(m.selectedID(), uuid(idB));
  EXPECT_EQ(m.snippets().size(), 2u);
}

TEST_F(SnippetManagementViewModelTest, AFilterOnAnEmptiedFolderShowsNothingAndAReloadSelectsTheFirstOfAll) {
  auto& m = make({snippet(idA, "A", "a"), snippet(idB, "W", "b", "Work")});
  load();
  // No snippet has this folder, as happens when the last one in the shown folder is removed.
  m.setSelectedFolder("Gone");
  EXPECT_TRUE(m.visibleSnippets().empty());
  // Clears the selection so that the reload has to pick one; with nothing visible it takes the
  // first of the full list.
  m.select(std::nullopt);
  load();
  EXPECT_EQ(m.selectedID(), uuid(idA));
}

TEST_F(SnippetManagementViewModelTest, AppendingAPlaceholderAddsItsTokenAtTheEnd) {
  auto& m = make({});
  m.createSnippet();
  m.append(SnippetPlaceholder::uuid);
  EXPECT_EQ(m.draft().body, "{uuid}");
  // This overload takes the placeholder's raw name as text, the form QML can pass. "Date" differs
  // in case from "date" and is ignored.
  m.append(QStringLiteral("date"));
  m.append(QStringLiteral("Date"));
  EXPECT_EQ(m.draft().body, "{uuid}{date}") << "an unknown raw value changes nothing";
}

TEST_F(SnippetManagementViewModelTest, RowsShowTheBodyOnOneLineAndNameTheFolder) {
  // The body has both kinds of line break, and "\r\n" has to become one space, not two.
  auto& m = make({snippet(idA, "Address", "Street 1\nTown\r\nCountry", "Home"), snippet(idB, "Loose", "b")});
  load();
  const QVariantList rows = m.visibleSnippetRows();
  ASSERT_EQ(rows.size(), 2);
  const QVariantMap loose = rows[0].toMap();
  const QVariantMap address = rows[1].toMap();
  // The missing folder is spoken as "No folder" in the label while the folder value itself stays
  // empty.
  EXPECT_EQ(loose.value("accessibilityLabel").toString(), "Loose, No folder");
  EXPECT_EQ(loose.value("folder").toString(), "");
  EXPECT_EQ(address.value("accessibilityLabel").toString(), "Address, Home");
  EXPECT_EQ(address.value("bodyLine").toString(), "Street 1 Town Country");
}

TEST_F(SnippetManagementViewModelTest, ThePageNamesTheSearchShortcutAsTheDesktopDoes) {
  // A static function, so no library or model is needed. The text is the spelled-out form of the
  // default search shortcut.
  EXPECT_EQ(SnippetManagementViewModel::searchShortcutName(), "Shift+Alt+Space");
}

}  // namespace
}  // namespace pellary::ui
