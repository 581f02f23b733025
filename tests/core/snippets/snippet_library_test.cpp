/*
 * Exercises StaticSnippetLibrary against an in-memory store that can be told to fail. Construction
 * takes the stored list or the seed, normalises it and numbers each folder from 0. Every change is
 * then expected to validate, renumber the folders it touches and save the whole list, or else
 * leave everything as it was. Lookups, search and expansion are checked on the same ordered list.
 */
#include "core/snippets/snippet_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "core/foundation/text.h"

namespace pellary {

void PrintTo(const SnippetValidationIssue& issue, std::ostream* out) {
  *out << issue.message();
}

namespace {

// Keeps the list in memory; can be told to fail.
class MemoryPersistence : public SnippetPersisting {
 public:
  // nullopt means that nothing was ever saved, which the library treats differently from a saved
  // empty list.
  std::optional<std::vector<Snippet>> stored;
  bool failLoad = false;
  bool failSave = false;
  // Counts successful saves only.
  int saves = 0;

  std::optional<std::vector<Snippet>> loadSnippets() override {
    if (failLoad) throw std::runtime_error("load failed");
    return stored;
  }
  void saveSnippets(const std::vector<Snippet>& snippets) override {
    // Throws before anything is recorded, so a failed save leaves both the count and the stored
    // list untouched.
    if (failSave) throw std::runtime_error("disk full");
    ++saves;
    stored = snippets;
  }
};

// Pads n to twelve digits, so uuid(5) ends in 000000000005 and ids sort in the order of n. The
// text takes 36 characters plus the terminator. n must not be negative: the sign would make the
// text unparsable, and the result is dereferenced without a check.
Uuid uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return *Uuid::parse(text);
}

// The body comes last because most tests only care about title, folder and index; the default is a
// valid one.
Snippet snippet(int n, std::string title, std::optional<std::string> folder = std::nullopt, std::int64_t index = 0,
                std::string body = "Body") {
  return Snippet{uuid(n), std::move(title), std::move(body), std::move(folder), index};
}

std::vector<std::string> titles(const std::vector<Snippet>& snippets) {
  std::vector<std::string> out;
  for (const auto& s : snippets) out.push_back(s.title);
  return out;
}

std::vector<std::int64_t> indices(const std::vector<Snippet>& snippets) {
  std::vector<std::int64_t> out;
  for (const auto& s : snippets) out.push_back(s.sortIndex);
  return out;
}

// With no persistence given, the library gets a null pointer and its changes stay in memory. The
// context has no clipboard, so {clipboard} expands to nothing unless a test passes its own.
StaticSnippetLibrary library(std::vector<Snippet> seed, std::shared_ptr<SnippetPersisting> persistence = nullptr) {
  return StaticSnippetLibrary(std::move(seed), SnippetExpansionContext::withoutClipboard(), std::move(persistence));
}

// ---- construction ----------------------------------------------------------

TEST(SnippetLibraryConstruction, NormalisesAndRenumbersTheSeedWithoutSaving) {
  auto persistence = std::make_shared<MemoryPersistence>();
  // A blank folder becomes no folder. There Dup (0) and Loose (4) are renumbered 0 and 1, and in
  // Work Hello (-5) and Alpha (9) become 0 and 1. Of two entries with the same id the first is
  // kept, so Dup2 is missing.
  auto lib = library({snippet(1, "  Hello  ", "  Work ", -5), snippet(2, "Alpha", "Work", 9),
                      snippet(3, "Loose", "   ", 4), snippet(4, "Dup", std::nullopt, 0), snippet(4, "Dup2")},
                     persistence);
  const auto all = lib.allSnippets();
  EXPECT_EQ(titles(all), (std::vector<std::string>{"Dup", "Loose", "Hello", "Alpha"}));
  EXPECT_EQ(indices(all), (std::vector<std::int64_t>{0, 1, 0, 1}));
  EXPECT_EQ(all[1].folder, std::nullopt);
  EXPECT_EQ(all[2].folder, "Work");
  // Tidying the seed is not a change, so merely opening a library writes nothing.
  EXPECT_EQ(persistence->saves, 0);
}

TEST(SnippetLibraryConstruction, StoredListWinsEvenWhenEmptyAndAFailedLoadFallsBackToTheSeed) {
  const std::vector<Snippet> seed = {snippet(1, "Seed")};

  auto nothingStored = std::make_shared<MemoryPersistence>();
  EXPECT_EQ(titles(library(seed, nothingStored).allSnippets()), (std::vector<std::string>{"Seed"}));

  auto storedEmpty = std::make_shared<MemoryPersistence>();
  // An empty list is a valid stored state. Falling back to the seed here would bring back snippets
  // that had been deleted.
  storedEmpty->stored = std::vector<Snippet>{};
  EXPECT_TRUE(library(seed, storedEmpty).allSnippets().empty());

  auto stored = std::make_shared<MemoryPersistence>();
  stored->stored = std::vector<Snippet>{snippet(2, "Stored")};
  EXPECT_EQ(titles(library(seed, stored).allSnippets()), (std::vector<std::string>{"Stored"}));

  auto failing = std::make_shared<MemoryPersistence>();
  // The constructor absorbs the load error instead of passing it on.
  failing->failLoad = true;
  EXPECT_EQ(titles(library(seed, failing).allSnippets()), (std::vector<std::string>{"Seed"}));
}

// ---- order -------------------------------------------------------------------

TEST(SnippetLibraryOrder, NoFolderFirstThenFolderIndexTitleAndId) {
  auto lib = library({
      snippet(1, "b", "work", 0),
      snippet(2, "x", std::nullopt, 1),
      snippet(3, "y", std::nullopt, 0),
      snippet(4, "a", "Archive", 0),
      snippet(5, "Same", "Zeta", 0),
      snippet(6, "same", "Zeta", 0),
      snippet(7, "Same", "Zeta", 0),
  });
  // Folders compare without regard to case, so Archive precedes work. In Zeta all indices tie: 5
  // and 7, both "Same", precede 6, "same", because the exact spelling is compared before the id.
  const auto all = lib.allSnippets();
  std::vector<Uuid> ids;
  for (const auto& s : all) ids.push_back(s.id);
  // Title ignoring case first; identical titles by id.
  EXPECT_EQ(ids, (std::vector{uuid(3), uuid(2), uuid(4), uuid(1), uuid(5), uuid(7), uuid(6)}));
}

TEST(SnippetLibraryOrder, IsCompleteSoTheIdsNeverDecideBetweenDifferentNames) {
  // Names equal when case is ignored but not identical, and canonically
  // equivalent names in two spellings. Fresh random ids change the map's
  // order each round; only identical names may be ordered by id.
  std::vector<Snippet> seed;
  const std::vector<std::optional<std::string>> folders = {std::nullopt, "Work",       "work", "WORK",
                                                           "Caf\u00e9",  "Cafe\u0301", "cafe"};
  const std::vector<std::string> titleSet = {"Note", "note", "NOTE", "\u00c9t\u00e9", "E\u0301te\u0301", "ete"};
  int n = 0;
  for (const auto& folder : folders) {
    for (const auto& title : titleSet) {
      ++n;
      // Six titles per folder over the indices 0 to 2 put two titles on each index, so the title
      // comparison has to settle ties.
      seed.push_back(snippet(n, title, folder, n % 3));
    }
  }
  using Row = std::tuple<std::optional<std::string>, std::string, std::int64_t>;
  const auto rows = [](const std::vector<Snippet>& snippets) {
    std::vector<Row> out;
    for (const auto& s : snippets) {
      // Composing the names makes both spellings of an equivalent name the same row, so a swap
      // between those two does not count as a different order.
      out.emplace_back(s.folder ? std::optional(text::nfc(*s.folder)) : std::nullopt, text::nfc(s.title), s.sortIndex);
    }
    return out;
  };
  std::optional<std::vector<Row>> reference;
  for (int round = 0; round < 20; ++round) {
    for (auto& s : seed) s.id = Uuid::random();
    const auto current = rows(library(seed).allSnippets());
    // The first round sets the reference, and the other nineteen must match it.
    if (!reference) reference = current;
    ASSERT_EQ(current, *reference) << "round " << round;
  }
  // Canonically equivalent folder names are one folder.
  EXPECT_EQ(library(seed).snippets("Cafe\u0301").size(), 2 * titleSet.size());
}

TEST(SnippetLibraryFolders, DistinctNamesIgnoringCaseInOrderButListingBothSpellings) {
  auto lib = library({snippet(1, "a", "work"), snippet(2, "b", "Archive"), snippet(3, "c", "Work"),
                      snippet(4, "d", "Work"), snippet(5, "e")});
  // The repeated "Work" is listed once, and the snippet without a folder adds no entry. The next
  // check accepts just one order of "Work" and "work", the upper-case spelling first.
  const auto folders = lib.folders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], "Archive");
  EXPECT_EQ((std::vector{folders[1], folders[2]}), (std::vector<std::string>{"Work", "work"}));
}

TEST(SnippetLibraryQueries, SnippetsInFolderAndSearch) {
  auto lib = library({snippet(1, "Greeting", "Work", 0, "Hello there"), snippet(2, "Address", std::nullopt, 0, "Home"),
                      snippet(3, "Sign-off", "Private", 0, "Regards")});
  // The folder argument is trimmed like a stored name, and blank text means the same as nullopt:
  // snippets without a folder.
  EXPECT_EQ(titles(lib.snippets("  Work \n")), (std::vector<std::string>{"Greeting"}));
  EXPECT_EQ(titles(lib.snippets("")), (std::vector<std::string>{"Address"}));
  EXPECT_EQ(titles(lib.snippets("   ")), (std::vector<std::string>{"Address"}));
  EXPECT_EQ(titles(lib.snippets(std::nullopt)), (std::vector<std::string>{"Address"}));

  // A blank query matches everything.
  EXPECT_EQ(lib.search(" \t").size(), 3u);
  EXPECT_EQ(titles(lib.search("GREET")), (std::vector<std::string>{"Greeting"}));    // title
  EXPECT_EQ(titles(lib.search("there")), (std::vector<std::string>{"Greeting"}));    // body
  EXPECT_EQ(titles(lib.search("private")), (std::vector<std::string>{"Sign-off"}));  // folder
  // Matches keep the library's order (no folder, Private, Work) and are not ranked by where the
  // text was found.
  EXPECT_EQ(titles(lib.search("e")), (std::vector<std::string>{"Address", "Sign-off", "Greeting"}));
  EXPECT_TRUE(lib.search("nowhere").empty());
  EXPECT_EQ(lib.snippet(uuid(2))->title, "Address");
  // Looking up an unknown id gives nullopt, whereas changing or expanding one throws.
  EXPECT_EQ(lib.snippet(uuid(99)), std::nullopt);
}

// ---- changes -----------------------------------------------------------------

class SnippetLibraryChanges : public ::testing::Test {
 protected:
  // Declared before the library because members are initialised in this order and the library's
  // initialiser uses it.
  std::shared_ptr<MemoryPersistence> persistence = std::make_shared<MemoryPersistence>();
  // Each test starts with One, Two and Three at 0, 1 and 2 in Work, and Loose without a folder.
  StaticSnippetLibrary lib = library(
      {snippet(1, "One", "Work", 0), snippet(2, "Two", "Work", 1), snippet(3, "Three", "Work", 2), snippet(4, "Loose")},
      persistence);

  std::vector<std::string> folderTitles(const std::optional<std::string>& folder) {
    return titles(lib.snippets(folder));
  }
  // Compares complete snippets in order, so a save made before renumbering would be noticed. The
  // ASSERT protects the dereference that follows.
  void expectSavedListIsTheLibrary() {
    ASSERT_TRUE(persistence->stored);
    EXPECT_EQ(*persistence->stored, lib.allSnippets());
  }
};

TEST_F(SnippetLibraryChanges, AddGoesLastInItsFolderNormalisedAndSaved) {
  // The caller's index 7 is ignored: Work holds three snippets, so the new one gets 3. The
  // returned snippet is the normalised one that was stored.
  const Snippet added = lib.add(snippet(5, "  Four ", " Work ", 7));
  EXPECT_EQ(added.sortIndex, 3);
  EXPECT_EQ(added.title, "Four");
  EXPECT_EQ(added.folder, "Work");
  EXPECT_EQ(folderTitles("Work"), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
  EXPECT_EQ(persistence->saves, 1);
  expectSavedListIsTheLibrary();
}

TEST_F(SnippetLibraryChanges, InvalidSnippetChangesNothing) {
  const auto before = lib.allSnippets();
  try {
    lib.add(snippet(5, "   ", std::nullopt, 0, "{bad}"));
    ADD_FAILURE() << "an invalid snippet was added";
  } catch (const SnippetValidationFailure& failure) {
    // Both problems are reported together, so validation does not stop at the first.
    EXPECT_EQ(failure.issues(), (std::vector{SnippetValidationIssue::emptyTitle(),
                                             SnippetValidationIssue::unsupportedPlaceholder("{bad}")}));
  }
  EXPECT_THROW(lib.update(snippet(1, "One", "Work", 0, "")), SnippetValidationFailure);
  EXPECT_EQ(lib.allSnippets(), before);
  EXPECT_EQ(persistence->saves, 0);
}

TEST_F(SnippetLibraryChanges, FailedSaveUndoesTheChangeAndRaisesTheError) {
  // Set after construction, which does not save. Add, update, delete and move each fail once, and
  // several of them renumber other snippets, so undoing has to restore those as well as the one
  // named.
  persistence->failSave = true;
  const auto before = lib.allSnippets();
  EXPECT_THROW(lib.add(snippet(5, "New")), std::runtime_error);
  EXPECT_THROW(lib.update(snippet(1, "Renamed", "Elsewhere")), std::runtime_error);
  EXPECT_THROW(lib.deleteSnippet(uuid(2)), std::runtime_error);
  EXPECT_THROW(lib.move(uuid(3), std::nullopt, 0), std::runtime_error);
  EXPECT_EQ(lib.allSnippets(), before);
  EXPECT_FALSE(lib.snippet(uuid(5)));
  EXPECT_FALSE(persistence->stored);
}

TEST_F(SnippetLibraryChanges, UpdateIntoAnotherFolderAppendsThereAndClosesTheGap) {
  lib.add(snippet(5, "Other", "Home"));
  // Home already holds Other at 0, so One is appended at 1 although the caller passed 0. Two and
  // Three move from 1 and 2 down to 0 and 1.
  const Snippet moved = lib.update(snippet(1, "One", "Home", 0, "New body"));
  EXPECT_EQ(moved.sortIndex, 1);
  EXPECT_EQ(moved.body, "New body");
  EXPECT_EQ(folderTitles("Home"), (std::vector<std::string>{"Other", "One"}));
  EXPECT_EQ(folderTitles("Work"), (std::vector<std::string>{"Two", "Three"}));
  EXPECT_EQ(indices(lib.snippets("Work")), (std::vector<std::int64_t>{0, 1}));
  expectSavedListIsTheLibrary();
}

TEST_F(SnippetLibraryChanges, UpdateInPlaceKeepsTheCallersIndex) {
  // The folder stays the same, so the caller's index is used for sorting. The indices are then One
  // 0, Three 0 and Two 1, which sort to One, Three, Two and are renumbered 0, 1, 2.
  lib.update(snippet(3, "Three", "Work", 0));
  // Index 0 ties with "One"; the title breaks the tie.
  EXPECT_EQ(folderTitles("Work"), (std::vector<std::string>{"One", "Three", "Two"}));
  EXPECT_EQ(indices(lib.snippets("Work")), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST_F(SnippetLibraryChanges, DeleteRenumbersItsFolder) {
  lib.deleteSnippet(uuid(1));
  // Two and Three had 1 and 2; no gap may remain after One is deleted.
  EXPECT_EQ(indices(lib.snippets("Work")), (std::vector<std::int64_t>{0, 1}));
  EXPECT_FALSE(lib.snippet(uuid(1)));
  expectSavedListIsTheLibrary();
}

TEST_F(SnippetLibraryChanges, MoveClampsThePosition) {
  // A position below 0 means the front, and one past the end means the last place.
  lib.move(uuid(3), "Work", -3);
  EXPECT_EQ(folderTitles("Work"), (std::vector<std::string>{"Three", "One", "Two"}));
  lib.move(uuid(3), " Work ", 99);
  EXPECT_EQ(folderTitles("Work"), (std::vector<std::string>{"One", "Two", "Three"}));
  // Position 1 counts within the target folder: Loose lands between One and Two, and those behind
  // it move up by one.
  lib.move(uuid(4), "Work", 1);
  EXPECT_EQ(folderTitles("Work"), (std::vector<std::string>{"One", "Loose", "Two", "Three"}));
  EXPECT_EQ(indices(lib.snippets("Work")), (std::vector<std::int64_t>{0, 1, 2, 3}));
  // Blank text moves the snippet out of its folder. Loose has already left that group, so Two is
  // alone there.
  lib.move(uuid(2), "  ", 0);
  EXPECT_EQ(folderTitles(std::nullopt), (std::vector<std::string>{"Two"}));
  EXPECT_EQ(indices(lib.snippets("Work")), (std::vector<std::int64_t>{0, 1, 2}));
  expectSavedListIsTheLibrary();
}

TEST_F(SnippetLibraryChanges, UnknownIdFailsWithThatId) {
  const Uuid missing = uuid(42);
  // Takes the operation as a callable so that every entry point gets the same check. An operation
  // that returns normally counts as a failure, and the error must carry the id that was asked for.
  const auto expectNotFound = [&](auto operation) {
    try {
      operation();
      ADD_FAILURE() << "no error for an unknown id";
    } catch (const SnippetLibraryError& error) {
      EXPECT_EQ(error, SnippetLibraryError::snippetNotFound(missing));
      EXPECT_EQ(error.code(), SnippetLibraryError::Code::snippetNotFound);
    }
  };
  // Here the unknown id comes from the snippet itself; the other calls take it as an argument.
  expectNotFound([&] { lib.update(snippet(42, "T")); });
  expectNotFound([&] { lib.deleteSnippet(missing); });
  expectNotFound([&] { lib.move(missing, "Work", 0); });
  expectNotFound([&] { lib.expand(missing); });
  expectNotFound([&] { lib.expand(missing, SnippetExpansionContext::withoutClipboard()); });
  // An unknown id must be noticed before anything is saved.
  EXPECT_EQ(persistence->saves, 0);
}

TEST_F(SnippetLibraryChanges, ExpandsByIdWithEitherContext) {
  lib.add(snippet(5, "Paste", std::nullopt, 0, "[{clipboard}]"));
  EXPECT_EQ(lib.expand(uuid(5)), "[]");
  auto withClipboard = SnippetExpansionContext::withoutClipboard();
  // Replaces one closure and keeps the rest, so the library's own context, used just above, is not
  // affected.
  withClipboard.clipboardText = [] { return std::optional<std::string>("copied"); };
  EXPECT_EQ(lib.expand(uuid(5), withClipboard), "[copied]");
}

TEST(SnippetLibraryExpansion, StoredInvalidSnippetFailsToExpand) {
  // The seed is taken over without validation, so a snippet with an empty title and an unsupported
  // token can exist in the library. Expansion is where it is rejected.
  auto lib = library({snippet(1, "", std::nullopt, 0, "{nope}")});
  EXPECT_THROW(lib.expand(uuid(1)), SnippetValidationFailure);
}

TEST(SnippetLibraryExpansion, OtherOperationsRunWhileAnExpansionWaitsForTheClipboard) {
  auto lib = library({snippet(1, "T", std::nullopt, 0, "{clipboard}")});
  auto context = SnippetExpansionContext::withoutClipboard();
  // This runs inside expand on the same thread. If expand held a plain mutex while calling it, the
  // update would wait for ever.
  context.clipboardText = [&lib] {
    // The library is free while the clipboard is read, and the running
    // expansion works on its own copy.
    lib.update(snippet(1, "T", std::nullopt, 0, "changed"));
    return std::optional<std::string>("clip");
  };
  EXPECT_EQ(lib.expand(uuid(1), context), "clip");
  // The result came from the old body "{clipboard}", and the update made meanwhile is still there,
  // so expand does not write its copy back.
  EXPECT_EQ(lib.snippet(uuid(1))->body, "changed");
}

}  // namespace
}  // namespace pellary
